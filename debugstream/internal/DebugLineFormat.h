//
// DebugLineFormat.h
//
// Definition of the DebugLineFormat class, how a finished line is written.
// Internal to the DebugStream library.
//

#ifndef DebugLineFormat_INCLUDED
#define DebugLineFormat_INCLUDED

#include <cstddef>
#include <cstdint>
#include <string>

class DebugLineFormat
	/// Turns a tag and items into one line of output:
	///
	///     <YYYY-MM-DDTHH:MM:SS.ffffffZ> <thread id> <tag>TAB<items>LF
	///
	/// with every byte 0x00 to 0x1F and 0x7F of the tag and the items written
	/// as \xHH, as is a backslash followed by x, so that decoding every \xHH
	/// gives back exactly the bytes passed. The tag is one field of the head:
	/// its blanks are written as \x20 too, the null tag as "-", the empty tag
	/// as "" (two quotation marks), and a tag whose bytes are "-" or "" has
	/// its first byte written as \xHH.
	///
	/// One object serves one thread: it keeps the text of the thread id and
	/// of the current second's date, so that a line formats neither again,
	/// and the formatted line in a buffer reused from line to line. The time
	/// is taken from the system clock and turned into a date by arithmetic,
	/// without the C library's time-zone lock.
{
public:
	explicit DebugLineFormat(unsigned long threadId);
		/// Formats lines for the thread with this id.

	void SetThreadId(unsigned long threadId);
		/// Changes the thread id written from the next line on (a child
		/// process after fork() has one of its own).

	const std::string& Format(const char* pTag, const std::string& items);
		/// Returns the line of pTag (may be null) and items, stamped with the
		/// current UTC time. The result lives until the next call.

	const std::string& Format(std::int64_t microseconds, const char* pTag, const std::string& items);
		/// Returns the line stamped with the time given in microseconds since
		/// 1970-01-01T00:00:00Z. The result lives until the next call.

	void Trim();
		/// Gives back the buffer of the last line when it is larger than
		/// 64 KB; call it once that line is written.

	std::int64_t Second() const;
		/// The second since 1970 of the last formatted line.

	static unsigned long CurrentThreadId();
		/// The operating system's id of the calling thread.

private:
	void formatDate(std::int64_t second);

	std::string m_Line;      // the last line; a buffer above 64 KB is given back by Trim()
	std::int64_t m_Second;   // the second of the last line; m_Date holds its date
	char m_Date[20];         // "YYYY-MM-DDTHH:MM:SS."
	char m_ThreadId[24];     // the thread id, then a blank
	std::size_t m_ThreadIdSize;
};

#endif // DebugLineFormat_INCLUDED
