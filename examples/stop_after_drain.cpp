//
// stop_after_drain.cpp
//
// Stops the workers only after everything posted has been handled.
//
// End() puts its quits at the front of the queue: each worker stops after
// the notification it is handling, and End() discards what is still
// pending. A host that wants all of it handled first posts, at the back,
// one notification of its own per worker, whose handler returns false.
// The queue hands them out last, so a worker takes one only once everything
// posted before has been taken, and stops on it. Once every worker has
// stopped, End() joins at once and discards nothing but its own quits.
//

#include <C_FileNotification.h>
#include <C_NotificationCenter.h>
#include <C_WorkerThreadInterface.h>

#include <Poco/Event.h>
#include <Poco/Notification.h>
#include <Poco/Thread.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <string>

namespace
{
	const int kWorkers = 4;
	const int kPosted = 200;

	// The host's own notification: the worker that takes it stops.
	class StopWorkerNotification: public Poco::Notification
	{
	};

	class FileWorker: public C_WorkerThreadInterface
	{
	public:
		bool ProcessNotification(Poco::Notification* pNotification) override
		{
			if (dynamic_cast<StopWorkerNotification*>(pNotification))
				return false; // this worker stops; its loop calls PostRun()
			if (dynamic_cast<C_FileNotification*>(pNotification))
			{
				Poco::Thread::sleep(1); // stands for the work a real handler does
				++m_iHandled;
			}
			return true;
		}

		void PostRun() override
		{
			m_Stopped.set(); // on the worker's thread, the last thing its run does
		}

		bool WaitUntilStopped(long milliseconds)
		{
			return m_Stopped.tryWait(milliseconds);
		}

		int Handled() const
		{
			return m_iHandled.load();
		}

	private:
		std::atomic<int> m_iHandled{0};
		Poco::Event m_Stopped;
	};
}

int main()
{
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();

	// The whole batch is queued before the workers start, so that all of it
	// is still pending when the host asks for the shutdown.
	for (int i = 0; i < kPosted; ++i)
		hub.PostQueueNotification(new C_FileNotification("/tmp/report-" + std::to_string(i) + ".txt"));

	// The shutdown: one stop per worker, at the back, behind everything
	// posted. Each worker stops on the first one it takes.
	for (int w = 0; w < kWorkers; ++w)
		hub.PostQueueNotification(new StopWorkerNotification);

	std::deque<FileWorker> workers(kWorkers); // yours; they must outlive End()
	for (FileWorker& worker: workers)
		hub.AddQueueWorker(worker);

	// Each worker sets its event in PostRun(), once it has left its loop.
	bool allStopped = true;
	for (FileWorker& worker: workers)
		allStopped = worker.WaitUntilStopped(10000) && allStopped;

	// Every worker has left its loop: End() waits for nobody and discards
	// only the quits it posts (its size line says 4).
	hub.End();

	int handled = 0;
	for (const FileWorker& worker: workers)
		handled += worker.Handled();
	std::printf("posted %d notifications to %d workers\n", kPosted, kWorkers);
	std::printf("handled %d before the workers stopped\n", handled);
	if (!allStopped)
	{
		std::printf("a worker did not stop within 10 s\n");
		return 1;
	}
	return 0;
}
