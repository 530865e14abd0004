//
// DebugSink.cpp
//

#include "DebugSink.h"

#include "DebugFileOutput.h"
#include "DebugLineFormat.h"

#include <utility>

namespace
{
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
	const std::string setting = DebugFileOutput::Setting();
	if (setting.empty())
		m_pOutput = defaultOutput();
	else if (setting == "stderr")
		m_pOutput = DebugFileOutput::StandardError();
	else if (setting == "debugger")
		m_pOutput = DebugFileOutput::Debugger();
	else if (setting != "off")
	{
		std::string failure;
		m_pOutput = DebugFileOutput::Open(setting.c_str(), failure);
		if (!m_pOutput)
		{
			const bool bStandardError = DebugFileOutput::StandardErrorUsable();
			m_OpenFailure = "cannot open DEBUGSTREAM file " + setting + ": " + failure + "; writing to "
				+ (bStandardError ? "standard error" : "the debugger's output");
			m_bOpenFailurePending.store(true);
			m_pOutput = defaultOutput();
		}
	}
}

DebugOutput* DebugSink::defaultOutput()
{
	// A process with no usable standard error (a Windows GUI host) would lose
	// every line there: they go to the debugger's output instead.
	return DebugFileOutput::StandardErrorUsable() ? DebugFileOutput::StandardError() : DebugFileOutput::Debugger();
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

void DebugSink::SetHook(DebugStream::SinkHook hook)
{
	DebugStream::SinkHook previous;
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
		if (!m_pOutput->Write(format.Format(kNoticeTag, m_OpenFailure), format.Second()))
			m_bOpenFailurePending.store(true);
	}
	const std::uint64_t unreported = takeUnreported();
	if (unreported != 0 && !m_pOutput->Write(format.Format(kNoticeTag, lostNotice(unreported)), format.Second()))
		m_Unreported.fetch_add(unreported);
	if (!m_pOutput->Write(format.Format(pTag, items), format.Second()))
		lose(1);
}

bool DebugSink::callHook(const char* pTag, const std::string& items)
{
	try
	{
		m_Hook(pTag, items);
		return true;
	}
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
