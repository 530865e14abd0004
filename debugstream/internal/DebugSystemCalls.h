//
// DebugSystemCalls.h
//
// Definition of the DebugSystemCalls table, the system calls a line output makes.
// Internal to the DebugStream library, on POSIX systems.
//

#ifndef DebugSystemCalls_INCLUDED
#define DebugSystemCalls_INCLUDED

#include <cstddef>

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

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
};

const DebugSystemCalls& debugSystemCalls();
	/// The table in use: the real calls unless a test installed its own.

void setDebugSystemCallsForTest(const DebugSystemCalls* pCalls);
	/// Installs pCalls, which must outlive its use; null restores the real
	/// calls. Only for tests, while no other thread writes a line.

#endif // DebugSystemCalls_INCLUDED
