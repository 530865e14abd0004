//
// ScriptedWorker.cpp
//

#include "ScriptedWorker.h"

#include <chrono>
#include <utility>

// Forwards a worker's hooks to functions the test supplies, and records each call so that the test
// can wait for it. Both records are made before the test's own function runs, so a successful wait
// tells that a call has begun, not that it has ended.
ScriptedWorker::ScriptedWorker(Handler handler, PreRunHook preRun, PostRunHook postRun):
	m_Handler(std::move(handler)),
	m_PreRun(std::move(preRun)),
	m_PostRun(std::move(postRun)),
	m_iHandled(0),
	m_iPostRuns(0)
{
}

bool ScriptedWorker::PreRun()
{
	return m_PreRun ? m_PreRun() : true;
}

void ScriptedWorker::PostRun()
{
	++m_iPostRuns;
	m_PostRunDone.set();
	if (m_PostRun)
		m_PostRun();
}

bool ScriptedWorker::ProcessNotification(Poco::Notification* pNotification)
{
	{
		// Notified under the lock, so that a waiter that sees the count also
		// sees this thread done with the condition variable.
		std::lock_guard<std::mutex> lock(m_HandledMutex);
		++m_iHandled;
		m_HandledChanged.notify_all();
	}
	// Called without m_HandledMutex, so a handler may block while WaitForHandlerCalls() still sees
	// its call counted.
	return m_Handler ? m_Handler(pNotification) : true;
}

int ScriptedWorker::Handled() const
{
	return m_iHandled.load();
}

int ScriptedWorker::PostRuns() const
{
	return m_iPostRuns.load();
}

bool ScriptedWorker::WaitForHandlerCalls(int count, long milliseconds)
{
	std::unique_lock<std::mutex> lock(m_HandledMutex);
	return m_HandledChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
		[this, count] { return m_iHandled.load() >= count; });
}

bool ScriptedWorker::WaitForPostRun(long milliseconds)
{
	return m_PostRunDone.tryWait(milliseconds);
}
