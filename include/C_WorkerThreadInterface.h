//
// C_WorkerThreadInterface.h
//
// Definition of the C_WorkerThreadInterface class, the base of queue workers.
//

#ifndef C_WorkerThreadInterface_INCLUDED
#define C_WorkerThreadInterface_INCLUDED

#include "CorvNotifExport.h"
#include "CorvNotifRtti.h"

#include <Poco/Notification.h>
#include <Poco/Runnable.h>

class CORVNOTIF_API C_WorkerThreadInterface: public Poco::Runnable
	/// The base of the host's queue workers.
	///
	/// A host derives from it, implements ProcessNotification(), may override
	/// PreRun() and PostRun(), and hands the object to
	/// C_NotificationCenter::AddQueueWorker(), which runs run() on a pool
	/// thread. The worker takes notifications from the hub's queue one at a
	/// time and hands each to ProcessNotification() until it is told to stop.
	///
	/// Several workers run at once on one queue and each notification goes to
	/// exactly one of them, so handlers of different workers run concurrently.
	/// The object stays the host's: it must outlive its runs.
{
public:
	C_WorkerThreadInterface();
		/// Creates a worker. The base holds no state.

	C_WorkerThreadInterface(const C_WorkerThreadInterface& other);
		/// Copies nothing: the base holds no state.

	C_WorkerThreadInterface& operator = (const C_WorkerThreadInterface& other);
		/// Copies nothing and returns *this.

	virtual ~C_WorkerThreadInterface();
		/// Destroys the worker. Destroy it only after its run has ended.

	virtual void run();
		/// The worker loop, run by the pool on its own thread. Calls PreRun();
		/// then takes notifications from the hub's queue, blocking while it is
		/// empty, and hands each to ProcessNotification(); stops on a quit
		/// notification from End(), on an empty wake-up of the queue, or when
		/// the handler returns false, and writes a diagnostic line for each
		/// stop; finally calls PostRun(). Each notification taken is released
		/// once, when the handler has returned. An exception from a hook or the
		/// handler ends the run at once, without PostRun().

	virtual bool PreRun();
		/// Called once, first, on the worker's thread. Returning false stops
		/// the worker before it takes any notification. Returns true by default.

	virtual void PostRun();
		/// Called once, last, on the worker's thread, also after a failed
		/// PreRun(), but not when an exception has ended the run. Does nothing
		/// by default.

	virtual bool ProcessNotification(Poco::Notification* pNotification) = 0;
		/// The host's handler, called on the worker's thread for each
		/// notification this worker takes. pNotification is held by the worker
		/// and released when the handler returns: a handler that keeps it
		/// longer takes a reference of its own (duplicate()). Returns true to
		/// go on with the next notification, false to stop this worker.
};

#endif // C_WorkerThreadInterface_INCLUDED
