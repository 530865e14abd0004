//
// DebugFileOutputPosix.cpp
//
// DebugFileOutput on POSIX systems.
//

#include "DebugFileOutput.h"

#include "DebugSystemCalls.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#if defined(__ELF__)
#define DEBUGSTREAM_TLS __attribute__((tls_model("initial-exec")))
#else
#define DEBUGSTREAM_TLS
#endif

namespace
{
	// How long a line waits for a non-blocking output that is full.
	const std::chrono::milliseconds kFullOutputWait(500);

	enum Kind
	{
		kFile, // a regular file: one write is kept whole
		kPipe, // a pipe or FIFO: may raise SIGPIPE
		kSocket, // may raise SIGPIPE
		kOther // a terminal, a device
	};

	int kindOf(const DebugSystemCalls& calls, int fd)
	{
		struct stat info;
		if (calls.fstat(fd, &info) != 0)
			return kOther;
		if (S_ISREG(info.st_mode))
			return kFile;
		if (S_ISFIFO(info.st_mode))
			return kPipe;
		if (S_ISSOCK(info.st_mode))
			return kSocket;
		return kOther;
	}

	// A write past the file-size limit raises SIGXFSZ, whose default ends
	// the process. While this thread writes a line, the handler below lets
	// the write fail with EFBIG instead; any other SIGXFSZ still does what
	// the default does.
	DEBUGSTREAM_TLS thread_local volatile sig_atomic_t t_bWritingLine = 0;

	void onFileSizeLimit(int signal)
	{
		if (t_bWritingLine)
			return;
		struct sigaction standard = {};
		standard.sa_handler = SIG_DFL;
		sigemptyset(&standard.sa_mask);
		::sigaction(signal, &standard, nullptr);
		::raise(signal); // delivered when the handler returns
	}

	// Installed with the first file output, only where the host left the
	// default in place: a host that handles or ignores SIGXFSZ has chosen,
	// and the write then fails with EFBIG anyway. Never put back: a line
	// written at exit, after the library's static destructors, must still
	// fail rather than end the process, and the library is never unloaded
	// (see DebugLife).
	std::atomic<bool> g_bFileSizeLimitGuarded(false);

	void guardFileSizeLimit()
	{
		if (g_bFileSizeLimitGuarded.exchange(true))
			return;
		struct sigaction current = {};
		if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
			return;
		struct sigaction guard = {};
		guard.sa_handler = &onFileSizeLimit;
		sigemptyset(&guard.sa_mask);
		guard.sa_flags = SA_RESTART;
		::sigaction(SIGXFSZ, &guard, nullptr);
	}

	ssize_t writeWithSizeGuard(const DebugSystemCalls& calls, int fd, const char* pData, std::size_t size)
	{
		t_bWritingLine = 1;
		std::atomic_signal_fence(std::memory_order_seq_cst);
		const ssize_t written = calls.write(fd, pData, size);
		std::atomic_signal_fence(std::memory_order_seq_cst);
		t_bWritingLine = 0;
		return written;
	}

	// Writing to a pipe whose reader has gone raises SIGPIPE, which would end
	// the host. Block it on this thread for the write, and consume the one the
	// write raised, if any, before unblocking. A SIGPIPE can be pending
	// before the write only where this thread blocked it already.
	ssize_t writeToPipe(const DebugSystemCalls& calls, int fd, const char* pData, std::size_t size)
	{
		sigset_t pipeSet;
		sigset_t oldSet;
		sigemptyset(&pipeSet);
		sigaddset(&pipeSet, SIGPIPE);
		pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
		bool bWasPending = false;
		if (sigismember(&oldSet, SIGPIPE) == 1)
		{
			sigset_t pending;
			sigpending(&pending);
			bWasPending = sigismember(&pending, SIGPIPE) == 1;
		}

		const ssize_t written = writeWithSizeGuard(calls, fd, pData, size);
		const int writeErrno = errno;
		if (written < 0 && writeErrno == EPIPE && !bWasPending)
		{
			const struct timespec noWait = {0, 0};
			while (sigtimedwait(&pipeSet, nullptr, &noWait) < 0 && errno == EINTR)
			{
			}
		}
		pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
		errno = writeErrno;
		return written;
	}

	// bGuarded: the host may point fd at a pipe between the look at its kind
	// and the write, so SIGPIPE is blocked whatever the kind was.
	ssize_t writeSome(const DebugSystemCalls& calls, int fd, const char* pData, std::size_t size, int kind, bool bGuarded)
	{
		switch (kind)
		{
		case kFile:
			return bGuarded ? writeToPipe(calls, fd, pData, size) : writeWithSizeGuard(calls, fd, pData, size);
		case kPipe:
			return writeToPipe(calls, fd, pData, size);
		case kSocket:
		{
#ifdef MSG_NOSIGNAL
			const ssize_t sent = calls.send(fd, pData, size, MSG_NOSIGNAL);
			if (sent >= 0 || errno != ENOTSOCK)
				return sent;
#endif
			return writeToPipe(calls, fd, pData, size);
		}
		default:
			return bGuarded ? writeToPipe(calls, fd, pData, size) : writeWithSizeGuard(calls, fd, pData, size);
		}
	}

	// The end of the half second of the line this thread writes: set before
	// it waits for the write lock, so that the lock, the marker before the
	// line and the line share it; a line to a regular file, which waits for
	// nothing, sets it only at a first wait (the zero time point: not set).
	// One line at a time per thread: a signal handler's line that comes
	// while its thread is in here is dropped before it gets this far.
	DEBUGSTREAM_TLS thread_local std::chrono::steady_clock::time_point t_LineDeadline;

	// Opens name in folder (a descriptor, or AT_FDCWD) as OpenForAppend()
	// opens a path.
	int openForAppendAt(int folder, const char* pName)
	{
		// Opening never waits: a FIFO without a reader fails at once with ENXIO
		// instead of blocking until one comes.
		const int fd = ::openat(folder, pName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
		if (fd >= 0)
		{
			const int flags = ::fcntl(fd, F_GETFL);
			if (flags >= 0)
				::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
		}
		return fd;
	}

	// The folder of path, opened as the current folder resolves it now, for
	// lookups only; -1 when it cannot be.
	int openFolderOf(const std::string& path)
	{
#ifdef O_PATH
		const int kLookupOnly = O_PATH;
#else
		const int kLookupOnly = O_RDONLY;
#endif
		const std::string::size_type slash = path.rfind('/');
		std::string folder = ".";
		if (slash == 0)
			folder = "/";
		else if (slash != std::string::npos)
			folder = path.substr(0, slash);
		return ::open(folder.c_str(), kLookupOnly | O_DIRECTORY | O_CLOEXEC);
	}

	// The name of path in its folder.
	std::string nameIn(const std::string& path)
	{
		const std::string::size_type slash = path.rfind('/');
		return slash == std::string::npos ? path : path.substr(slash + 1);
	}

	std::chrono::steady_clock::time_point lineDeadlineFromNow()
	{
		return debugSystemCalls().now() + kFullOutputWait;
	}

#if defined(__SANITIZE_THREAD__)
	// ThreadSanitizer (GCC 12) does not know the steady clock's timed lock
	// (pthread_mutex_clocklock) and reports the lock as unheld: its builds
	// wait by the wall clock's (pthread_mutex_timedlock), which a change of
	// the wall clock during the wait lengthens or shortens.
	using LockClock = std::chrono::system_clock;
#else
	using LockClock = std::chrono::steady_clock;
#endif

	// Takes mutex, waiting at the latest until deadline; a lock that is free
	// is taken without a look at any clock.
	bool lockUntil(std::timed_mutex& mutex, std::chrono::steady_clock::time_point deadline)
	{
		using namespace std::chrono;
		if (mutex.try_lock())
			return true;
		const steady_clock::duration left = deadline - debugSystemCalls().now();
		return mutex.try_lock_until(LockClock::now() + duration_cast<LockClock::duration>(left));
	}

	// Runs action under the lock of the lines, as a line takes it: a
	// regular file's spin lock, whose lines wait for nothing (their half
	// second starts at a first wait), or the write lock of lines that may
	// wait, taken within the line's half second. False when that lock stays
	// taken, without running action.
	template <typename Action>
	bool underTheLinesLock(DebugSpinLock& fileLock, std::timed_mutex& writeMutex, bool bFile, Action action)
	{
		if (bFile)
		{
			std::lock_guard<DebugSpinLock> lock(fileLock);
			t_LineDeadline = std::chrono::steady_clock::time_point();
			return action();
		}
		t_LineDeadline = lineDeadlineFromNow();
		if (!lockUntil(writeMutex, t_LineDeadline))
			return false;
		const std::lock_guard<std::timed_mutex> lock(writeMutex, std::adopt_lock);
		return action();
	}

	// Waits until fd can take more, at the latest until the line's deadline.
	bool awaitWritable(const DebugSystemCalls& calls, int fd)
	{
		using namespace std::chrono;
		steady_clock::time_point& deadline = t_LineDeadline;
		if (deadline == steady_clock::time_point())
			deadline = lineDeadlineFromNow();
		for (;;)
		{
			const steady_clock::duration left = deadline - calls.now();
			if (left <= steady_clock::duration::zero())
				return false;
			struct pollfd output = {fd, POLLOUT, 0};
			const int ready = calls.poll(&output, 1, static_cast<int>(duration_cast<milliseconds>(left).count()) + 1);
			if (ready > 0)
				return (output.revents & POLLOUT) != 0;
			if (ready == 0 || errno != EINTR)
				return false;
		}
	}
}

DebugFileOutput::DebugFileOutput(int fd, Descriptor descriptor, const std::string& rotatedPath):
	m_Fd(fd),
	m_Descriptor(descriptor),
	m_RotatedName(nameIn(rotatedPath)),
	m_Folder(rotatedPath.empty() ? -1 : openFolderOf(rotatedPath)),
	m_Kind(kindOf(debugSystemCalls(), fd)),
	m_NextCheck(0),
	m_CutPending(0),
	m_bStalled(false)
{
	guardFileSizeLimit();
}

DebugFileOutput::~DebugFileOutput()
{
	if (m_Descriptor == kOwned)
		::close(m_Fd);
	if (m_Folder >= 0)
		::close(m_Folder);
}

int DebugFileOutput::OpenForAppend(const char* pPath)
{
	return openForAppendAt(AT_FDCWD, pPath);
}

bool DebugFileOutput::Write(const std::string& line, std::int64_t second)
{
	if (m_Folder >= 0)
		checkRotation(second);
	// The host may point its descriptor at a pipe or a socket at any time.
	const int kind = m_Descriptor == kHosts ? kindOf(debugSystemCalls(), m_Fd) : m_Kind.load(std::memory_order_relaxed);
	// One line at a time, to a regular file too: a part of a line that a
	// full disk or the file-size limit leaves must be ended with the marker
	// before any other line of this process follows it. A file's line never
	// waits: it takes the spin lock, which costs less than a sleep and a
	// wake-up in the kernel. The half second bounds the whole wait of a
	// line that may wait: for
	// the lines ahead of it, which hold the lock while they wait for the
	// output, then for the output. A line that does not get the lock within
	// it is lost.
	return underTheLinesLock(m_FileLock, m_WriteMutex, kind == kFile, [this, &line, kind] { return writeLine(line, kind); });
}

void DebugFileOutput::AfterFork()
{
	// The thread that held it, if one did, does not exist in the child.
	new (&m_WriteMutex) std::timed_mutex;
	m_FileLock.Reset();
	// A line that the parent left cut is the parent's to end.
	m_CutPending.store(0);
}

bool DebugFileOutput::writeAll(const char* pData, std::size_t size, int kind, std::size_t& written)
{
	const DebugSystemCalls& calls = debugSystemCalls();
	// An output that stayed full for the whole wait gets one look per line
	// and no wait, until it is writable again: a full pipe still takes a
	// short write into its last page, which says nothing of a reader.
	if (m_bStalled.load(std::memory_order_relaxed))
	{
		struct pollfd output = {m_Fd, POLLOUT, 0};
		if (calls.poll(&output, 1, 0) <= 0 || (output.revents & POLLOUT) == 0)
			return false;
		m_bStalled.store(false, std::memory_order_relaxed);
	}
	while (written < size)
	{
		const ssize_t result = writeSome(calls, m_Fd, pData + written, size - written, kind, m_Descriptor == kHosts);
		if (result > 0)
		{
			written += static_cast<std::size_t>(result);
			// A regular file's short write means a full disk or the
			// file-size limit: the line is cut where it stopped. Nothing
			// that was written is taken back, since what follows the part in
			// the file may already be another writer's (room came back for
			// another process, or the host shares the descriptor).
			if (kind == kFile && written < size)
				return false;
			continue;
		}
		if (result < 0 && errno == EINTR)
			continue;
		if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
		{
			if (awaitWritable(calls, m_Fd))
				continue;
			m_bStalled.store(true, std::memory_order_relaxed);
		}
		return false;
	}
	return true;
}

void DebugFileOutput::checkRotation(std::int64_t second)
{
	// One thread a second looks; the others go on writing.
	std::int64_t next = m_NextCheck.load(std::memory_order_relaxed);
	if (second < next || !m_NextCheck.compare_exchange_strong(next, second + 1, std::memory_order_relaxed))
		return;

	struct stat open;
	struct stat named;
	if (::fstat(m_Fd, &open) != 0)
		return;
	if (::fstatat(m_Folder, m_RotatedName.c_str(), &named, 0) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino)
		return;
	// When the name cannot be opened, lines go on into the file as it was.
	const int fd = openForAppendAt(m_Folder, m_RotatedName.c_str());
	if (fd < 0)
		return;
	// Under the lock of the lines: none of them comes between the end of
	// the old file and the move. The lock of lines that may wait is waited
	// for as a line waits; when it stays taken, a later check moves.
	underTheLinesLock(m_FileLock, m_WriteMutex, m_Kind.load(std::memory_order_relaxed) == kFile, [this, fd] {
		moveTo(fd);
		return true;
	});
	::close(fd);
}

void DebugFileOutput::moveTo(int fd)
{
	// A cut line still waiting for its marker belongs to the old file and
	// is ended there; where the old file has no room for it, it ends with
	// the part. The new file starts with a line of its own.
	endCutLine(m_Kind.load(std::memory_order_relaxed));
	m_CutPending.store(0);
	// The new file takes the old descriptor's number: a writer holding it
	// writes either to the old file or to the new one, never to a descriptor
	// closed under it.
#ifdef __linux__
	::dup3(fd, m_Fd, O_CLOEXEC);
#else
	::dup2(fd, m_Fd);
	::fcntl(m_Fd, F_SETFD, FD_CLOEXEC);
#endif
	m_Kind.store(kindOf(debugSystemCalls(), m_Fd), std::memory_order_relaxed);
}
