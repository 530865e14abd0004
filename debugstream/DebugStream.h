//
// DebugStream.h
//
// Definition of the DebugStream class, the line-oriented diagnostic channel.
//

#ifndef DebugStream_INCLUDED
#define DebugStream_INCLUDED

#include "DebugStreamExport.h"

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
	/// every line; anything else is a file path, opened for appending and
	/// created if missing (when it cannot be opened, lines go to standard error
	/// and the first of them says why). A sink hook installed with SetSinkHook()
	/// takes the lines instead, wherever they would have gone.
	///
	/// A written line is one write call:
	///
	///     <UTC time YYYY-MM-DDTHH:MM:SS.ffffffZ> <thread id> <tag>TAB<items>LF
	///
	/// A null tag shows as "-". Bytes 0x00 to 0x1F and 0x7F in the tag and the
	/// items are written as `\xHH`, so a line is always one line of output. A line
	/// that cannot be written (full disk, closed pipe) is dropped; writing never
	/// raises a signal in the process and never throws.
{
public:
	typedef std::function<void(const char* pTag, const std::string& items)> SinkHook;
		/// Receives one finished line: its tag (null when the line was
		/// acquired with a null tag) and its items, unescaped, exactly as
		/// they were appended.

	static DebugStream& acqFlux(const char* pTag);
		/// Returns the calling thread's stream, ready for a new line tagged
		/// pTag (may be null). An unfinished line that this thread started
		/// earlier is dropped. The tag is copied. Never fails to return a stream.
		/// Safe to call from any thread, also while the process is exiting.

	DebugStream& operator << (const char* pText);
		/// Appends pText; a null pointer appends "(null)". Returns this stream.

	DebugStream& operator << (const std::string& text);
		/// Appends text, every byte of it. Returns this stream.

	DebugStream& operator << (int value);
		/// Appends value in decimal. Returns this stream.

	DebugStream& operator << (DebugStream& (*pManipulator)(DebugStream&));
		/// Applies pManipulator (endl) to this stream and returns its result.

	static void SetSinkHook(SinkHook hook);
		/// Installs hook to receive every finished line in place of the
		/// default destination; an empty hook restores the default.
		///
		/// Calls of the hook are serialised: it is never called by two
		/// threads at once. Once SetSinkHook() returns, the previous hook is
		/// no longer being called and will not be called again. A line that
		/// the hook itself writes is dropped, and an exception thrown by the
		/// hook drops the line and goes no further.
		/// Safe to call from any thread, but not from inside a hook.

private:
	DebugStream();
	~DebugStream();
	DebugStream(const DebugStream&) = delete;
	DebugStream& operator = (const DebugStream&) = delete;

	void finishLine();

	friend DEBUGSTREAM_API DebugStream& endl(DebugStream& stream);
	friend class DebugStreamThreadSlot;

	std::string m_Tag;      // the current line's tag, when it has one
	std::string m_Items;    // the current line's items, unescaped
	std::string m_Output;   // the formatted line, reused from line to line
	unsigned long m_ThreadId;
	bool m_bNullTag;
	bool m_bDropping;       // the current line goes nowhere: skip the appends
};

DEBUGSTREAM_API DebugStream& endl(DebugStream& stream);
	/// Ends the current line of stream and hands it to its destination whole.
	/// Used as a manipulator: stream << endl.

#endif // DebugStream_INCLUDED
