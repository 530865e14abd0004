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

#include "contenders/BenchNotification.h"
#include "contenders/PocoWorker.h"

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
	// What both loops do with a notification: count it, and say when the
	// last one is done.
	struct Counter
	{
		void Handle()
		{
			if (++handled == expected)
				done.set();
		}

		long expected = 0;
		long handled = 0; // touched only by the one worker
		Poco::Event done;
	};
	Counter g_Counter;

	class HubWorker: public C_WorkerThreadInterface
	{
	public:
		bool ProcessNotification(Poco::Notification*) override
		{
			g_Counter.Handle();
			return true;
		}
	};
}

int main(int argc, char** argv)
{
	if (argc != 3)
	{
		std::fprintf(stderr, "usage: CallgrindLoop <corvnotif|poco> <N>\n");
		return 2;
	}
	g_Counter.expected = std::atol(argv[2]);

	if (std::strcmp(argv[1], "corvnotif") == 0)
	{
		C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
		for (long i = 0; i < g_Counter.expected; ++i)
			hub.PostQueueNotification(new BenchNotification);
		HubWorker worker;
		hub.AddQueueWorker(worker);
		g_Counter.done.wait();
		hub.End();
	}
	else
	{
		Poco::NotificationQueue queue;
		Poco::ThreadPool pool(2, 16, 60, 0);
		for (long i = 0; i < g_Counter.expected; ++i)
			queue.enqueueNotification(new BenchNotification);
		PocoWorker<Counter> worker(queue, g_Counter);
		pool.start(worker);
		g_Counter.done.wait();
		PocoWorker<Counter>::StopAll(queue, pool, 1);
	}
	return 0;
}
