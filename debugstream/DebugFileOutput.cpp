//
// DebugFileOutput.cpp
//
// The part of DebugFileOutput that every platform shares; the rest is in
// DebugFileOutputPosix.cpp and DebugFileOutputWindows.cpp.
//

#include "DebugFileOutput.h"

bool DebugFileOutput::writeLine(const std::string& line, int kind)
{
	bool bWroteSome = false;
	// A fragment left by a line that could not be finished is ended first.
	// Lines to a regular file take no lock: the exchange lets one of them
	// end the fragment, and gives the flag back when that fails.
	if (m_bInsideLine.load(std::memory_order_relaxed) && m_bInsideLine.exchange(false))
	{
		if (!writeAll("\n", 1, kind, bWroteSome))
		{
			m_bInsideLine.store(true);
			return false;
		}
		bWroteSome = false;
	}
	if (writeAll(line.data(), line.size(), kind, bWroteSome))
		return true;
	if (bWroteSome)
		m_bInsideLine.store(true);
	return false;
}
