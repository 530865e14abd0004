//
// DebuggerOutput.h
//
// Definition of the DebuggerOutput class, lines sent to the debugger's output.
// Internal to the DebugStream library, on Windows only (DebuggerOutputWindows.cpp).
//

#ifndef DebuggerOutput_INCLUDED
#define DebuggerOutput_INCLUDED

#include "DebugOutput.h"

class DebuggerOutput: public DebugOutput
	/// Lines sent to the debugger's output channel with OutputDebugStringA,
	/// one call per line, where a debugger's output window or a debug-output
	/// viewer shows them. The system keeps each call whole, so it needs no
	/// lock of its own; with nobody listening, a line goes nowhere.
{
public:
	bool Write(const std::string& line, std::int64_t second) override;
};

#endif // DebuggerOutput_INCLUDED
