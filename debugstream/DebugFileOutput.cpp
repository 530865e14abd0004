//
// DebugFileOutput.cpp
//
// The part of DebugFileOutput that every platform shares; the rest is in
// DebugFileOutputPosix.cpp and DebugFileOutputWindows.cpp.
//

#include "DebugFileOutput.h"

namespace
{
	// The marker, then the LF that ends a cut line. The escaping writes a
	// backslash followed by x only as the start of \xHH, two hexadecimal
	// digits, so no whole line can end with "\xCUT".
	// Fixed text: hosts and tests find a cut line by this marker
	// (CutMarker()). It must not change.
	const char kCutEnd[] = "\\xCUT\n";
	const std::size_t kCutEndSize = sizeof(kCutEnd) - 1;
}

const char* DebugFileOutput::CutMarker()
{
	return "\\xCUT";
}

bool DebugFileOutput::writeLine(const std::string& line, int kind)
{
	if (!endCutLine(kind))
		return false;
	std::size_t written = 0;
	if (writeAll(line.data(), line.size(), kind, written))
		return true;
	if (written != 0)
		m_CutPending.store(kCutEndSize);
	return false;
}

bool DebugFileOutput::endCutLine(int kind)
{
	// Called under the lock of the lines; the exchange still lets one
	// caller alone end the line, and gives back what it could not write.
	std::size_t pending = m_CutPending.load(std::memory_order_relaxed);
	if (pending == 0 || (pending = m_CutPending.exchange(0)) == 0)
		return true;
	std::size_t written = 0;
	if (writeAll(kCutEnd + kCutEndSize - pending, pending, kind, written))
		return true;
	m_CutPending.store(pending - written);
	return false;
}
