//
// LineCapture.cpp
//

#include "LineCapture.h"

#include "DebugStream.h"

#include <algorithm>

// Keeps a copy of each line the debug stream passes to its sink hook, so that a test can list,
// count or wait for them. The hook calls add(), which stores the line under m_Mutex and then wakes
// WaitFor(); the readers take the same mutex. The hook holds a bare this, so the destructor
// replaces it with an empty one.
LineCapture::LineCapture()
{
	DebugStream::SetSinkHook([this](const char* pTag, const std::string& items) { add(pTag, items); });
}

LineCapture::~LineCapture()
{
	DebugStream::SetSinkHook(DebugStream::SinkHook());
}

std::vector<CapturedLine> LineCapture::Lines() const
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return m_Lines;
}

int LineCapture::Count(const std::string& items) const
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return countLocked(items);
}

std::vector<std::string> LineCapture::ItemsStartingWith(const std::string& prefix) const
{
	std::vector<std::string> found;
	for (const CapturedLine& line: Lines())
	{
		if (line.items.compare(0, prefix.size(), prefix) == 0)
			found.push_back(line.items);
	}
	return found;
}

bool LineCapture::WaitFor(const std::string& items, int count, std::chrono::milliseconds timeout) const
{
	std::unique_lock<std::mutex> lock(m_Mutex);
	return m_Changed.wait_for(lock, timeout, [&] { return countLocked(items) >= count; });
}

int LineCapture::countLocked(const std::string& items) const
{
	// The caller must hold m_Mutex: it is not recursive, and Count() and WaitFor() have locked it
	// already.
	return static_cast<int>(std::count_if(m_Lines.begin(), m_Lines.end(),
		[&items](const CapturedLine& line) { return line.items == items; }));
}

void LineCapture::add(const char* pTag, const std::string& items)
{
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_Lines.push_back(CapturedLine{pTag == nullptr, pTag ? pTag : "", items});
	}
	m_Changed.notify_all();
}
