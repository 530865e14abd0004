//
// DebugLineFormatWindows.cpp
//
// DebugLineFormat's thread id on Windows.
//

#include "DebugLineFormat.h"

#include <windows.h>

unsigned long DebugLineFormat::CurrentThreadId()
{
	return static_cast<unsigned long>(::GetCurrentThreadId());
}
