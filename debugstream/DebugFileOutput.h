//
// DebugFileOutput.h
//
// Definition of the DebugFileOutput class, lines written to a file descriptor.
// Internal to the DebugStream library.
//

#ifndef DebugFileOutput_INCLUDED
#define DebugFileOutput_INCLUDED

#include "DebugOutput.h"

#include <atomic>
#include <mutex>
#include <string>

class DebugFileOutput: public DebugOutput
	/// Lines written to a file descriptor of the process: standard error, a
	/// file opened by its path, a duplicate of a descriptor the process
	/// already has. DebugFileOutput.cpp holds what every platform shares,
	/// one source file per platform the rest.
	///
	/// A line to a regular file is one write() of O_APPEND, which the system
	/// keeps whole, so that path takes no lock. A pipe, a socket or a device
	/// may split a write, so writes to them are serialised by a mutex; their
	/// SIGPIPE is suppressed, and a non-blocking one is waited for only for a
	/// bounded time. A file opened by its path is checked about once a second,
	/// from the time stamps of the lines, and opened again when the path no
	/// longer names it (rotation by rename).
{
public:
	static std::string Setting();
		/// Returns the value of DEBUGSTREAM, empty when it is unset. On
		/// Windows it is read as wide characters and given in UTF-8, so that
		/// a path in any language survives whatever the system's code page.

	static bool StandardErrorUsable();
		/// True unless the process has no standard error to write to: on
		/// Windows, a GUI host started with no console and no redirected
		/// handle. Always true elsewhere.

	static DebugOutput* Debugger();
		/// Returns a new output to the debugger's output channel on Windows
		/// (OutputDebugStringA, one call per line), where a debugger's output
		/// window or a debug-output viewer shows it. Elsewhere, where there is
		/// no such channel, an output to standard error.

	static DebugFileOutput* StandardError();
		/// Returns a new output to the process's standard error as it is at
		/// each line: the host may point it elsewhere at any time.

	static DebugFileOutput* Open(const char* pPath, std::string& failure);
		/// Returns a new output to pPath (UTF-8 on Windows, opened with the
		/// wide-character call there), without ever waiting: a file opened
		/// for appending and created if missing, or a duplicate of the
		/// process's descriptor for "/dev/stdout", "/dev/stderr" and
		/// "/dev/fd/N". Returns null when that cannot be done, with failure
		/// saying why.

	~DebugFileOutput() override;

	bool Write(const std::string& line, std::int64_t second) override;

private:
	DebugFileOutput(int fd, bool bOwned, bool bStandardError, const std::string& rotatedPath);
	DebugFileOutput(const DebugFileOutput&) = delete;
	DebugFileOutput& operator = (const DebugFileOutput&) = delete;

	bool writeLine(const std::string& line, int kind);
	bool writeAll(const char* pData, std::size_t size, int kind, bool& bWroteSome);
	void checkRotation(std::int64_t second);

	// Set once while the output is built, read-only afterwards:
	const int m_Fd;              // rotation changes the file it refers to (dup2), never the number
	const bool m_bOwned;         // the output closes m_Fd
	const bool m_bStandardError; // m_Fd is fd 2: its kind is looked at each line
	const std::string m_RotatedPath; // reopened when it names another file; empty: never

	std::atomic<int> m_Kind;                  // what m_Fd is: file, pipe, socket, other
	std::atomic<std::int64_t> m_NextCheck;    // the second of the next rotation check
	std::atomic<bool> m_bInsideLine;          // the output ends with a fragment not ended by LF
	std::mutex m_PipeMutex;                   // serialises writes to anything but a regular file
};

#endif // DebugFileOutput_INCLUDED
