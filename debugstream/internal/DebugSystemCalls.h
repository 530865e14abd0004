//
// DebugSystemCalls.h
//
// Definition of the DebugSystemCalls table, the system calls a line output makes.
// Internal to the DebugStream library. Each platform has its own table, made
// in DebugSystemCallsPosix.cpp or DebugSystemCallsWindows.cpp.
//

#ifndef DebugSystemCalls_INCLUDED
#define DebugSystemCalls_INCLUDED

#include <cstddef>

#if defined(_WIN32)

#include <io.h>
#include <windows.h>

// One table per platform, under one name: a build sees only its own.
// cppcheck-suppress ctuOneDefinitionRuleViolation
struct DebugSystemCalls
	/// The calls through which DebugFileOutput writes a line on Windows, so
	/// that a test can make a write short, refused or stalled, a disk full,
	/// a pipe broken or a console refusing, without a real disk, pipe or
	/// console. Each is the call it is named after, or one with its
	/// signature and last-error codes.
{
	decltype(&::_get_osfhandle) getOsHandle;
	decltype(&::GetFileType) getFileType;
	decltype(&::WriteFile) writeFile;
	decltype(&::Sleep) sleep;
	decltype(&::GetTickCount64) tickCount; // the clock of the wait for a full pipe
};

#else

#include <chrono>

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

// cppcheck-suppress ctuOneDefinitionRuleViolation
struct DebugSystemCalls
	/// The system calls through which DebugFileOutput writes a line, so that
	/// a test can make a write short, interrupted, refused or stalled without
	/// a real disk or pipe. Each has the signature and the errno of the call
	/// it stands for.
{
	ssize_t (*write)(int fd, const void* pData, std::size_t size);
	ssize_t (*send)(int fd, const void* pData, std::size_t size, int flags);
	int (*fstat)(int fd, struct stat* pInfo);
	int (*poll)(struct pollfd* pFds, nfds_t count, int milliseconds);
	std::chrono::steady_clock::time_point (*now)(); // the clock of a line's half second
};

#endif

const DebugSystemCalls& debugSystemCalls();
	/// The table in use: the real calls unless a test installed its own.

void setDebugSystemCallsForTest(const DebugSystemCalls* pCalls);
	/// Installs pCalls, which must outlive its use; null restores the real
	/// calls. Only for tests, while no other thread writes a line.

#endif // DebugSystemCalls_INCLUDED
