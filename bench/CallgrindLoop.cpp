//
// CallgrindLoop.cpp
//
// A short single-worker run to count instructions under callgrind: N
// notifications are posted first, then one worker drains them, so no run
// depends on how the threads happen to meet. The runner takes the difference
// between two values of N, which leaves the cost per notification.
//
//   CallgrindLoop <corvnotif|poco> <N>
//

#include "contenders/BenchHandler.h"
#include "contenders/BenchNotification.h"

#include <C_NotificationCenter.h>
#include <C_WorkerThreadInterface.h>

#include <Poco/Event.h>
#include <Poco/NotificationQueue.h>
#include <Poco/ThreadPool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
	long g_Expected = 0;
	long g_Handled = 0; // touched only by the one worker
	Poco::Event g_Done;

	void handle()
	{
		if (++g_Handled == g_Expected)
			g_Done.set();
	}

	class HubWorker: public C_WorkerThreadInterface
	{
	public:
		bool ProcessNotification(Poco::Notification*) override
		{
			handle();
			return true;
		}
	};

	class RawWorker: public Poco::Runnable
	{
	public:
		explicit RawWorker(Poco::NotificationQueue& queue):
			m_Queue(queue)
		{
		}

		void run() override
		{
			for (;;)
			{
				Poco::Notification::Ptr pNotification(m_Queue.waitDequeueNotification());
				if (pNotification.isNull() || dynamic_cast<BenchQuitNotification*>(pNotification.get()))
					break;
				handle();
			}
		}

	private:
		Poco::NotificationQueue& m_Queue;
	};
}

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: CallgrindLoop <corvnotif|poco> <N>\n");
		return 2;
	}
	g_Expected = std::atol(argv[2]);

	if (std::strcmp(argv[1], "corvnotif") == 0)
	{
		C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
		for (long i = 0; i < g_Expected; ++i)
			hub.PostQueueNotification(new BenchNotification);
		HubWorker worker;
		hub.AddQueueWorker(worker);
		g_Done.wait();
		hub.End();
	}
	else
	{
		Poco::NotificationQueue queue;
		Poco::ThreadPool pool(2, 16, 60, 0);
		for (long i = 0; i < g_Expected; ++i)
			queue.enqueueNotification(new BenchNotification);
		RawWorker worker(queue);
		pool.start(worker);
		g_Done.wait();
		queue.enqueueUrgentNotification(new BenchQuitNotification);
		queue.wakeUpAll();
		pool.joinAll();
	}
	return 0;
}
