//
// C_LibraryLifePosix.cpp
//
// C_LibraryLife on POSIX systems: the fork handlers, and an end that is
// always the process's exit.
//

#include "C_LibraryLife.h"

#include "C_HubState.h"

#include <mutex>
#include <type_traits>

#include <pthread.h>

// Host threads live on while the process exits: the instance lock, the
// counts' lock and the C interface's locks must survive every static
// destructor.
static_assert(std::is_trivially_destructible<std::mutex>::value,
	"the library's locks must survive its static destructors");

namespace
{
	// A fork waits until no other thread holds the instance lock or the
	// counts' lock, in that order (the order in which GetInstance() takes
	// them), so that the child, which has only the forking thread, finds both
	// free and its counts true.
	void beforeFork()
	{
		C_LibraryLife::InstanceMutex().lock();
		C_HubState::Get().LockForFork();
	}

	void afterForkInParent()
	{
		C_HubState::Get().UnlockAfterFork(false);
		C_LibraryLife::InstanceMutex().unlock();
	}

	void afterForkInChild()
	{
		C_HubState::Get().UnlockAfterFork(true);
		C_LibraryLife::InstanceMutex().unlock();
	}

	// At load: the counts exist, and the handlers are registered, before any
	// thread can use the library, so every fork runs them.
	const int g_ForkHandlers = (C_HubState::Get(), pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild));
}

bool C_LibraryLife::Unloading()
{
	// The library is linked never to be unloaded (-z nodelete): the threads
	// of its pool may outlive any dlclose().
	return false;
}

void C_LibraryLife::HoldWhilePoolHasThreads(bool)
{
}

bool C_LibraryLife::OtherThreadsLiveAtExit()
{
	return true;
}
