//
// DebugSink.h
//
// Definition of the DebugSink class, where finished lines go.
// Internal to the DebugStream library.
//

#ifndef DebugSink_INCLUDED
#define DebugSink_INCLUDED

#include "DebugStream.h"

#include <atomic>
#include <mutex>
#include <string>

class DebugSink
	/// The one destination of all finished lines: standard error, a file,
	/// nothing, or a sink hook installed by the host.
	///
	/// The instance is built on first use and deliberately never destroyed,
	/// so a line written from a static destructor or from a thread still
	/// running while the process exits never meets a destroyed sink.
{
public:
	static DebugSink& Instance();
		/// Returns the sink, reading DEBUGSTREAM on the first call.

	bool IsOff() const;
		/// True when lines are dropped: DEBUGSTREAM is "off" and no hook is set.

	static bool InsideHook();
		/// True while the calling thread is running the hook: a line it
		/// starts then is dropped, and the hook's own items stay untouched.

	bool CallHook(const char* pTag, const std::string& items);
		/// Hands the line to the hook, one call at a time. Returns false when
		/// no hook is installed, so that the line goes to the default output.
		/// A line whose hook call throws is dropped (and true returned).

	void SetHook(DebugStream::SinkHook hook);
		/// Installs hook, or restores the default output when hook is empty.

	bool TakeOpenFailure(std::string& reason);
		/// True exactly once, for the first line after the DEBUGSTREAM file
		/// could not be opened; reason then says why.

	void Write(const std::string& line);
		/// Writes line to the output with one write call, retried on EINTR and
		/// on a partial write. Failures drop the rest of the line silently;
		/// a closed pipe raises no SIGPIPE.

private:
	DebugSink();
	~DebugSink() = delete;
	DebugSink(const DebugSink&) = delete;
	DebugSink& operator = (const DebugSink&) = delete;

	void openOutput(const char* pSetting);
	void writeAll(const char* pData, std::size_t size);

	int m_Fd;                 // -1 when lines are dropped (DEBUGSTREAM=off)
	bool m_bStandardError;    // the host may point fd 2 elsewhere at any time
	bool m_bGuardSigPipe;     // the opened file is a pipe or a socket
	std::string m_OpenFailure;
	std::atomic<bool> m_bOpenFailurePending;

	std::mutex m_HookMutex;   // guards m_Hook and serialises its calls
	DebugStream::SinkHook m_Hook;
	std::atomic<bool> m_bHookInstalled;  // lets lines skip the mutex without a hook
};

#endif // DebugSink_INCLUDED
