//
// DebugLifePosix.cpp
//
// DebugLife's fork handlers, registered when the library loads.
//

#include "DebugLife.h"

#include "DebugSink.h"
#include "DebugStream.h"

#include <new>

#include <pthread.h>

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
