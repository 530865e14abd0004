//
// C_HubState.cpp
//

#include "C_HubState.h"

#include "C_LibraryLife.h"

#include <Poco/Exception.h>

#include <chrono>
#include <new>

namespace
{
	// True while the calling thread runs a worker's loop: a handler that ends
	// the process, or calls End(), must not wait for its own thread.
	thread_local bool t_bRunsWorker = false;

	// True while the calling worker is in its loop, before the notification
	// that ends it is released.
	thread_local bool t_bLoops = false;
}

C_HubState& C_HubState::Get()
{
	// Never destroyed: a worker still busy at exit reports here when it
	// returns. First called at load on POSIX systems (C_LibraryLifePosix.cpp),
	// before any fork.
	static C_HubState* const pState = new C_HubState;
	return *pState;
}

C_HubState::C_HubState()
{
}

void C_HubState::LockForFork()
{
	m_Mutex.lock();
}

void C_HubState::UnlockAfterFork(bool bChild)
{
	if (bChild)
	{
		// A child made by fork() has none of the parent's workers: it starts
		// with none running, so that neither End() nor the exit waits for
		// them. The pool's record of its threads came along, the threads did
		// not: it would hand a worker to a thread that does not exist.
		m_iRunning = 0;
		m_iLooping = 0;
		m_iStopping = 0;
		m_iWorkersStopping = 0;
		m_bForeignPool = !m_bPoolThreadsStopped;
		// Threads of the parent may have been waiting on it; none exists here.
		new (&m_Changed) std::condition_variable;
	}
	m_Mutex.unlock();
}

void C_HubState::WorkerStarting()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	// End() stops every worker that it counts: one started by a worker while
	// End() waits would start only to be stopped, or wait for End() to let
	// go of the pool.
	if (m_iStopping > 0 && t_bRunsWorker)
		throw Poco::IllegalStateException("AddQueueWorker() called from a worker while End() stops the workers");
	if (m_bForeignPool)
		throw Poco::IllegalStateException("AddQueueWorker() in a child made by fork(): the pool's threads exist only in the parent");
	++m_iRunning;
	++m_iLooping;
}

void C_HubState::WorkerNotStarted()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	--m_iRunning;
	--m_iLooping;
	m_Changed.notify_all();
}

// The waiters in StopWorkers() are woken only when what they wait for may
// have come: no worker but those stopping themselves runs, or a quit is
// missing. A worker's stop wakes them once, not at each of its steps.

void C_HubState::LoopEnded()
{
	// Fewer workers in their loop never make a quit missing.
	std::lock_guard<std::mutex> lock(m_Mutex);
	--m_iLooping;
}

void C_HubState::RunEnded()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	--m_iRunning;
	if (m_iRunning <= m_iWorkersStopping)
		m_Changed.notify_all();
}

void C_HubState::QuitMade()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	++m_iQuits;
}

void C_HubState::QuitDestroyed()
{
	// A worker's own quit goes after its loop has ended: none is missing
	// then. One that another thread took leaves a worker without one.
	std::lock_guard<std::mutex> lock(m_Mutex);
	--m_iQuits;
	if (m_iLooping > m_iQuits)
		m_Changed.notify_all();
}

bool C_HubState::StopWorkers(long milliseconds, const PostQuits& postQuits)
{
	const int ownLoop = t_bLoops ? 1 : 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	std::unique_lock<std::mutex> lock(m_Mutex);
	// A worker waits neither for itself nor for other workers waiting here
	// (handlers that call End() at the same time), each of which would wait
	// for it in turn. Any other thread waits for every worker.
	const bool ownRun = t_bRunsWorker;
	if (ownRun)
	{
		++m_iWorkersStopping;
		m_Changed.notify_all();
	}
	struct LeaveStop
	{
		C_HubState& hub;
		std::unique_lock<std::mutex>& lock;
		bool counted;
		~LeaveStop()
		{
			if (!counted)
				return;
			if (!lock.owns_lock())
				lock.lock(); // an exception left postQuits() without it
			--hub.m_iWorkersStopping;
			hub.m_Changed.notify_all();
		}
	} leave{*this, lock, ownRun};
	const auto othersRun = [&] { return m_iRunning > (ownRun ? m_iWorkersStopping : 0); };
	while (othersRun())
	{
		// Each worker in its loop needs a quit. One that another thread took
		// from the queue never reaches a worker: make it again.
		const int missing = m_iLooping - ownLoop - m_iQuits;
		if (missing > 0)
		{
			// The quits count themselves under the lock: let go of it.
			lock.unlock();
			postQuits(missing);
			lock.lock();
			continue;
		}
		if (milliseconds < 0)
			m_Changed.wait(lock);
		else if (m_Changed.wait_until(lock, deadline) == std::cv_status::timeout && othersRun())
			return false;
	}
	return true;
}

bool C_HubState::ForeignPool()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return m_bForeignPool;
}

bool C_HubState::PoolThreadsStopped()
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	return m_bPoolThreadsStopped && m_iStopping == 0;
}

void C_HubState::SetPoolThreadsStopped(bool stopped)
{
	std::lock_guard<std::mutex> lock(m_Mutex);
	if (stopped == m_bPoolThreadsStopped)
		return;
	m_bPoolThreadsStopped = stopped;
	C_LibraryLife::HoldWhilePoolHasThreads(!stopped);
}

C_HubState::Stopping::Stopping()
{
	C_HubState& state = C_HubState::Get();
	std::lock_guard<std::mutex> lock(state.m_Mutex);
	++state.m_iStopping;
}

C_HubState::Stopping::~Stopping()
{
	C_HubState& state = C_HubState::Get();
	std::lock_guard<std::mutex> lock(state.m_Mutex);
	--state.m_iStopping;
}

bool C_HubState::RunsWorker()
{
	return t_bRunsWorker;
}

C_HubState::WorkerScope::WorkerScope():
	m_bOuterRuns(t_bRunsWorker),
	m_bOuterLoops(t_bLoops)
{
	t_bRunsWorker = true;
	t_bLoops = true;
}

C_HubState::WorkerScope::~WorkerScope()
{
	LoopEnded();
	t_bRunsWorker = m_bOuterRuns;
	t_bLoops = m_bOuterLoops;
	C_HubState::Get().RunEnded();
}

void C_HubState::WorkerScope::LoopEnded()
{
	if (!t_bLoops)
		return;
	t_bLoops = false;
	C_HubState::Get().LoopEnded();
}
