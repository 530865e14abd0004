//
// ScriptedWorker.h
//
// A queue worker whose hooks do what the test tells them, and that counts
// what happened to it.
//

#ifndef ScriptedWorker_INCLUDED
#define ScriptedWorker_INCLUDED

#include "Watchdog.h"

#include <C_WorkerThreadInterface.h>

#include <Poco/Event.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class ScriptedWorker: public C_WorkerThreadInterface
{
public:
	typedef std::function<bool(Poco::Notification*)> Handler;
	typedef std::function<bool()> PreRunHook;
	typedef std::function<void()> PostRunHook;

	explicit ScriptedWorker(Handler handler = Handler(), PreRunHook preRun = PreRunHook(), PostRunHook postRun = PostRunHook());
		/// Without a handler every notification is accepted; without a
		/// pre-run hook PreRun() succeeds. PostRun() counts, then calls postRun.

	bool PreRun() override;
	void PostRun() override;
	bool ProcessNotification(Poco::Notification* pNotification) override;

	int Handled() const;
		/// Calls of the handler so far.

	int PostRuns() const;

	bool WaitForHandlerCalls(int count, long milliseconds = kShortWait.count());
		/// Waits until the handler has been entered count times.

	bool WaitForPostRun(long milliseconds = kShortWait.count());

private:
	Handler m_Handler;
	PreRunHook m_PreRun;
	PostRunHook m_PostRun;
	std::atomic<int> m_iHandled;
	std::mutex m_HandledMutex;
	std::condition_variable m_HandledChanged;
	std::atomic<int> m_iPostRuns;
	Poco::Event m_PostRunDone;
};

#endif // ScriptedWorker_INCLUDED
