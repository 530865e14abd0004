//
// C_NotificationCenter.cpp
//
// The hub, its shutdown, and the worker loop that drains its queue.
//

#include "C_NotificationCenter.h"

#include "C_QuitNotification.h"
#include "C_WorkerThreadInterface.h"
#include "DebugStream.h"

#include <Poco/Thread.h>

namespace
{
	const char* const kTag = ".\\src\\C_NotificationCenter.cpp";
}

Poco::Mutex C_NotificationCenter::s_NotifCenterMutex;

C_NotificationCenter& C_NotificationCenter::GetInstance()
{
	// The lock is taken on every call, not only the first one. The instance is
	// built by the first call and destroyed at unload; if building it throws,
	// it stays unbuilt and the next call tries again.
	Poco::Mutex::ScopedLock lock(s_NotifCenterMutex);
	static C_NotificationCenter instance;
	return instance;
}

Poco::NotificationQueue& C_NotificationCenter::GetNotificationQueue()
{
	return m_Queue;
}

Poco::NotificationCenter& C_NotificationCenter::GetNotificationCenter()
{
	return m_NotificationCenter;
}

void C_NotificationCenter::AddQueueWorker(C_WorkerThreadInterface& worker)
{
	// Counted only once the pool has accepted it: a pool with no free thread
	// throws and the count stays as it was.
	m_ThreadPool.start(worker);
	++m_iNbWorkerThread;
}

void C_NotificationCenter::PostQueueNotification(Poco::Notification* pNotification)
{
	// The AutoPtr adopts the caller's reference without adding one.
	m_Queue.enqueueNotification(Poco::Notification::Ptr(pNotification));
}

void C_NotificationCenter::End()
{
	DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
							   << " START: m_iNbWorkerThread=" << m_iNbWorkerThread << endl;

	// Quits go to the front, so they overtake whatever is still pending: every
	// worker stops after at most the notification it is handling now.
	if (m_iNbWorkerThread > 0)
	{
		for (Poco::Int32 i = 0; i < m_iNbWorkerThread; ++i)
			m_Queue.enqueueUrgentNotification(new C_QuitNotification);
		m_Queue.wakeUpAll();
	}
	DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
							   << " stop all worker threads and wait" << endl;

	m_ThreadPool.joinAll();

	// What no worker took, quits left by workers that had stopped on their
	// own included, is discarded. A yield, not a sleep: a 0 ms sleep is a
	// timer sleep on Linux and would make a long drain take seconds.
	if (!m_Queue.empty())
	{
		DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
								   << " m_Queue size:" << m_Queue.size() << endl;
		while (!m_Queue.empty())
		{
			Poco::Notification* pNotification = m_Queue.dequeueNotification();
			if (pNotification)
				pNotification->release();
			Poco::Thread::yield();
		}
	}
	DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
							   << " END" << endl;
}

C_NotificationCenter::~C_NotificationCenter()
{
#ifndef _WIN32
	// A host that returns from main without End() leaves workers blocked in the
	// queue or busy in a handler, and destroying the pool and the queue under
	// them would crash or hang the exit. Stop the running ones as End() does,
	// without its lines, while every field is still alive. After an End() no
	// worker runs and this does nothing but release what is left.
	try
	{
		const int running = m_ThreadPool.used();
		for (int i = 0; i < running; ++i)
			m_Queue.enqueueUrgentNotification(new C_QuitNotification);
		if (running > 0)
			m_Queue.wakeUpAll();
		m_ThreadPool.joinAll();
		m_Queue.clear();
	}
	catch (...)
	{
		// Nothing may leave a destructor that runs at unload.
	}
#else
	// On Windows this runs while the DLL is detached at process exit, after
	// the system has already ended every other thread: a worker that was busy
	// would never report back, so waiting for it would hang the exit. The pool
	// and the queue clean up after the ended threads by themselves.
#endif
}

C_NotificationCenter::C_NotificationCenter():
	m_ThreadPool(2, 16, 60, 0),
	m_iNbWorkerThread(0)
{
}

void C_WorkerThreadInterface::run()
{
	if (!PreRun())
	{
		DebugStream::acqFlux(nullptr) << "C_WorkerThreadInterface::run"
									  << " Workerthread PreRun Failed" << endl;
	}
	else
	{
		for (;;)
		{
			// The hub is fetched anew at every turn, never cached. The AutoPtr
			// holds the reference the dequeue handed over and releases it when
			// the turn ends, after any stop line, or while an exception unwinds.
			Poco::Notification::Ptr pNotification(C_NotificationCenter::GetInstance().GetNotificationQueue().waitDequeueNotification());
			if (pNotification.isNull())
			{
				DebugStream::acqFlux(nullptr) << "C_WorkerThreadInterface::run"
											  << " Worker thread received NULL notification" << endl;
				break;
			}
			if (dynamic_cast<C_QuitNotification*>(pNotification.get()))
			{
				DebugStream::acqFlux(kTag) << "C_WorkerThreadInterface::run"
										   << " C_QuitNotification recieved and take in care by worker thread" << endl;
				break;
			}
			if (!ProcessNotification(pNotification.get()))
			{
				DebugStream::acqFlux(nullptr) << "C_WorkerThreadInterface::run"
											  << " on Worker thread implemetation, force stop worker thread" << endl;
				break;
			}
		}
	}
	PostRun();
}
