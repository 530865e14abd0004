//
// C_NotificationCenter.cpp
//
// The hub, its shutdown, and the worker loop that drains its queue.
//

#include "C_NotificationCenter.h"

#include "C_QuitNotification.h"
#include "C_WorkerThreadInterface.h"
#include "DebugStream.h"

#include <Poco/Process.h>
#include <Poco/Stopwatch.h>
#include <Poco/Thread.h>

namespace
{
	const char* const kTag = ".\\src\\C_NotificationCenter.cpp";

	// How long an exit without End() waits for busy handlers to return, with
	// every part of the hub still alive. A worker still busy after that is
	// left to the pool's own destruction, which waits up to 10 s more for it.
	const long kExitWaitMilliseconds = 2000;
	const long kNoBound = -1;

	// The process that built the hub: a child made by fork() has a copy of the
	// hub but none of its pool threads. Set once by the constructor.
	Poco::Process::PID g_HubProcess = 0;

	// True while the calling thread runs a worker's loop: a handler that ends
	// the process, or calls End(), must not wait for its own thread.
	thread_local bool t_bRunsWorker = false;

	// Puts count quit notifications at the front of the queue, so that they
	// overtake whatever is still pending, then wakes every waiting worker.
	void postQuits(Poco::NotificationQueue& queue, int count)
	{
		if (count <= 0)
			return;
		for (int i = 0; i < count; ++i)
			queue.enqueueUrgentNotification(new C_QuitNotification);
		queue.wakeUpAll();
	}

	// Waits until every worker but the calling thread's own has left its loop,
	// for at most milliseconds (kNoBound: as long as they take). Returns false
	// when the bound ran out first. In a forked child the workers do not
	// exist, so there is nothing to wait for.
	bool joinWorkers(Poco::ThreadPool& pool, long milliseconds)
	{
		if (Poco::Process::id() != g_HubProcess)
			return true;
		if (!t_bRunsWorker && milliseconds == kNoBound)
		{
			pool.joinAll();
			return true;
		}
		// The pool has no timed join and its join would wait for this very
		// thread: watch its count of busy threads instead.
		const int own = t_bRunsWorker ? 1 : 0;
		Poco::Stopwatch watch;
		watch.start();
		while (pool.used() > own)
		{
			if (milliseconds != kNoBound && watch.elapsed() >= milliseconds * 1000)
				return false;
			Poco::Thread::sleep(1);
		}
		return true;
	}

	// Marks the calling thread as running a worker for the scope's life, also
	// when an exception leaves the loop.
	class RunsWorkerScope
	{
	public:
		RunsWorkerScope():
			m_bOuter(t_bRunsWorker)
		{
			t_bRunsWorker = true;
		}

		~RunsWorkerScope()
		{
			t_bRunsWorker = m_bOuter;
		}

		RunsWorkerScope(const RunsWorkerScope&) = delete;
		RunsWorkerScope& operator=(const RunsWorkerScope&) = delete;

	private:
		bool m_bOuter;
	};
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

	// Every worker stops after at most the notification it is handling now.
	postQuits(m_Queue, m_iNbWorkerThread);
	DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
							   << " stop all worker threads and wait" << endl;

	joinWorkers(m_ThreadPool, kNoBound);

	// What no worker took, quits left by workers that had stopped on their
	// own included, is discarded. The drain takes no more than the size line
	// reports, so a producer that keeps posting cannot keep End() from
	// returning; what is posted meanwhile stays queued. A yield, not a sleep:
	// a 0 ms sleep is a timer sleep on Linux and would make a long drain
	// take seconds.
	if (!m_Queue.empty())
	{
		const int pending = m_Queue.size();
		DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
								   << " m_Queue size:" << pending << endl;
		for (int left = pending; left > 0 && !m_Queue.empty(); --left)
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
	//
	// Every wait here is bounded: a handler that never returns is left to the
	// pool's own destruction (up to 10 s per busy thread), and its quit stays
	// queued in case it returns meanwhile. A forked child stops nothing: its
	// copy of the pool has no threads, and the pool's destruction gives up on
	// each of them after its 10 s.
	if (Poco::Process::id() != g_HubProcess)
		return;
	try
	{
		postQuits(m_Queue, m_ThreadPool.used());
		if (joinWorkers(m_ThreadPool, kExitWaitMilliseconds))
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
	g_HubProcess = Poco::Process::id();
}

void C_WorkerThreadInterface::run()
{
	const RunsWorkerScope runsWorker;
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
