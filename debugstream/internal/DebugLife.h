//
// DebugLife.h
//
// Definition of the DebugLife class. Internal to the DebugStream library.
//

#ifndef DebugLife_INCLUDED
#define DebugLife_INCLUDED

#include <mutex>

class DebugSink;

class DebugLife
	/// What the debug stream keeps for the whole process, and when each part
	/// comes and goes; docs/LIFECYCLE.md tells it event by event. In order:
	///
	/// 1. At load: the setup lock and the hook installation lock, both
	///    constant-initialised, and on POSIX systems the fork handlers of
	///    every lock of the stream (DebugLifePosix.cpp), so that every fork
	///    runs them, one made while the first line is being set up included.
	/// 2. At the first line, under the setup lock: the sink, which reads
	///    DEBUGSTREAM and opens the output, and the per-thread slot that
	///    frees each thread's lines when the thread ends (DebugThreadExit:
	///    a key on POSIX systems, a fiber-local slot and a key of the
	///    pthread library on Windows).
	/// 3. With the first file output, on POSIX systems: the guard that turns
	///    SIGXFSZ into a failed write while a line is written, where the host
	///    left SIGXFSZ's default in place (DebugFileOutputPosix.cpp).
	/// 4. At exit: nothing is torn down. A line written then, from a static
	///    destructor or from a thread that outlives main, finds every part in
	///    place, and the ending process takes them back. On Linux the library
	///    is never unloaded (-z nodelete): its signal and fork handlers point
	///    into it. On Windows a real unload (FreeLibrary while the process
	///    lives on) deletes the key and frees the fiber-local slot, whose
	///    destructor and callback point into the DLL, with the lines it
	///    holds.
	///
	/// Every member may be called from any thread.
{
public:
	static std::mutex& StartMutex();
		/// Guards the first line's setup. A fork waits for it, so the child
		/// never finds a setup half done.

	static std::mutex& InstallMutex();
		/// Guards the installation of a hook together with the flag that
		/// says whether every line is dropped. Made anew in a forked child.

	static void SinkBuilt(DebugSink& sink);
		/// Publishes the sink: to the lines, which reach it from then on,
		/// and to the fork handler, which makes its locks anew in a child.
		/// Called once, under StartMutex().

	static DebugSink* Sink();
		/// The sink once SinkBuilt() has recorded it, else null.

	static void BeforeFork();
	static void AfterForkInParent();
	static void AfterForkInChild();
		/// The fork handlers, registered at load on POSIX systems; each
		/// runs on the forking thread.
};

#endif // DebugLife_INCLUDED
