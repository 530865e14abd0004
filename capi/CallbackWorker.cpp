//
// CallbackWorker.cpp
//

#include "CallbackWorker.h"

#include "BorrowedNotification.h"
#include "CallbackScope.h"
#include "HubLink.h"

#include <memory>

CallbackWorker::CallbackWorker(const corvnotif_worker& callbacks):
	m_Callbacks(callbacks)
{
}

void CallbackWorker::run()
{
	// The run owns the worker: nothing else refers to it once the pool
	// has started it, and the pool does not touch it after run() returns.
	const std::unique_ptr<CallbackWorker> self(this);
	C_WorkerThreadInterface::run();
}

// From the exit on, no callback of the host is entered: a managed host's
// runtime may have shut down already. A notification taken then is released
// unhandled, as the exit discards the rest, and the worker goes on to the
// quit that the exit gives it; it ends without its post_run.

bool CallbackWorker::PreRun()
{
	if (HubLink::Gone())
		return false;
	if (!m_Callbacks.pre_run)
		return true;
	const CallbackScope scope;
	return m_Callbacks.pre_run(m_Callbacks.user) != 0;
}

void CallbackWorker::PostRun()
{
	if (!m_Callbacks.post_run || HubLink::Gone())
		return;
	const CallbackScope scope;
	m_Callbacks.post_run(m_Callbacks.user);
}

bool CallbackWorker::ProcessNotification(Poco::Notification* pNotification)
{
	if (HubLink::Gone())
		return true;
	const BorrowedNotification loan(*pNotification);
	const CallbackScope scope;
	return m_Callbacks.process(m_Callbacks.user, loan.Handle()) != 0;
}
