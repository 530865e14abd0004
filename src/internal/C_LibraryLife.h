//
// C_LibraryLife.h
//
// Definition of the C_LibraryLife class. Internal to the library.
//

#ifndef C_LibraryLife_INCLUDED
#define C_LibraryLife_INCLUDED

#include <mutex>

class C_NotificationCenter;

class C_LibraryLife
	/// What the hub keeps for the whole process, and when each part comes and
	/// goes; docs/LIFECYCLE.md tells it event by event. In this order:
	///
	/// 1. At load: the instance lock, constant-initialised; the hub's counts
	///    (C_HubState); on POSIX systems the fork handlers of both, so that a
	///    fork at any moment of the library's use finds them free in the
	///    child (C_LibraryLifePosix.cpp).
	/// 2. When the first GetInstance() builds the hub: the exit-time stop,
	///    registered with atexit() then, so that it runs before the
	///    destructors of host statics built before the hub (workers among
	///    them) and after those of statics built later.
	/// 3. At exit: the exit-time stop that HubBuilt() was given. Nothing is
	///    destroyed: the hub, its lock and its counts stay in place for host
	///    threads that still use them, and the ending process takes them
	///    back. (On Linux the library is never unloaded: the exit is its end.)
	///    Where the system has ended the other threads first (Windows), the
	///    stop does not run: a thread ended inside a lock left it held, and
	///    no worker is left to stop.
	/// 4. At a real unload (FreeLibrary() while the process lives on, on
	///    Windows, where the library holds its own DLL while its pool has
	///    threads): the same stop, then the hub is destroyed, its pool having
	///    no thread; the host has no thread inside the library then.
	///
	/// Every member may be called from any thread.
{
public:
	typedef void (*ExitStop)(C_NotificationCenter& hub);
		/// Stops what the hub still runs when the process exits or the
		/// library is unloaded; never throws.

	static std::mutex& InstanceMutex();
		/// The lock that GetInstance() takes on every call. Never destroyed,
		/// so that it serves at any moment, the exit included.

	static void HubBuilt(C_NotificationCenter& hub, ExitStop stop);
		/// Registers stop to run for hub at exit (where other threads live on
		/// then) or at unload. Called once, by the GetInstance() that built
		/// hub, under InstanceMutex().

	static bool Unloading();
		/// True while a real unload runs: the library goes away and the
		/// process lives on. False at exit, and on POSIX systems always.

	static void HoldWhilePoolHasThreads(bool bThreads);
		/// Told whenever the pool gains its first thread or loses its last
		/// (under the counts' lock). On Windows, the library then takes or
		/// drops a reference to its own DLL, so that FreeLibrary() never
		/// unmaps the code that those threads run; elsewhere it does
		/// nothing, the library never being unloaded.

	static bool OtherThreadsLiveAtExit();
		/// True where the host's other threads still run while the process
		/// exits (POSIX systems); false where the system has ended them
		/// before the library hears of the exit (Windows).

private:
	static void atExit();
};

#endif // C_LibraryLife_INCLUDED
