//
// DebugLifePosix.cpp
//
// DebugLife's fork handlers, registered when the library loads.
//

#include "DebugLife.h"

#include "DebugSink.h"
#include "DebugStream.h"

#include <mutex>
#include <new>
#include <type_traits>

#include <pthread.h>

// Lines are written while the process exits, from other threads and from
// static destructors: the stream's locks must survive every one of them.
static_assert(std::is_trivially_destructible<std::mutex>::value,
	"the stream's locks must survive the library's static destructors");

void DebugLife::BeforeFork()
{
	// A fork waits for a first line's setup under way.
	StartMutex().lock();
}

void DebugLife::AfterForkInParent()
{
	StartMutex().unlock();
}

void DebugLife::AfterForkInChild()
{
	// The child has only the forking thread. The setup lock is this thread's
	// own; the others, which another thread of the parent may have held (a
	// hook being installed or called, a line waiting for a slow pipe), would
	// stay held for good: each is made anew.
	StartMutex().unlock();
	new (&InstallMutex()) std::mutex;
	if (DebugSink* const pSink = Sink())
		pSink->AfterForkInChild();
	DebugStream::refreshThreadId();
}

namespace
{
	// At load: before any thread can write a line, so every fork runs them.
	const int g_ForkHandlers = pthread_atfork(&DebugLife::BeforeFork, &DebugLife::AfterForkInParent, &DebugLife::AfterForkInChild);
}
