//
// DebugThreadExit.h
//
// Definition of the DebugThreadExit class. Internal to the DebugStream library.
//

#ifndef DebugThreadExit_INCLUDED
#define DebugThreadExit_INCLUDED

class DebugThreadExit
	/// Frees a thread's lines when the thread ends; one source file per
	/// platform, each with the system's own per-thread slot that runs a
	/// function at the thread's end. On POSIX systems a thread-specific key
	/// (DebugThreadExitPosix.cpp) runs it after all the thread's thread-local
	/// objects, whose destructors may still write lines: lines made by such a
	/// late line are freed as well, in another round of the key's
	/// destructors. On Windows (DebugThreadExitWindows.cpp) a key of the
	/// pthread library runs it for a thread made by that library, as its
	/// start function returns, among the library's thread-local destructors
	/// and in rounds as on POSIX; a fiber-local slot runs it for any other
	/// thread as the system ends the thread. Both come before the
	/// thread-local objects that the DLLs' thread detach destroys: a line
	/// written by one of those gets lines that are never freed.
{
public:
	static void Start(void (*pFree)(void* pLines));
		/// Makes the slot, which calls pFree with a thread's lines when the
		/// thread ends. Called once, by the first line's setup under the
		/// stream's setup lock, before any Watch().

	static void Watch(void* pLines);
		/// Hands pLines, the calling thread's lines, to the slot: pFree
		/// frees them when the thread ends. Called at the thread's first
		/// line, and again by a later line that finds the thread's lines
		/// gone (freed, or on Windows lost with the thread's thread_local
		/// variables, and then freed here). Called inside the stream's busy
		/// mark.
};

#endif // DebugThreadExit_INCLUDED
