//
// DebuggerOutputWindows.cpp
//

#include "DebuggerOutput.h"

#include <windows.h>

bool DebuggerOutput::Write(const std::string& line, std::int64_t)
{
	// A formatted line holds no NUL (control bytes are escaped), so the
	// C string is the whole line.
	::OutputDebugStringA(line.c_str());
	return true;
}
