//
// DebugSink.cpp
//

#include "DebugSink.h"

#include "DebugDestination.h"
#include "DebugLineFormat.h"
#include "DebugOutput.h"

#include <new>
#include <utility>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

namespace
{
	// Fixed texts: the notices' tag and the lost-line notice are matched
	// exactly by hosts and tests. They must not change.
	const char* const kNoticeTag = "DebugStream";

	std::string lostNotice(std::uint64_t lines)
	{
		return "lost " + std::to_string(lines) + (lines == 1 ? " line" : " lines") + " that could not be written";
	}
}

DebugSink& DebugSink::Instance()
{
	// Never destroyed: see the class comment.
	static DebugSink* const pSink = new DebugSink;
	return *pSink;
}

DebugSink::DebugSink():
	m_pOutput(nullptr),
	m_bOpenFailurePending(false),
	m_LostLines(0),
	m_Unreported(0),
	m_bHookInstalled(false)
{
	// Read once, while the sink is being built under the static's guard.
	m_pOutput = DebugDestination::Open(m_OpenFailure);
	m_bOpenFailurePending.store(!m_OpenFailure.empty());
}

void DebugSink::AfterForkInChild()
{
	// In the child, the only thread: a lock that another thread of the
	// parent held (a hook being called, a long line to a slow pipe) would
	// stay held for good.
	new (&m_HookMutex) std::mutex;
	// What the parent still had to report is the parent's to report: the
	// child's notices count the child's own lost lines only.
	m_Unreported.store(0);
	m_bOpenFailurePending.store(false);
	if (m_pOutput)
		m_pOutput->AfterFork();
}

void DebugSink::Deliver(const char* pTag, const std::string& items, DebugLineFormat& format)
{
	if (m_bHookInstalled.load(std::memory_order_acquire) && deliverToHook(pTag, items))
		return;
	if (m_pOutput)
		deliverToOutput(pTag, items, format);
}

bool DebugSink::DropsEverything() const
{
	return !m_pOutput && !m_bHookInstalled.load(std::memory_order_acquire);
}

void DebugSink::SetHook(Hook hook)
{
	Hook previous;
	{
		std::lock_guard<std::mutex> lock(m_HookMutex);
		previous.swap(m_Hook);
		m_Hook = std::move(hook);
		m_bHookInstalled.store(static_cast<bool>(m_Hook), std::memory_order_release);
	}
	// previous is destroyed here, outside the lock: its captures may write lines.
}

std::uint64_t DebugSink::LostLines() const
{
	return m_LostLines.load(std::memory_order_relaxed);
}

void DebugSink::CountLost(std::uint64_t lines)
{
	lose(lines);
}

bool DebugSink::deliverToHook(const char* pTag, const std::string& items)
{
	std::lock_guard<std::mutex> lock(m_HookMutex);
	if (!m_Hook)
		return false;
	const std::uint64_t unreported = takeUnreported();
	if (unreported != 0 && !callHook(kNoticeTag, lostNotice(unreported)))
		m_Unreported.fetch_add(unreported);
	if (!callHook(pTag, items))
		lose(1);
	return true;
}

void DebugSink::deliverToOutput(const char* pTag, const std::string& items, DebugLineFormat& format)
{
	if (m_bOpenFailurePending.load(std::memory_order_relaxed) && m_bOpenFailurePending.exchange(false))
	{
		if (!writeFormatted(kNoticeTag, m_OpenFailure, format))
			m_bOpenFailurePending.store(true);
	}
	const std::uint64_t unreported = takeUnreported();
	if (unreported != 0 && !writeFormatted(kNoticeTag, lostNotice(unreported), format))
		m_Unreported.fetch_add(unreported);
	if (!writeFormatted(pTag, items, format))
		lose(1);
}

bool DebugSink::writeFormatted(const char* pTag, const std::string& items, DebugLineFormat& format)
{
	// Formatted first: the line's own second is known only then, and the
	// output's periodic checks judge the line by it.
	const std::string& line = format.Format(pTag, items);
	return m_pOutput->Write(line, format.Second());
}

bool DebugSink::callHook(const char* pTag, const std::string& items)
{
	try
	{
		m_Hook(pTag, items);
		return true;
	}
#ifdef __GLIBCXX__
	catch (abi::__forced_unwind&)
	{
		// The hook ends its thread (pthread_exit()): the unwinding goes on.
		throw;
	}
#endif
	catch (...)
	{
		// A failing hook loses its line, never the caller's work.
		return false;
	}
}

void DebugSink::lose(std::uint64_t lines)
{
	m_LostLines.fetch_add(lines, std::memory_order_relaxed);
	m_Unreported.fetch_add(lines, std::memory_order_relaxed);
}

std::uint64_t DebugSink::takeUnreported()
{
	// Read before the exchange: no line writes the shared counter while
	// nothing is lost.
	if (m_Unreported.load(std::memory_order_relaxed) == 0)
		return 0;
	return m_Unreported.exchange(0);
}
