//
// DebugThreadExit.h
//
// Definition of the DebugThreadExit class. Internal to the DebugStream library.
//

#ifndef DebugThreadExit_INCLUDED
#define DebugThreadExit_INCLUDED

class DebugThreadExit
	/// Frees a thread's lines when the thread ends; one source file per
	/// platform. On POSIX systems a thread-specific key does it, after all
	/// the thread's thread-local objects, whose destructors may still write
	/// lines: lines made by such a late line are freed as well, in another
	/// round of the key's destructors. On Windows a thread-local object does
	/// it, destroyed with the thread's others: a line written after that gets
	/// lines that are never freed.
{
public:
	static void Start(void (*pFree)(void* pLines));
		/// Sets the function that frees a thread's lines. Called once, by the
		/// first line's setup under the stream's setup lock, before any
		/// Watch().

	static void Watch(void* pLines);
		/// Frees pLines, the calling thread's lines, when the thread ends.
		/// Called once per thread, at its first line.
};

#endif // DebugThreadExit_INCLUDED
