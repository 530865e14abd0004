//
// DebugSink.h
//
// Definition of the DebugSink class, where finished lines go.
// Internal to the DebugStream library.
//

#ifndef DebugSink_INCLUDED
#define DebugSink_INCLUDED

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class DebugLineFormat;
class DebugOutput;

class DebugSink
	/// Decides where every finished line goes: to the sink hook installed by
	/// the host, to the output that DEBUGSTREAM names, or nowhere. It alone
	/// writes its own notices, each a line tagged "DebugStream": why the
	/// DEBUGSTREAM file could not be opened, and how many lines were lost
	/// before the next one that gets through.
	///
	/// The instance is built on first use and deliberately never destroyed,
	/// so a line written from a static destructor or from a thread still
	/// running while the process exits never meets a destroyed sink.
{
public:
	typedef std::function<void(const char* pTag, const std::string& items)> Hook;
		/// The host's hook, as DebugStream::SetSinkHook() takes it.

	static DebugSink& Instance();
		/// Returns the sink, reading DEBUGSTREAM on the first call.

	void Deliver(const char* pTag, const std::string& items, DebugLineFormat& format);
		/// Hands the line of pTag (may be null) and items to the hook, or
		/// formats it with format, the calling thread's, and writes it to
		/// the output. A line that the hook or the output refuses is counted
		/// as lost. Safe to call from any thread; never throws.

	bool DropsEverything() const;
		/// True when lines go nowhere: DEBUGSTREAM is "off" and no hook is set.

	void SetHook(Hook hook);
		/// Installs hook, or restores the default output when hook is empty.
		/// Returns once the previous hook is no longer being called.

	std::uint64_t LostLines() const;
		/// How many lines were lost since the process started.

	void CountLost(std::uint64_t lines);
		/// Counts lines lost before they reached the sink (left unfinished,
		/// out of memory, started inside the stream by a signal handler or
		/// by the hook).
		/// Lock-free: safe in a signal handler.

	void AfterForkInChild();
		/// Makes the sink's locks anew in a child made by fork(), which has
		/// only the forking thread, and leaves the notices that the parent
		/// still owes to the parent. Called by DebugLife's fork handler.

private:
	DebugSink();
	~DebugSink() = delete;
	DebugSink(const DebugSink&) = delete;
	DebugSink& operator = (const DebugSink&) = delete;

	bool deliverToHook(const char* pTag, const std::string& items);
	void deliverToOutput(const char* pTag, const std::string& items, DebugLineFormat& format);
	bool writeFormatted(const char* pTag, const std::string& items, DebugLineFormat& format);
	bool callHook(const char* pTag, const std::string& items);
	void lose(std::uint64_t lines);
	std::uint64_t takeUnreported();

	// Set once while the sink is built, read-only afterwards:
	DebugOutput* m_pOutput;        // owned, never destroyed; null when DEBUGSTREAM is "off"
	std::string m_OpenFailure;     // why DEBUGSTREAM's output is not the output

	std::atomic<bool> m_bOpenFailurePending;   // m_OpenFailure is still to be written
	std::atomic<std::uint64_t> m_LostLines;    // every line lost
	std::atomic<std::uint64_t> m_Unreported;   // lines lost since the last notice of them

	std::mutex m_HookMutex;              // guards m_Hook and serialises its calls
	Hook m_Hook;
	std::atomic<bool> m_bHookInstalled;  // lets lines skip the mutex without a hook
};

#endif // DebugSink_INCLUDED
