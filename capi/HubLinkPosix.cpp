//
// HubLinkPosix.cpp
//
// The C interface's fork handlers, registered when the library loads.
//

#include "HubLink.h"

#include <pthread.h>

namespace
{
	// A fork waits until no other thread holds the link's locks, so that the
	// child, which has only the forking thread, finds them free. Registered
	// after the hub's handlers (this library loads after the hub's), so the
	// fork takes these first, in the order in which a first call takes them
	// with the hub's lock.
	void afterForkInParent()
	{
		HubLink::UnlockAfterFork(false);
	}

	void afterForkInChild()
	{
		HubLink::UnlockAfterFork(true);
	}

	const int g_ForkHandlers = pthread_atfork(&HubLink::LockForFork, &afterForkInParent, &afterForkInChild);
}
