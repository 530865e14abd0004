//
// DebugFileOutputPosix.cpp
//
// DebugFileOutput on POSIX systems.
//

#include "DebugFileOutput.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{
	const int kStandardError = 2;

	// How long a line waits for a non-blocking output that is full.
	const std::chrono::milliseconds kFullOutputWait(500);

	enum Kind
	{
		kFile, // a regular file: one write is kept whole
		kPipe, // a pipe or FIFO: may raise SIGPIPE
		kSocket, // may raise SIGPIPE
		kOther // a terminal, a device
	};

	int kindOf(int fd)
	{
		struct stat info;
		if (::fstat(fd, &info) != 0)
			return kOther;
		if (S_ISREG(info.st_mode))
			return kFile;
		if (S_ISFIFO(info.st_mode))
			return kPipe;
		if (S_ISSOCK(info.st_mode))
			return kSocket;
		return kOther;
	}

	std::string errorText(int error)
	{
		return std::error_code(error, std::generic_category()).message();
	}

	// Opening never waits: a FIFO without a reader fails at once with ENXIO
	// instead of blocking until one comes. Once open, the output blocks as
	// any output does.
	int openForAppend(const char* pPath)
	{
		const int fd = ::open(pPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
		if (fd >= 0)
		{
			const int flags = ::fcntl(fd, F_GETFL);
			if (flags >= 0)
				::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
		}
		return fd;
	}

	// The descriptor that "/dev/stdout", "/dev/stderr" or "/dev/fd/N" names,
	// or -1 for any other path.
	int inheritedDescriptor(const char* pPath)
	{
		if (std::strcmp(pPath, "/dev/stdout") == 0)
			return 1;
		if (std::strcmp(pPath, "/dev/stderr") == 0)
			return 2;
		const char kFdFolder[] = "/dev/fd/";
		if (std::strncmp(pPath, kFdFolder, sizeof(kFdFolder) - 1) != 0)
			return -1;
		const char* pNumber = pPath + sizeof(kFdFolder) - 1;
		if (*pNumber < '0' || *pNumber > '9' || std::strlen(pNumber) > 9)
			return -1;
		char* pEnd = nullptr;
		const long fd = std::strtol(pNumber, &pEnd, 10);
		return *pEnd == '\0' ? static_cast<int>(fd) : -1;
	}

	// Writing to a pipe whose reader has gone raises SIGPIPE, which would end
	// the host. Block it on this thread for the write, and consume the one the
	// write raised, if any, before unblocking.
	long writeToPipe(int fd, const char* pData, std::size_t size)
	{
		sigset_t pipeSet;
		sigset_t oldSet;
		sigemptyset(&pipeSet);
		sigaddset(&pipeSet, SIGPIPE);
		pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);

		sigset_t pendingBefore;
		sigpending(&pendingBefore);
		const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;

		const long written = static_cast<long>(::write(fd, pData, size));
		const int writeErrno = errno;
		if (written < 0 && writeErrno == EPIPE && !wasPending)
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

	long writeSome(int fd, const char* pData, std::size_t size, int kind)
	{
		switch (kind)
		{
		case kPipe:
			return writeToPipe(fd, pData, size);
#ifdef MSG_NOSIGNAL
		case kSocket:
		{
			const long sent = static_cast<long>(::send(fd, pData, size, MSG_NOSIGNAL));
			if (sent >= 0 || errno != ENOTSOCK)
				return sent;
			return writeToPipe(fd, pData, size);
		}
#else
		case kSocket:
			return writeToPipe(fd, pData, size);
#endif
		default:
			return static_cast<long>(::write(fd, pData, size));
		}
	}

	// Waits until fd can take more, at the latest until deadline, which is
	// set at the first wait of a line.
	bool awaitWritable(int fd, std::chrono::steady_clock::time_point& deadline, bool& bWaiting)
	{
		using namespace std::chrono;
		if (!bWaiting)
		{
			bWaiting = true;
			deadline = steady_clock::now() + kFullOutputWait;
		}
		for (;;)
		{
			const steady_clock::duration left = deadline - steady_clock::now();
			if (left <= steady_clock::duration::zero())
				return false;
			struct pollfd output = {fd, POLLOUT, 0};
			const int ready = ::poll(&output, 1, static_cast<int>(duration_cast<milliseconds>(left).count()) + 1);
			if (ready > 0)
				return (output.revents & POLLOUT) != 0;
			if (ready == 0 || errno != EINTR)
				return false;
		}
	}
}

std::string DebugFileOutput::Setting()
{
	const char* pSetting = std::getenv("DEBUGSTREAM"); // NOLINT(concurrency-mt-unsafe): read once, by the sink's constructor
	return pSetting ? pSetting : "";
}

bool DebugFileOutput::StandardErrorUsable()
{
	// A closed or failing standard error loses its lines and counts them.
	return true;
}

DebugOutput* DebugFileOutput::Debugger()
{
	return StandardError();
}

DebugFileOutput* DebugFileOutput::StandardError()
{
	return new DebugFileOutput(kStandardError, false, true, std::string());
}

DebugFileOutput* DebugFileOutput::Open(const char* pPath, std::string& failure)
{
	// Writing through the host's own descriptor shares its file offset, so
	// the host's output and the lines never overwrite each other.
	const int inherited = inheritedDescriptor(pPath);
	if (inherited >= 0)
	{
		const int fd = ::fcntl(inherited, F_DUPFD_CLOEXEC, 3);
		if (fd < 0)
		{
			failure = errorText(errno);
			return nullptr;
		}
		return new DebugFileOutput(fd, true, false, std::string());
	}

	const int fd = openForAppend(pPath);
	if (fd < 0)
	{
		failure = errno == ENXIO ? std::string("no process reads it") : errorText(errno);
		return nullptr;
	}
	return new DebugFileOutput(fd, true, false, kindOf(fd) == kFile ? std::string(pPath) : std::string());
}

DebugFileOutput::DebugFileOutput(int fd, bool bOwned, bool bStandardError, const std::string& rotatedPath):
	m_Fd(fd),
	m_bOwned(bOwned),
	m_bStandardError(bStandardError),
	m_RotatedPath(rotatedPath),
	m_Kind(kindOf(fd)),
	m_NextCheck(0),
	m_bInsideLine(false)
{
}

DebugFileOutput::~DebugFileOutput()
{
	if (m_bOwned)
		::close(m_Fd);
}

bool DebugFileOutput::Write(const std::string& line, std::int64_t second)
{
	if (!m_RotatedPath.empty())
		checkRotation(second);
	const int kind = m_bStandardError ? kindOf(m_Fd) : m_Kind.load(std::memory_order_relaxed);
	if (kind == kFile)
		return writeLine(line, kind);
	std::lock_guard<std::mutex> lock(m_PipeMutex);
	return writeLine(line, kind);
}

bool DebugFileOutput::writeAll(const char* pData, std::size_t size, int kind, bool& bWroteSome)
{
	std::chrono::steady_clock::time_point deadline;
	bool bWaiting = false;
	while (size > 0)
	{
		const long written = writeSome(m_Fd, pData, size, kind);
		if (written > 0)
		{
			bWroteSome = true;
			pData += written;
			size -= static_cast<std::size_t>(written);
			// A regular file is not locked: the rest would land behind
			// another thread's line. Its short write means a full disk.
			if (kind == kFile && size > 0)
				return false;
			continue;
		}
		if (written < 0 && errno == EINTR)
			continue;
		if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && awaitWritable(m_Fd, deadline, bWaiting))
			continue;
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
	if (::stat(m_RotatedPath.c_str(), &named) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino)
		return;
	// The new file takes the old descriptor's number: a writer holding it
	// writes either to the old file or to the new one, never to a descriptor
	// closed under it. When the path cannot be opened, lines go on into the
	// file as it was.
	const int fd = openForAppend(m_RotatedPath.c_str());
	if (fd < 0)
		return;
#ifdef __linux__
	::dup3(fd, m_Fd, O_CLOEXEC);
#else
	::dup2(fd, m_Fd);
	::fcntl(m_Fd, F_SETFD, FD_CLOEXEC);
#endif
	::close(fd);
	m_Kind.store(kindOf(m_Fd), std::memory_order_relaxed);
}
