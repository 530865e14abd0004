//
// PocoWorker.h
//
// The raw POCO worker loop that CorvNotif's workers are measured against:
// a Poco::Runnable that takes notifications from a Poco::NotificationQueue
// until a BenchQuitNotification (or a wake-up with nothing queued) comes,
// and hands each one to its handler. Written once for the hand-off
// contender and for the callgrind loop.
//

#ifndef PocoWorker_INCLUDED
#define PocoWorker_INCLUDED

#include "BenchNotification.h"

#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

template <class Handler>
class PocoWorker: public Poco::Runnable
	/// Handler is anything with a Handle() member, called once per
	/// notification on the worker's thread.
{
public:
	PocoWorker(Poco::NotificationQueue& queue, Handler& handler):
		m_Queue(queue),
		m_Handler(handler)
	{
	}

	void run() override
	{
		for (;;)
		{
			Poco::Notification::Ptr pNotification(m_Queue.waitDequeueNotification());
			if (pNotification.isNull() || dynamic_cast<BenchQuitNotification*>(pNotification.get()))
				break;
			m_Handler.Handle();
		}
	}

	static void StopAll(Poco::NotificationQueue& queue, Poco::ThreadPool& pool, int workers)
		/// Ends the workers the way the hub's End() does: one quit per worker
		/// at the front of the queue, every waiting thread woken, the pool
		/// joined. What the queue still holds afterwards stays in it.
	{
		for (int i = 0; i < workers; ++i)
			queue.enqueueUrgentNotification(new BenchQuitNotification);
		queue.wakeUpAll();
		pool.joinAll();
	}

private:
	Poco::NotificationQueue& m_Queue;
	Handler& m_Handler;
};

#endif // PocoWorker_INCLUDED
