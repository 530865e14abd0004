//
// DebugFileOutput.h
//
// Definition of the DebugFileOutput class, lines written to a file descriptor.
// Internal to the DebugStream library.
//

#ifndef DebugFileOutput_INCLUDED
#define DebugFileOutput_INCLUDED

#include "DebugOutput.h"
#include "DebugSpinLock.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

class DebugFileOutput: public DebugOutput
	/// Lines written to one file descriptor: a file opened by its path, or
	/// a descriptor of the host (standard output, standard error, any other
	/// it names). Which descriptor that is, DebugDestination decides; this
	/// class only writes. DebugFileOutput.cpp holds what every platform
	/// shares, one source file per platform the rest. Every system call
	/// that writes goes through DebugSystemCalls, a table per platform.
	///
	/// A line to a regular file is one write(), which the system keeps
	/// whole, so that path takes no lock; when the file takes only a part of
	/// it (a full disk, the file-size limit), that part is cut off again. A
	/// pipe, a socket or a device may split a write, so writes to them are
	/// serialised by a mutex and retried until whole; their SIGPIPE
	/// is suppressed. Each such line waits at most half a second in all,
	/// from its start: for the mutex, which the lines ahead of it hold while
	/// they wait, and for a non-blocking output that stays full. A line that
	/// does not get the mutex within it is lost; once the output itself has
	/// stalled for a line's whole half second, every later line makes a
	/// single look until the output is writable again. A line left
	/// cut in the output is ended with CutMarker() and LF before the next.
	///
	/// A file opened by its path is checked at most once a second, judged by
	/// each line's own time, and opened again when the path no longer names
	/// it (rotation by rename). A line left cut in the old file is ended
	/// there, under the lock of the lines, before they move to the new one.
	///
	/// On Windows the bytes go to the descriptor's handle with WriteFile, so
	/// that a descriptor in text mode (standard output, standard error) ends
	/// lines with LF as a file does; a file opened by its path is written at
	/// its end. Every line takes the mutex, and a line to standard output or
	/// standard error also the lock of the host's stdout or stderr stream
	/// first. A console takes a long line in pieces. A non-blocking pipe
	/// that takes nothing is tried again for at most half a second; once it
	/// has stalled that long, every later line gets a single round of tries
	/// until one goes out whole.
{
public:
	enum Descriptor
	{
		kOwned, // opened by the library: its kind is learned when opened, and it is closed at the end
		kHosts  // the host's own: it may be pointed elsewhere at any time, so its kind is learned at each line
	};

	DebugFileOutput(int fd, Descriptor descriptor, const std::string& rotatedPath);
		/// Writes to fd. rotatedPath is the path fd was just opened from,
		/// checked for rotation; empty for none. On POSIX systems its folder
		/// is held open from then on, and the name looked up in it: the
		/// check holds wherever the host moves and however deep the folder
		/// lies, a path longer than PATH_MAX included.

	~DebugFileOutput() override;

	bool Write(const std::string& line, std::int64_t second) override;

	void AfterFork() override;

	static int OpenForAppend(const char* pPath);
		/// Opens pPath for appending, created if missing, without waiting
		/// for a FIFO's reader; once open, the descriptor blocks as any does.
		/// Returns -1 with errno set when it cannot. POSIX systems only:
		/// Windows opens paths as wide characters, in its destination unit.

	static const char* CutMarker();
		/// The bytes that end a line the output took only a part of, before
		/// its LF. The escaping of tags and items never writes them.

private:
	DebugFileOutput(const DebugFileOutput&) = delete;
	DebugFileOutput& operator = (const DebugFileOutput&) = delete;

	bool writeLine(const std::string& line, int kind);
	bool endCutLine(int kind);
	bool writeAll(const char* pData, std::size_t size, int kind, std::size_t& written);
	void checkRotation(std::int64_t second);
	void moveTo(int fd);

	// Set once while the output is built, read-only afterwards:
	const int m_Fd;              // rotation changes the file it refers to (dup2), never the number
	const Descriptor m_Descriptor;
	const std::string m_RotatedName; // reopened when it names another file (in m_Folder on POSIX); empty: never
	int m_Folder = -1;               // the folder of m_RotatedName, held open (POSIX); -1: none

	std::atomic<int> m_Kind;                  // what m_Fd is (kOwned): file, pipe, socket, other
	std::atomic<std::int64_t> m_NextCheck;    // the second of the next rotation check
	std::atomic<std::size_t> m_CutPending;    // how many bytes of marker and LF still end a cut line
	std::atomic<bool> m_bStalled;             // the output stayed full for the whole wait
	std::timed_mutex m_WriteMutex;            // one line at a time, its cut marker included, to all but a regular file; waited for within the line's half second (POSIX)
	DebugSpinLock m_FileLock;                 // the same for a regular file, whose write never waits
};

#endif // DebugFileOutput_INCLUDED
