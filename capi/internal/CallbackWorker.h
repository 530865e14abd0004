//
// CallbackWorker.h
//
// Definition of the CallbackWorker class. Internal to the C interface.
//

#ifndef CallbackWorker_INCLUDED
#define CallbackWorker_INCLUDED

#include "corvnotif.h"

#include <C_WorkerThreadInterface.h>

class CallbackWorker: public C_WorkerThreadInterface
	/// A queue worker whose hooks and handler are a C host's callbacks.
	///
	/// It runs the hub's worker loop unchanged, so it stops, and writes its
	/// lines, exactly as a C++ worker does. Unlike a C++ worker it belongs to
	/// its run: made with new and handed to AddQueueWorker(), it deletes
	/// itself when its run ends, whichever way the run ends.
{
public:
	explicit CallbackWorker(const corvnotif_worker& callbacks);
		/// Keeps a copy of callbacks; process must not be null.

	void run() override;
		/// The worker loop; deletes this worker when it ends. On the pool thread.

	bool PreRun() override;
		/// pre_run's answer; true when there is none. False, without a
		/// call, once the process has begun to exit.

	void PostRun() override;
		/// Calls post_run, if there is one, unless the process has begun
		/// to exit.

	bool ProcessNotification(Poco::Notification* pNotification) override;
		/// Lends pNotification to process for the call and returns its
		/// answer. Once the process has begun to exit, returns true without
		/// a call: the notification goes unhandled.

private:
	const corvnotif_worker m_Callbacks;
};

#endif // CallbackWorker_INCLUDED
