//
// QueueWaiter.h
//
// Waits until a thread is blocked in the hub's queue, so that a wake-up or
// a fork meets it there, outside the queue's lock.
//

#ifndef QueueWaiter_INCLUDED
#define QueueWaiter_INCLUDED

#include "Watchdog.h"

#include <C_NotificationCenter.h>

#include <chrono>
#include <thread>

inline bool WaitUntilQueueHasWaiter(std::chrono::milliseconds bound = kShortWait)
	/// True once some thread waits in the queue's wait; false if none did
	/// within bound. Only the queue knows, and it tells no one: it is asked
	/// every millisecond.
{
	const auto deadline = std::chrono::steady_clock::now() + bound;
	while (!C_NotificationCenter::GetInstance().GetNotificationQueue().hasIdleThreads())
	{
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

#endif // QueueWaiter_INCLUDED
