//
// DebugFileOutputWindows.cpp
//
// DebugFileOutput on Windows.
//

#include "DebugFileOutput.h"

#include "DebugSystemCalls.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <io.h>
#include <windows.h>

namespace
{
	// How long a line waits for a non-blocking pipe that is full, in
	// milliseconds, and the pause between two tries: such a pipe cannot say
	// when it has room again.
	const ULONGLONG kFullOutputWait = 500;
	const DWORD kFullOutputPause = 1;

	// A console takes at most this much in one write: older Windows refuse
	// a longer one, for want of room in the console's own memory.
	const std::size_t kConsolePiece = 8192;
	// Any other output, at most what one WriteFile can be asked for.
	const std::size_t kLargestPiece = 0x40000000;

	enum Kind
	{
		kDisk, // a file on a disk: a short write means it is full
		kPipe, // may take a part, or nothing when it is full and does not wait
		kCharacter, // a console or a device
		kOther
	};

	HANDLE handleOf(const DebugSystemCalls& calls, int fd)
	{
		// The C runtime gives -1 for a descriptor that is not open and -2
		// for one that has no handle behind it (a GUI program's standard
		// output).
		const std::intptr_t handle = calls.getOsHandle(fd);
		return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
	}

	int kindOf(const DebugSystemCalls& calls, int fd)
	{
		const HANDLE handle = handleOf(calls, fd);
		if (handle == INVALID_HANDLE_VALUE)
			return kOther;
		switch (calls.getFileType(handle))
		{
		case FILE_TYPE_DISK:
			return kDisk;
		case FILE_TYPE_PIPE:
			return kPipe;
		case FILE_TYPE_CHAR:
			return kCharacter;
		default:
			return kOther;
		}
	}

	// The host's stream on the same descriptor, if there is one. printf()
	// and its kin write a long text to it in several writes, all under the
	// stream's lock (the C runtime's buffer is emptied in parts, and its
	// text mode translates in parts): a line written meanwhile, without that
	// lock, would land inside the host's text.
	FILE* hostStreamOf(int fd)
	{
		if (fd == ::_fileno(stdout))
			return stdout;
		if (fd == ::_fileno(stderr))
			return stderr;
		return nullptr;
	}

	class HostStreamLock
	{
	public:
		explicit HostStreamLock(FILE* pStream):
			m_pStream(pStream)
		{
			if (m_pStream)
				::_lock_file(m_pStream);
		}
		~HostStreamLock()
		{
			if (m_pStream)
				::_unlock_file(m_pStream);
		}

	private:
		HostStreamLock(const HostStreamLock&) = delete;
		HostStreamLock& operator=(const HostStreamLock&) = delete;

		FILE* const m_pStream;
	};
}

DebugFileOutput::DebugFileOutput(int fd, Descriptor descriptor, const std::string& rotatedPath):
	m_Fd(fd),
	m_Descriptor(descriptor),
	m_RotatedName(rotatedPath),
	m_Kind(kindOf(debugSystemCalls(), fd)),
	m_NextCheck(0),
	m_CutPending(0),
	m_bStalled(false)
{
}

DebugFileOutput::~DebugFileOutput()
{
	if (m_Descriptor == kOwned)
		::_close(m_Fd);
}

bool DebugFileOutput::Write(const std::string& line, std::int64_t)
{
	// The bytes go to the descriptor's handle as they are: its C runtime
	// descriptor may be in text mode (standard output and standard error
	// are), whose translation would end the line with CR LF, and the mode is
	// the host's, not to be changed under its own writes. An open file
	// cannot be renamed on Windows, so there is no rotation to notice.
	//
	// The host's stream lock comes before the write lock: a host thread
	// that holds its stream's lock may write a line itself.
	const HostStreamLock streamLock(m_Descriptor == kHosts ? hostStreamOf(m_Fd) : nullptr);
	std::lock_guard<std::timed_mutex> lock(m_WriteMutex);
	// The host may point its descriptor elsewhere at any time (_dup2).
	const int kind = m_Descriptor == kHosts ? kindOf(debugSystemCalls(), m_Fd) : m_Kind.load(std::memory_order_relaxed);
	if (!writeLine(line, kind))
		return false;
	// A stall ends with a whole line: the few bytes of a cut line's marker
	// that a full pipe still takes say nothing of a reader.
	m_bStalled.store(false, std::memory_order_relaxed);
	return true;
}

void DebugFileOutput::AfterFork()
{
}

bool DebugFileOutput::writeAll(const char* pData, std::size_t size, int kind, std::size_t& written)
{
	const DebugSystemCalls& calls = debugSystemCalls();
	const HANDLE handle = handleOf(calls, m_Fd);
	if (handle == INVALID_HANDLE_VALUE)
		return false;
	// A file the library opened is appended to: each write goes to the
	// file's end as it is at that moment, whoever else writes to it. The
	// host's own descriptor is written at its position, shared with the
	// host's writes.
	const bool bAtEnd = kind == kDisk && m_Descriptor == kOwned;
	const std::size_t largest = kind == kCharacter ? kConsolePiece : kLargestPiece;
	// Once a pipe has stayed full for the whole wait, a line goes on only
	// while the pipe takes bytes, and never waits, until a line goes out
	// whole.
	const bool bStalled = m_bStalled.load(std::memory_order_relaxed);
	ULONGLONG deadline = 0;
	bool bWaiting = false;
	while (written < size)
	{
		const DWORD piece = static_cast<DWORD>(std::min(size - written, largest));
		OVERLAPPED atEnd = {};
		atEnd.Offset = 0xFFFFFFFF;
		atEnd.OffsetHigh = 0xFFFFFFFF;
		DWORD taken = 0;
		if (!calls.writeFile(handle, pData + written, piece, &taken, bAtEnd ? &atEnd : nullptr))
			return false; // a full disk, a pipe without reader, a console that refuses
		if (taken > 0)
		{
			written += taken;
			// A file's short write means a full disk: the line is cut
			// where it stopped, and nothing written is taken back.
			if (kind == kDisk && written < size)
				return false;
			continue;
		}
		// Nothing taken: a pipe that is full and does not wait for room.
		if (bStalled)
			return false;
		const ULONGLONG now = calls.tickCount();
		if (!bWaiting)
		{
			bWaiting = true;
			deadline = now + kFullOutputWait;
		}
		else if (now >= deadline)
		{
			m_bStalled.store(true, std::memory_order_relaxed);
			return false;
		}
		calls.sleep(kFullOutputPause);
	}
	return true;
}

void DebugFileOutput::checkRotation(std::int64_t)
{
}
