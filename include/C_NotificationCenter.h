//
// C_NotificationCenter.h
//
// Definition of the C_NotificationCenter class, the process-wide hub.
//

#ifndef C_NotificationCenter_INCLUDED
#define C_NotificationCenter_INCLUDED

#include "CorvNotifExport.h"
#include "CorvNotifRtti.h"

#include <Poco/AutoPtr.h>
#include <Poco/Mutex.h>
#include <Poco/Notification.h>
#include <Poco/NotificationCenter.h>
#include <Poco/NotificationQueue.h>
#include <Poco/ThreadPool.h>
#include <Poco/Types.h>

class C_WorkerThreadInterface;

class CORVNOTIF_API C_NotificationCenter
	/// The one notification hub of the process, reached through GetInstance().
	///
	/// It owns an asynchronous queue, served by worker objects that the host
	/// starts with AddQueueWorker() and that run on the hub's thread pool
	/// (2 to 16 threads), and a synchronous observer hub handed out unchanged.
	///
	///     C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
	///     hub.AddQueueWorker(myWorker);                 // controlling thread
	///     hub.PostQueueNotification(new MyNotification); // any thread
	///     hub.End();                                     // controlling thread
	///
	/// End() is the orderly shutdown of the queue side: it stops every worker,
	/// waits for them, discards what is left in the queue and stops the pool's
	/// idle threads. The instance itself is never destroyed while the process
	/// lives with the library loaded: host threads and static destructors may
	/// use it until the process ends. At exit, workers that a host left
	/// running are stopped as End() stops them (on POSIX systems, with a bound
	/// of 2 s for busy handlers). docs/LIFECYCLE.md says what happens at load,
	/// first use, End(), fork(), exit and unload.
	///
	/// Hosts must be built with RTTI: the headers refuse -fno-rtti.
{
public:
	static C_NotificationCenter& GetInstance();
		/// Returns the hub, building it on the first call. Takes the
		/// library's instance lock on every call, a lock that is never
		/// destroyed. An exception from building the hub reaches the caller,
		/// and the next call tries again.
		/// Safe to call from any thread, also while the process exits.

	Poco::NotificationQueue& GetNotificationQueue();
		/// Returns the hub's queue, which stays owned by the hub.
		/// Safe to call from any thread: the queue synchronises itself.
		/// A host thread that takes notifications from it itself holds the
		/// reference of each one it receives and must release it (release(),
		/// or a Poco::Notification::Ptr that adopts it). While End() runs it
		/// may receive one of the library's quit notifications (an internal
		/// class, which the host ignores and releases: End() then makes
		/// another for the worker it was meant for), or, from the wait, a
		/// null pointer (End()'s wake-up).

	Poco::NotificationCenter& GetNotificationCenter();
		/// Returns the observer hub, which stays owned by the hub. Observers
		/// run on the posting thread. The library never posts to it.
		/// Safe to call from any thread: the observer hub synchronises itself.
		/// removeObserver() waits until the observer's callback, if running
		/// on another thread, has returned; so do not remove, from another
		/// thread, an observer that may be running and that calls back into
		/// the observer hub (posts, adds, removes, asks hasObservers()): both
		/// threads then wait for each other for good. Remove such an observer
		/// from its own callback, or first stop the posts that reach it and
		/// let those under way return.

	void AddQueueWorker(C_WorkerThreadInterface& worker);
		/// Starts worker's run() on a pool thread and counts it. The worker
		/// stays the caller's and must stay alive until its run has ended
		/// (at the latest, until End() returns). When no pool thread is free
		/// (16 busy), the pool's Poco::NoThreadAvailableException propagates
		/// and the count is unchanged.
		/// Call from the controlling thread only, never together with End().
		/// Called from a worker's handler while End() stops the workers, it
		/// throws Poco::IllegalStateException: End() would stop the new
		/// worker at once.

	void PostQueueNotification(Poco::Notification* pNotification);
		/// Appends pNotification to the back of the queue, to be handled by
		/// one worker. Takes over the caller's reference: the caller must not
		/// release it afterwards.
		/// Safe to call from any thread.

	template <class N>
	void PostQueueNotification(const Poco::AutoPtr<N>& pNotification);
		/// Appends the notification that pNotification holds, with a
		/// reference of the queue's own: pNotification keeps its reference
		/// and releases it as usual. (Without this overload an AutoPtr would
		/// convert to a plain pointer whose reference the queue takes over,
		/// and the notification would be released twice.) Inline: it adds
		/// nothing to the library's exports.
		/// Safe to call from any thread.

	void End();
		/// Stops every worker started so far and waits for them: puts one quit
		/// notification per started worker at the front of the queue, wakes
		/// the threads waiting on it, waits until every worker has left its
		/// loop, then discards and counts what is left in the queue and stops
		/// the pool's idle threads, so that no thread of the library is left
		/// (the pool starts new ones for workers added later). Blocks until
		/// all workers have returned, however long their handlers take. A
		/// quit that a host thread took from the queue instead of a worker is
		/// made again, so End() still ends once that thread releases it. The
		/// discard takes no more than the count that its size line reports:
		/// what other threads post while End() runs, destructors of the
		/// discarded notifications included, stays queued, for a later End(),
		/// a new worker or the exit. The hub stays usable afterwards; the
		/// worker count is kept, so a later End() posts as many quits again.
		/// Call from the controlling thread only, never from a worker. (Called
		/// from a worker's handler, it waits for every other worker, never for
		/// the calling one nor for another handler inside End() at the same
		/// time, and its discard takes that worker's own quit too, so the
		/// calling worker goes on running.)

	virtual ~C_NotificationCenter();
		/// Destroys the observer hub, the pool and the queue, releasing what
		/// the queue still holds. The library destroys its hub at a real
		/// unload only, never at exit (docs/LIFECYCLE.md, "Unload").

protected:
	C_NotificationCenter();
		/// Builds an empty hub. Only GetInstance() builds one.

private:
	C_NotificationCenter(const C_NotificationCenter&) = delete;
	C_NotificationCenter& operator = (const C_NotificationCenter&) = delete;

	Poco::NotificationQueue m_Queue;
	Poco::ThreadPool m_ThreadPool;
	Poco::NotificationCenter m_NotificationCenter;
	Poco::Int32 m_iNbWorkerThread;  // touched only by the controlling thread

	static Poco::Mutex s_NotifCenterMutex;  // kept for the binary interface; nothing takes it
};

template <class N>
inline void C_NotificationCenter::PostQueueNotification(const Poco::AutoPtr<N>& pNotification)
{
	// A copy, since AutoPtr's duplicate() is not const; the queue keeps the
	// reference that duplicate() adds.
	PostQueueNotification(Poco::AutoPtr<N>(pNotification).duplicate());
}

#endif // C_NotificationCenter_INCLUDED
