//
// C_HubState.h
//
// Definition of the C_HubState class. Internal to the library.
//

#ifndef C_HubState_INCLUDED
#define C_HubState_INCLUDED

#include <condition_variable>
#include <functional>
#include <mutex>

class C_HubState
	/// What the hub counts of its own workers and quit notifications, so that
	/// End() and the exit wait on counts of their own, never on the pool's lock
	/// (which the pool holds while it joins) and never on threads that do not
	/// exist (those of the parent, in a child made by fork()).
	///
	/// One per process, never destroyed: a worker that is still busy when the
	/// process exits reports to it when it returns. Built when the library
	/// loads on POSIX systems, before any fork (C_LibraryLifePosix.cpp), and
	/// by the first GetInstance() on Windows. Every member may be called from
	/// any thread.
{
public:
	static C_HubState& Get();

	void WorkerStarting();
		/// Counts a worker about to be handed to the pool, as running and
		/// looping. Throws Poco::IllegalStateException when called on a
		/// worker's thread while End() stops the workers, or in a child made
		/// by fork() from a process whose pool had threads.

	void WorkerNotStarted();
		/// Takes back WorkerStarting(): the pool refused the worker.

	void LoopEnded();
		/// The calling worker has left its loop and takes no notification any
		/// more. Called before the quit that stopped it, if any, is released.

	void RunEnded();
		/// The calling worker's run() is over: the last thing it does with
		/// the worker object.

	void QuitMade();
	void QuitDestroyed();
		/// Every quit notification is counted from its construction to its
		/// destruction, whoever took it from the queue.

	typedef std::function<void(int)> PostQuits;

	bool StopWorkers(long milliseconds, const PostQuits& postQuits);
		/// Waits until no worker runs but the calling thread's own (a worker
		/// must not wait for itself, nor for another worker that waits here
		/// too, which would wait for it in turn), for at most milliseconds
		/// (-1: as long as they take). Whenever the workers still
		/// in their loop outnumber the quits that exist, a thread other than a
		/// worker took one: calls postQuits with the number missing, so that
		/// every worker still gets one. Returns false when the bound ran out.

	bool ForeignPool();
		/// True in a child made by fork() from a process whose pool had
		/// threads: the pool holds threads that exist only in the parent.

	bool PoolThreadsStopped();
		/// True once End() has stopped the pool's threads and no worker has
		/// been added since: no thread of the hub exists.

	void SetPoolThreadsStopped(bool stopped);
		/// Records whether the pool has threads, and holds the library
		/// loaded while they exist (C_LibraryLife::HoldWhilePoolHasThreads).

	class Stopping
		/// Marks the hub as stopping its workers for the scope's life (all
		/// of End(), or the stop at exit): WorkerStarting() on a worker's
		/// thread throws meanwhile, and the hub is not destroyed.
	{
	public:
		Stopping();
		~Stopping();

		Stopping(const Stopping&) = delete;
		Stopping& operator = (const Stopping&) = delete;
	};

	void LockForFork();
		/// Takes the counts' lock before a fork, so that no other thread
		/// holds it when the process is copied.

	void UnlockAfterFork(bool bChild);
		/// Lets go of the lock that LockForFork() took, on the forking
		/// thread. In the child, first sets the counts to what a process of
		/// one thread has: no worker runs, and a pool that had threads holds
		/// only the parent's.

	static bool RunsWorker();
		/// True on a thread that runs a worker's loop.

	class WorkerScope
		/// Marks the calling thread as running a worker for the scope's life
		/// and reports the end of the loop and of the run on the way out,
		/// also when an exception leaves the run.
	{
	public:
		WorkerScope();
		~WorkerScope();

		void LoopEnded();
			/// Reports the end of the loop now (at most once).

		WorkerScope(const WorkerScope&) = delete;
		WorkerScope& operator = (const WorkerScope&) = delete;

	private:
		bool m_bOuterRuns;
		bool m_bOuterLoops;
	};

private:
	C_HubState();

	std::mutex m_Mutex;
	std::condition_variable m_Changed;
	int m_iRunning = 0;   // guarded by m_Mutex
	int m_iLooping = 0;   // guarded by m_Mutex
	int m_iQuits = 0;     // guarded by m_Mutex
	int m_iStopping = 0;               // guarded by m_Mutex: Stopping scopes alive
	int m_iWorkersStopping = 0;        // guarded by m_Mutex: workers' threads inside StopWorkers()
	bool m_bPoolThreadsStopped = true; // guarded by m_Mutex: no pool, or End() stopped its threads
	bool m_bForeignPool = false;       // guarded by m_Mutex; set in a forked child
};

#endif // C_HubState_INCLUDED
