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
#include "PocoWorker.h"

#include <Poco/NotificationQueue.h>
#include <Poco/Thread.h>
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

	PocoContender(int workers, BenchHandler& handler):
		m_iWorkers(workers)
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
		Worker::StopAll(m_Queue, Pool(), m_iWorkers);
		while (!m_Queue.empty())
		{
			Poco::Notification* pNotification = m_Queue.dequeueNotification();
			if (pNotification)
				pNotification->release();
			Poco::Thread::yield();
		}
	}

private:
	typedef PocoWorker<BenchHandler> Worker;

	const int m_iWorkers;
	Poco::NotificationQueue m_Queue;
	std::deque<Worker> m_Workers;
};

#endif // PocoContender_INCLUDED
