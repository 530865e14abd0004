//
// DebugStream.h
//
// Definition of the DebugStream class, the line-oriented diagnostic channel.
//

#ifndef DebugStream_INCLUDED
#define DebugStream_INCLUDED

#include "DebugStreamExport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class DEBUGSTREAM_API DebugStream
	/// A per-thread stream that builds one diagnostic line at a time.
	///
	/// A line is one statement: acqFlux() with a tag, the items with
	/// operator<<, then endl:
	///
	///     DebugStream::acqFlux(".\\src\\Foo.cpp") << "Foo::Bar" << " count=" << n << endl;
	///
	/// Every thread has a stream of its own, so lines written by concurrent
	/// threads never mix. The stream belongs to the component: callers never
	/// construct, copy or destroy one, and keep none from one line to the next.
	///
	/// Where lines go is read once, at first use, from the environment variable
	/// DEBUGSTREAM: unset, empty or "stderr" means standard error; "off" drops
	/// every line; "/dev/stdout", "/dev/stderr" and "/dev/fd/N" mean the
	/// process's own descriptor 1, 2 or N, shared with the host and following
	/// its dup2(); anything else is a file path, resolved once, opened for appending and created if missing, never waiting for a
	/// reader (when it cannot be opened, or is a FIFO that nobody reads, lines
	/// go to standard error and the first of them says why). A file that is
	/// renamed away (log rotation) is noticed within about a second and created
	/// again under its name. "debugger" sends every line to the debugger's
	/// output on Windows (OutputDebugStringA, one call per line) and means
	/// standard error elsewhere. On Windows, a process with no usable standard
	/// error (a GUI host) gets the debugger's output in place of standard
	/// error, DEBUGSTREAM is read and its file opened with the
	/// wide-character calls, its keywords match in any case, and "/dev/fd/N"
	/// is not supported. A sink hook installed with SetSinkHook() takes
	/// the lines instead, wherever they would have gone.
	///
	/// A written line is one line of output:
	///
	///     <UTC time YYYY-MM-DDTHH:MM:SS.ffffffZ> <thread id> <tag>TAB<items>LF
	///
	/// A null tag shows as "-". Bytes 0x00 to 0x1F and 0x7F in the tag and the
	/// items are written as `\xHH`, and so is a backslash followed by x (as
	/// `\x5C`): a line is always one line of output, and decoding every `\xHH`
	/// of it gives back exactly the bytes passed.
	/// Lines never mix, whatever their length and whatever the output. A line
	/// is written whole or, when the output refuses it (full disk, closed pipe,
	/// half a second gone by, in all, waiting for the lines of other threads
	/// ahead of it (on POSIX systems) and for a non-blocking output that
	/// stays full), dropped; a
	/// line that the output took only a part of ends with `\xCUT` before its
	/// LF, and the next line still starts at the beginning of a line of output. Dropped
	/// lines are counted (LostLines()), and the first line that gets through
	/// afterwards is preceded by one line tagged "DebugStream" saying how many
	/// were lost, a line with a half second of its own. Writing never throws, and raises no signal in the process
	/// that the host has not asked for: SIGPIPE never; SIGXFSZ, for a line
	/// past the file-size limit, only into a handler of the host's own that
	/// was in place at the first line (its default, which would end the
	/// process, is kept from the library's lines; a host that puts the
	/// default back later takes that guard away).
	///
	/// A line may start while another of the same thread is still being
	/// built: an item of a line may call a function that writes a line of its
	/// own. Each line then goes on with its own items and is written whole
	/// when its endl comes, the inner one first. A line that is never ended
	/// (an exception thrown between its items) keeps no later line from being
	/// written: it is dropped and counted as lost when its thread ends, or
	/// when more than eight lines of one thread are open at once (the oldest
	/// open line goes first).
	///
	/// Integers of every type are written as their exact decimal value, bool
	/// as 0 or 1 and char as its code; float, double and long double in the
	/// shortest form that reads back as the same value ("0.75", "1e+300",
	/// "inf", "nan").
	///
	/// A line costs about twice its size in memory while it is written, and
	/// no buffer larger than 64 KB stays with its thread afterwards. A line
	/// for which memory runs out is dropped and counted as lost.
	///
	/// Writing lines is not async-signal-safe in general: it allocates memory
	/// and may take a lock. A signal handler that interrupts a line between
	/// two of its items writes its own line like a nested one. A line that a
	/// handler starts while its thread is inside this component (the sink
	/// hook and SetSinkHook() included), or that the hook itself writes, is
	/// dropped and counted as lost, so it never deadlocks or changes the line
	/// that was interrupted.
{
public:
	typedef std::function<void(const char* pTag, const std::string& items)> SinkHook;
		/// Receives one finished line: its tag (null when the line was
		/// acquired with a null tag) and its items, unescaped, exactly as
		/// they were appended.

	static DebugStream& acqFlux(const char* pTag);
		/// Returns a stream of the calling thread, ready for a new line tagged
		/// pTag (may be null). A line that this thread started earlier and
		/// has not ended stays open beside it (see the class comment). The
		/// tag is copied. Never fails to return a stream.
		/// Safe to call from any thread, also while the process is exiting.
		/// When every line is dropped (DEBUGSTREAM=off and no hook), the line
		/// costs a flag test.

	DebugStream& operator << (const char* pText);
		/// Appends pText; a null pointer appends "(null)". Returns this stream.

	DebugStream& operator << (const std::string& text);
		/// Appends text, every byte of it. Returns this stream.

	DebugStream& operator << (int value);
		/// Appends value in decimal. Returns this stream.

	DebugStream& operator << (unsigned value);
		/// Appends value in decimal, exactly. Returns this stream.

	DebugStream& operator << (long value);
		/// Appends value in decimal, exactly. Returns this stream.

	DebugStream& operator << (unsigned long value);
		/// Appends value in decimal, exactly. Returns this stream.

	DebugStream& operator << (long long value);
		/// Appends value in decimal, exactly. Returns this stream.

	DebugStream& operator << (unsigned long long value);
		/// Appends value in decimal, exactly. Returns this stream.

	DebugStream& operator << (float value);
		/// Appends the shortest text that reads back as value. Returns this stream.

	DebugStream& operator << (double value);
		/// Appends the shortest text that reads back as value. Returns this stream.

	DebugStream& operator << (long double value);
		/// Appends the shortest text that reads back as value. Returns this stream.

	DebugStream& operator << (DebugStream& (*pManipulator)(DebugStream&));
		/// Applies pManipulator (endl) to this stream and returns its result;
		/// when no line is open (ended or dropped), returns this stream at once.

	static void SetSinkHook(SinkHook hook);
		/// Installs hook to receive every finished line in place of the
		/// default destination; an empty hook restores the default.
		///
		/// Calls of the hook are serialised: it is never called by two
		/// threads at once. Once SetSinkHook() returns, the previous hook is
		/// no longer being called and will not be called again. A line that
		/// the hook itself writes, or that the previous hook writes while
		/// SetSinkHook() destroys it, is dropped and counted as lost, and an
		/// exception thrown by the hook drops the line (counted as lost) and
		/// goes no further.
		/// Safe to call from any thread, but not from inside a hook.

	static std::uint64_t LostLines();
		/// Returns how many lines were lost since the process started: those
		/// that the output or the hook refused, that memory ran out for, that
		/// were left unfinished, or that were started inside this component
		/// (by a signal handler or by the hook). Lines dropped on purpose
		/// (DEBUGSTREAM=off) are not counted. In a child made by fork(), the
		/// count starts from the parent's at the fork, while the notices of
		/// the child report only its own lost lines. Safe to call from any
		/// thread.

private:
	struct Line;
		// The thread's lines, open and nested, and how they are formatted.

	constexpr DebugStream();
	~DebugStream() = default;
	DebugStream(const DebugStream&) = delete;
	DebugStream& operator = (const DebugStream&) = delete;

	static DebugStream& dropEverything();
	static void start();
	static DebugStream& acquire(const char* pTag);
	void appendText(const char* pText);
	void appendBytes(const char* pData, std::size_t size);
	void appendInt(int value);
	void appendSigned(long long value);
	void appendUnsigned(unsigned long long value);
	void appendFloat(float value);
	void appendDouble(double value);
	void appendLongDouble(long double value);
	void finishLine();
	static void freeThreadStream(void* pStream);
	static void refreshThreadId();

	friend DEBUGSTREAM_API DebugStream& endl(DebugStream& stream);
	friend class DebugLife; // renews the thread id in a forked child

	static std::atomic<DebugStream*> s_pDropAll;
		// The stream that drops everything (dropEverything()) while every
		// line is dropped, null otherwise. Written under the hook's
		// installation lock.

	// Touched only by the stream's own thread; in the stream that drops
	// everything, set while it is built and read-only afterwards.
	//
	// m_bNoLineOpen: no line to append to, because none was acquired yet,
	// the line was already ended by endl, or it is dropped (the stream that
	// drops everything, a failed append). The appends and endl then do nothing.
	bool m_bNoLineOpen;
	Line* m_pLine;     // the thread's lines, owned by them; null in the stream that drops everything
};

DEBUGSTREAM_API DebugStream& endl(DebugStream& stream);
	/// Ends the current line of stream and hands it to its destination whole.
	/// Used as a manipulator: stream << endl.

// The tests that decide whether a line goes anywhere are inline, so that a
// dropped line costs a flag test and no call into the library. The
// constructor is constant, so that the stream that drops everything needs no
// initialisation at run time and is never destroyed.

inline constexpr DebugStream::DebugStream():
	m_bNoLineOpen(true),
	m_pLine(nullptr)
{
}

inline DebugStream& DebugStream::acqFlux(const char* pTag)
{
	DebugStream* const pDropAll = s_pDropAll.load(std::memory_order_acquire);
	return pDropAll ? *pDropAll : acquire(pTag);
}

inline DebugStream& DebugStream::operator << (const char* pText)
{
	if (!m_bNoLineOpen)
		appendText(pText);
	return *this;
}

inline DebugStream& DebugStream::operator << (const std::string& text)
{
	if (!m_bNoLineOpen)
		appendBytes(text.data(), text.size());
	return *this;
}

inline DebugStream& DebugStream::operator << (int value)
{
	if (!m_bNoLineOpen)
		appendInt(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (unsigned value)
{
	if (!m_bNoLineOpen)
		appendUnsigned(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (long value)
{
	if (!m_bNoLineOpen)
		appendSigned(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (unsigned long value)
{
	if (!m_bNoLineOpen)
		appendUnsigned(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (long long value)
{
	if (!m_bNoLineOpen)
		appendSigned(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (unsigned long long value)
{
	if (!m_bNoLineOpen)
		appendUnsigned(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (float value)
{
	if (!m_bNoLineOpen)
		appendFloat(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (double value)
{
	if (!m_bNoLineOpen)
		appendDouble(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (long double value)
{
	if (!m_bNoLineOpen)
		appendLongDouble(value);
	return *this;
}

inline DebugStream& DebugStream::operator << (DebugStream& (*pManipulator)(DebugStream&))
{
	return m_bNoLineOpen ? *this : pManipulator(*this);
}

#endif // DebugStream_INCLUDED
