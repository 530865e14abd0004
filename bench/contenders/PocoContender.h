//
// PocoContender.h
//
// The same hand-off written directly on Poco::NotificationQueue and
// Poco::ThreadPool: the floor CorvNotif is built on. Like the hub, it keeps
// one pool whose threads live on from run to run.
//

#ifndef PocoContender_INCLUDED
#define PocoContender_INCLUDED

#include "BenchHandler.h"
#include "BenchNotification.h"

#include <Poco/NotificationQueue.h>
#include <Poco/Runnable.h>
#include <Poco/ThreadPool.h>

#include <deque>

class PocoContender
{
public:
	static const char* Name() { return "POCO"; }

	static Poco::ThreadPool& Pool()
	{
		static Poco::ThreadPool pool(2, 16, 60, 0);
		return pool;
	}

	PocoContender(int workers, BenchHandler& handler): m_iWorkers(workers)
	{
		for (int i = 0; i < workers; ++i)
		{
			m_Workers.emplace_back(m_Queue, handler);
			Pool().start(m_Workers.back());
		}
	}

	void Post()
	{
		m_Queue.enqueueNotification(new BenchNotification);
	}

	Poco::NotificationQueue& Queue()
	{
		return m_Queue;
	}

	void Stop()
	{
		for (int i = 0; i < m_iWorkers; ++i)
			m_Queue.enqueueUrgentNotification(new BenchQuitNotification);
		m_Queue.wakeUpAll();
		Pool().joinAll();
		while (!m_Queue.empty())
		{
			Poco::Notification* pNotification = m_Queue.dequeueNotification();
			if (pNotification)
				pNotification->release();
			Poco::Thread::yield();
		}
	}

private:
	class Worker: public Poco::Runnable
	{
	public:
		Worker(Poco::NotificationQueue& queue, BenchHandler& handler): m_Queue(queue), m_Handler(handler) {}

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

	private:
		Poco::NotificationQueue& m_Queue;
		BenchHandler& m_Handler;
	};

	const int m_iWorkers;
	Poco::NotificationQueue m_Queue;
	std::deque<Worker> m_Workers;
};

#endif // PocoContender_INCLUDED
