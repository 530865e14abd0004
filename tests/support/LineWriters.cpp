//
// LineWriters.cpp
//

#include "LineWriters.h"

#include "Watchdog.h"

#include <DebugStream.h>

#include <algorithm>
#include <utility>

// Loads the debug stream from several threads at once with numbered lines whose text can be worked
// out again. write() and Items() take their filler from the same fill(), so a reader can compare a
// line byte for byte. The threads use this object's members, so the destructor joins them first.
const char* const LineWriters::kTag = "w";

LineWriters::LineWriters(int threads, int lines, std::vector<std::size_t> fillSizes, int pieces):
	m_Threads(threads),
	m_Lines(lines),
	m_FillSizes(std::move(fillSizes)),
	m_Pieces(std::max(pieces, 1))
{
	for (int t = 0; t < m_Threads; ++t)
		m_Writers.emplace_back(&LineWriters::write, this, t);
}

LineWriters::~LineWriters()
{
	Join();
}

void LineWriters::Join(std::chrono::milliseconds bound)
{
	// An empty list means the threads were joined before, so the destructor may follow an explicit
	// Join().
	if (m_Writers.empty())
		return;
	const Watchdog watchdog(std::to_string(m_Threads) + " threads to write " + std::to_string(m_Lines) + " lines each", bound);
	for (std::thread& writer: m_Writers)
		writer.join();
	m_Writers.clear();
}

int LineWriters::Threads() const
{
	return m_Threads;
}

int LineWriters::Lines() const
{
	return m_Lines;
}

std::string LineWriters::Items(int thread, int line) const
{
	return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " " + fill(thread, line);
}

std::string LineWriters::fill(int thread, int line) const
{
	// The sizes repeat in turn, and there must be at least one, or the modulo divides by zero.
	return std::string(m_FillSizes[static_cast<std::size_t>(line) % m_FillSizes.size()], static_cast<char>('a' + thread));
}

void LineWriters::write(int thread) const
{
	for (int i = 0; i < m_Lines; ++i)
	{
		const std::string text = fill(thread, i);
		// Rounded up, so that no more than m_Pieces pieces result: 10 bytes in 4 pieces go out as
		// 3, 3, 3 and 1.
		const std::size_t piece = std::max<std::size_t>((text.size() + m_Pieces - 1) / m_Pieces, 1);
		DebugStream& stream = DebugStream::acqFlux(kTag) << "thread " << thread << " line " << i << " ";
		for (std::size_t at = 0; at < text.size(); at += piece)
			stream << text.substr(at, piece);
		stream << endl;
	}
}
