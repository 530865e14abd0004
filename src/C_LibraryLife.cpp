//
// C_LibraryLife.cpp
//

#include "C_LibraryLife.h"

#include <cstdlib>

namespace
{
	// Constant-initialised: usable before the library's static constructors
	// have run. Where other threads live on at exit, it is trivially
	// destructible too (see C_LibraryLifePosix.cpp).
	std::mutex g_InstanceMutex;

	// Set once, under g_InstanceMutex, by the GetInstance() that built the hub.
	C_NotificationCenter* g_pHub = nullptr;
	C_LibraryLife::ExitStop g_Stop = nullptr;
}

std::mutex& C_LibraryLife::InstanceMutex()
{
	return g_InstanceMutex;
}

void C_LibraryLife::HubBuilt(C_NotificationCenter& hub, ExitStop stop)
{
	g_pHub = &hub;
	g_Stop = stop;
	// Registered now, not at load: the host's statics built before the hub,
	// its workers among them, are destroyed after the stop has run.
	std::atexit(&C_LibraryLife::atExit);
}

void C_LibraryLife::atExit()
{
	// Where the system has ended every other thread before the exit-time
	// functions run (Windows), one of them may have been ended inside the
	// queue's lock, the counts' lock or the heap's, which then stays held
	// for good: the stop would wait on it until the process is killed. It
	// has nothing to do there anyway: no worker runs, and what is queued
	// goes with the process. An unload comes only when no thread is inside
	// the library, and runs the stop.
	if (!OtherThreadsLiveAtExit() && !Unloading())
		return;
	// The hub is never destroyed at exit, nor is its lock: a host thread may
	// still be inside GetInstance(), the queue or the observer hub.
	g_Stop(*g_pHub);
}
