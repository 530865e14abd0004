//
// DebugLineFormatPosix.cpp
//
// DebugLineFormat's thread id on POSIX systems.
//

#include "DebugLineFormat.h"

#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <functional>
#include <thread>
#endif

unsigned long DebugLineFormat::CurrentThreadId()
{
#if defined(__linux__)
	// The id that the kernel, ps and gdb show.
	return static_cast<unsigned long>(::syscall(SYS_gettid));
#else
	return static_cast<unsigned long>(std::hash<std::thread::id>()(std::this_thread::get_id()));
#endif
}
