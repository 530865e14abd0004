//
// DebugSink.cpp
//

#include "DebugSink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace
{
	const int kStandardError = 2;

	// Set while this thread is inside the hook: a line the hook writes is
	// dropped rather than deadlocking on the hook's mutex or overwriting the
	// items the hook is reading.
	thread_local bool t_bInHook = false;

#ifdef _WIN32
	int openForAppend(const char* pPath)
	{
		return ::_open(pPath, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
	}

	long writeSome(int fd, const char* pData, std::size_t size, bool)
	{
		return ::_write(fd, pData, static_cast<unsigned>(size));
	}

	bool isPipeOrSocket(int)
	{
		return false;
	}
#else
	int openForAppend(const char* pPath)
	{
		return ::open(pPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	}

	long writeSome(int fd, const char* pData, std::size_t size, bool guardSigPipe)
	{
		if (!guardSigPipe)
			return static_cast<long>(::write(fd, pData, size));

		// Writing to a pipe whose reader has gone raises SIGPIPE, which would
		// end the host. Block it on this thread for the write, and consume the
		// one the write raised, if any, before unblocking.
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

	bool isPipeOrSocket(int fd)
	{
		struct stat info;
		return ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
	}
#endif
}

DebugSink& DebugSink::Instance()
{
	// Never destroyed: see the class comment.
	static DebugSink* const pSink = new DebugSink;
	return *pSink;
}

DebugSink::DebugSink():
	m_Fd(kStandardError),
	m_bStandardError(true),
	m_bGuardSigPipe(false),
	m_bOpenFailurePending(false),
	m_bHookInstalled(false)
{
	// Read once, while the sink is being built under the static's guard.
	openOutput(std::getenv("DEBUGSTREAM")); // NOLINT(concurrency-mt-unsafe)
}

void DebugSink::openOutput(const char* pSetting)
{
	if (pSetting == nullptr || *pSetting == '\0' || std::strcmp(pSetting, "stderr") == 0)
	{
		m_Fd = kStandardError;
	}
	else if (std::strcmp(pSetting, "off") == 0)
	{
		m_Fd = -1;
	}
	else
	{
		m_Fd = openForAppend(pSetting);
		if (m_Fd < 0)
		{
			m_OpenFailure = std::string("cannot open DEBUGSTREAM file ") + pSetting + ": "
				+ std::error_code(errno, std::generic_category()).message() + "; writing to standard error";
			m_bOpenFailurePending.store(true);
			m_Fd = kStandardError;
		}
	}
	m_bStandardError = m_Fd == kStandardError;
	m_bGuardSigPipe = !m_bStandardError && m_Fd >= 0 && isPipeOrSocket(m_Fd);
}

bool DebugSink::IsOff() const
{
	return m_Fd < 0 && !m_bHookInstalled.load(std::memory_order_acquire);
}

bool DebugSink::InsideHook()
{
	return t_bInHook;
}

bool DebugSink::CallHook(const char* pTag, const std::string& items)
{
	if (!m_bHookInstalled.load(std::memory_order_acquire))
		return false;

	std::lock_guard<std::mutex> lock(m_HookMutex);
	if (!m_Hook)
		return false;
	t_bInHook = true;
	try
	{
		m_Hook(pTag, items);
	}
	catch (...)
	{
		// A failing hook loses its line, never the caller's work.
	}
	t_bInHook = false;
	return true;
}

void DebugSink::SetHook(DebugStream::SinkHook hook)
{
	DebugStream::SinkHook previous;
	{
		std::lock_guard<std::mutex> lock(m_HookMutex);
		previous.swap(m_Hook);
		m_Hook = std::move(hook);
		m_bHookInstalled.store(static_cast<bool>(m_Hook), std::memory_order_release);
	}
	// previous is destroyed here, outside the lock: its captures may write lines.
}

bool DebugSink::TakeOpenFailure(std::string& reason)
{
	if (!m_bOpenFailurePending.load(std::memory_order_relaxed) || !m_bOpenFailurePending.exchange(false))
		return false;
	reason = m_OpenFailure;
	return true;
}

void DebugSink::Write(const std::string& line)
{
	if (m_Fd >= 0)
		writeAll(line.data(), line.size());
}

void DebugSink::writeAll(const char* pData, std::size_t size)
{
	// Standard error is checked at every line: the host can turn it into a
	// pipe at any time.
	const bool guardSigPipe = m_bGuardSigPipe || (m_bStandardError && isPipeOrSocket(m_Fd));
	while (size > 0)
	{
		const long written = writeSome(m_Fd, pData, size, guardSigPipe);
		if (written < 0)
		{
			if (errno == EINTR)
				continue;
			return;
		}
		if (written == 0)
			return;
		pData += written;
		size -= static_cast<std::size_t>(written);
	}
}
