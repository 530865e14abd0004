//
// C_CallbackWorker.cpp
//

#include "C_CallbackWorker.h"

#include "C_BorrowedNotification.h"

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

bool C_CallbackWorker::PreRun()
{
	return !m_Callbacks.pre_run || m_Callbacks.pre_run(m_Callbacks.user) != 0;
}

void C_CallbackWorker::PostRun()
{
	if (m_Callbacks.post_run)
		m_Callbacks.post_run(m_Callbacks.user);
}

bool C_CallbackWorker::ProcessNotification(Poco::Notification* pNotification)
{
	const C_BorrowedNotification loan(*pNotification);
	return m_Callbacks.process(m_Callbacks.user, loan.Handle()) != 0;
}
