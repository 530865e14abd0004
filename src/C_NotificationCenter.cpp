//
// C_NotificationCenter.cpp
//
// The hub, its shutdown, and the worker loop that drains its queue.
//

#include "C_NotificationCenter.h"

#include "C_HubState.h"
#include "C_LibraryLife.h"
#include "C_QuitNotification.h"
#include "C_WorkerThreadInterface.h"
#include "DebugStream.h"

#include <Poco/Thread.h>

namespace
{
	// Fixed texts: the tag and every line that this file writes are matched
	// exactly by hosts and tests, spelling included ("recieved",
	// "implemetation"). They must not change, nor be corrected.
	const char* const kTag = ".\\src\\C_NotificationCenter.cpp";

	// How long an exit without End() waits for busy handlers to return, with
	// every part of the hub still alive. A worker still busy after that is
	// left running to the end of the process.
	const long kExitWaitMilliseconds = 2000;
	const long kNoBound = -1;

	// Puts count quit notifications at the front of the queue, so that they
	// overtake whatever is still pending.
	void postQuits(Poco::NotificationQueue& queue, int count)
	{
		for (int i = 0; i < count; ++i)
			queue.enqueueUrgentNotification(new C_QuitNotification);
	}

	// Takes out and releases at most count notifications, one at a time and
	// outside the queue's lock: a notification whose destructor posts to the
	// queue would deadlock in the queue's own clear(). What such destructors
	// post stays queued. The processor is given up once every 1024: at every
	// one, a machine whose processors the host's own threads keep busy made
	// a drain of thousands take minutes.
	void discard(Poco::NotificationQueue& queue, int count)
	{
		const int kReleasesBeforeYield = 1024;
		for (int taken = 0; taken < count && !queue.empty(); ++taken)
		{
			Poco::Notification* pNotification = queue.dequeueNotification();
			if (pNotification)
				pNotification->release();
			if ((taken + 1) % kReleasesBeforeYield == 0)
				Poco::Thread::yield();
		}
	}

	// The hub, built by the first GetInstance(); guarded by the instance lock.
	// Destroyed only at a real unload, never at exit.
	C_NotificationCenter* g_pInstance = nullptr;

	// What a host leaves running when the process exits or the library is
	// unloaded (see C_LibraryLife). Destroys nothing at exit: host threads
	// may still be inside the hub.
	void stopAtExit(C_NotificationCenter& hub) noexcept
	{
		try
		{
			C_HubState& state = C_HubState::Get();
			// A child made by fork() while the pool had threads has no worker
			// of its own and can start none. Its queue is a copy of the
			// parent's, whose lock a thread that exists only in the parent may
			// have held at the fork, and what it holds is the parent's: the
			// child's exit leaves the hub as the fork left it.
			if (state.ForeignPool())
				return;
			Poco::NotificationQueue& queue = hub.GetNotificationQueue();
			{
				const C_HubState::Stopping stopping;
				// A host that returns from main without End() leaves workers
				// blocked in the queue or busy in a handler. Stop them as End()
				// does, without its lines, and wait a bounded time for busy
				// handlers: never for the calling thread, never on the pool. A
				// worker still busy after that runs on to the end of the
				// process, with the hub intact. Where the system has ended
				// every other thread before the exit (Windows), and at an
				// unload, which comes only once the pool has no thread, there
				// is nothing to wait for.
				if (C_LibraryLife::OtherThreadsLiveAtExit()
					&& !state.StopWorkers(kExitWaitMilliseconds, [&queue](int count) { postQuits(queue, count); }))
					return;
				discard(queue, queue.size());
			}

			// Only a real unload destroys the hub: no thread of the host is
			// inside it then, nor of its pool.
			if (C_LibraryLife::Unloading() && state.PoolThreadsStopped() && queue.empty())
			{
				delete &hub;
				g_pInstance = nullptr;
			}
		}
		catch (...)
		{
			// Nothing may leave a function that runs at exit.
		}
	}
}

Poco::Mutex C_NotificationCenter::s_NotifCenterMutex;

C_NotificationCenter& C_NotificationCenter::GetInstance()
{
	// The lock is taken on every call, not only the first one. It is the
	// library's instance lock, which is never destroyed, rather than
	// s_NotifCenterMutex, which the exit destroys while host threads may
	// still call here. If building the hub throws, it stays unbuilt and the
	// next call tries again.
	const std::lock_guard<std::mutex> lock(C_LibraryLife::InstanceMutex());
	if (!g_pInstance)
	{
		C_NotificationCenter* const pBuilt = new C_NotificationCenter;
		C_LibraryLife::HubBuilt(*pBuilt, &stopAtExit);
		g_pInstance = pBuilt;
	}
	return *g_pInstance;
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
	// Counted as running before the pool starts it, so that an End() right
	// after this waits for it; counted in m_iNbWorkerThread only once the
	// pool has accepted it: a pool with no free thread throws and the count
	// stays as it was.
	C_HubState& state = C_HubState::Get();
	state.WorkerStarting();
	state.SetPoolThreadsStopped(false);
	try
	{
		m_ThreadPool.start(worker);
	}
	catch (...)
	{
		state.WorkerNotStarted();
		throw;
	}
	++m_iNbWorkerThread;
}

void C_NotificationCenter::PostQueueNotification(Poco::Notification* pNotification)
{
	// The AutoPtr adopts the caller's reference without adding one.
	m_Queue.enqueueNotification(Poco::Notification::Ptr(pNotification));
}

void C_NotificationCenter::End()
{
	// From here to the end, a worker started from a handler would only be
	// stopped again: AddQueueWorker() on a worker's thread throws.
	const C_HubState::Stopping stopping;
	DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
							   << " START: m_iNbWorkerThread=" << m_iNbWorkerThread << endl;

	// A child made by fork() while the pool had threads runs no worker of
	// its own, and its queue is a copy of the parent's, whose lock a thread
	// that exists only in the parent may have held at the fork: End() leaves
	// the queue and the pool as the fork left them, as the exit does.
	C_HubState& state = C_HubState::Get();
	if (state.ForeignPool())
	{
		DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
								   << " stop all worker threads and wait" << endl;
		DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
								   << " END" << endl;
		return;
	}

	// Every worker stops after at most the notification it is handling now.
	// The wake-up frees any other thread blocked on the queue, which no quit
	// may reach.
	if (m_iNbWorkerThread > 0)
	{
		postQuits(m_Queue, m_iNbWorkerThread);
		m_Queue.wakeUpAll();
	}
	DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
							   << " stop all worker threads and wait" << endl;

	// Waits on the hub's own count of running workers, not on the pool: a
	// worker that ends the process must not need a lock held here. A quit
	// that another thread took is made again while a worker still runs.
	state.StopWorkers(kNoBound, [this](int count) { postQuits(m_Queue, count); });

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
		discard(m_Queue, pending);
	}

	// No worker runs: the pool's idle threads go too, so that no thread of
	// the library is left (and on Windows the DLL can be unloaded at once).
	// A worker calling End() still runs.
	if (!C_HubState::RunsWorker())
	{
		m_ThreadPool.stopAll();
		state.SetPoolThreadsStopped(true);
	}
	DebugStream::acqFlux(kTag) << "C_NotificationCenter::End"
							   << " END" << endl;
}

C_NotificationCenter::~C_NotificationCenter()
{
	// The fields go in reverse order: the observer hub, the pool, the queue.
	// The library destroys its hub only in stopAtExit(), at a real unload.
}

C_NotificationCenter::C_NotificationCenter():
	m_ThreadPool(2, 16, 60, 0),
	m_iNbWorkerThread(0)
{
	// The pool has started its first threads.
	C_HubState::Get().SetPoolThreadsStopped(false);
}

void C_WorkerThreadInterface::run()
{
	C_HubState::WorkerScope scope;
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
			if (C_QuitNotification::IsQuit(*pNotification))
			{
				// Fixed text, its spelling included (see kTag).
				DebugStream::acqFlux(kTag) << "C_WorkerThreadInterface::run"
										   << " C_QuitNotification recieved and take in care by worker thread" << endl;
				// Before the quit is released: End() must not count this
				// worker as one still waiting for a quit.
				scope.LoopEnded();
				break;
			}
			if (!ProcessNotification(pNotification.get()))
			{
				// Fixed text, its spelling included (see kTag).
				DebugStream::acqFlux(nullptr) << "C_WorkerThreadInterface::run"
											  << " on Worker thread implemetation, force stop worker thread" << endl;
				break;
			}
		}
	}
	scope.LoopEnded();
	PostRun();
}
