//
// C_CallbackWorker.cpp
//

#include "C_CallbackWorker.h"

#include "C_BorrowedNotification.h"
#include "C_CallbackScope.h"
#include "C_HubLink.h"

#include <memory>

C_CallbackWorker::C_CallbackWorker(const corvnotif_worker& callbacks):
	m_Callbacks(callbacks)
{
}

void C_CallbackWorker::run()
{
	// The run owns the worker: nothing else refers to it once the pool
	// has started it, and the pool does not touch it after run() returns.
	const std::unique_ptr<C_CallbackWorker> self(this);
	C_WorkerThreadInterface::run();
}

// From the exit on, no callback of the host is entered: a managed host's
// runtime may have shut down already. A notification taken then is released
// unhandled, as the exit discards the rest, and the worker goes on to the
// quit that the exit gives it; it ends without its post_run.

bool C_CallbackWorker::PreRun()
{
	if (C_HubLink::Gone())
		return false;
	if (!m_Callbacks.pre_run)
		return true;
	const C_CallbackScope scope;
	return m_Callbacks.pre_run(m_Callbacks.user) != 0;
}

void C_CallbackWorker::PostRun()
{
	if (!m_Callbacks.post_run || C_HubLink::Gone())
		return;
	const C_CallbackScope scope;
	m_Callbacks.post_run(m_Callbacks.user);
}

bool C_CallbackWorker::ProcessNotification(Poco::Notification* pNotification)
{
	if (C_HubLink::Gone())
		return true;
	const C_BorrowedNotification loan(*pNotification);
	const C_CallbackScope scope;
	return m_Callbacks.process(m_Callbacks.user, loan.Handle()) != 0;
}
