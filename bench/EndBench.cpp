//
// EndBench.cpp
//
// One shutdown, timed, in a fresh process: the hub's End() against the same
// steps written on POCO (urgent quits, wake-up, join, drain), and against
// those steps followed by the pool's stopAll(), which End() does too so that
// no thread of the library is left. A fresh process each time, because the
// hub's worker count only grows and every End() posts a quit for every
// worker ever added.
//
//   EndBench <corvnotif|poco|poco-stopall> idle <W>     W workers waiting on an empty queue
//   EndBench <corvnotif|poco|poco-stopall> pending <N>  no worker, N notifications pending
//
// Prints one line of key=value figures: the End() time, the quits it posted,
// and resident memory before and after posting.
//

#include "contenders/BenchHandler.h"
#include "contenders/BenchNotification.h"
#include "contenders/CorvNotifContender.h"
#include "contenders/PocoContender.h"

#include "ProcessStatus.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{
	// Lets the workers reach their wait on the empty queue.
	void settle(Poco::NotificationQueue& queue)
	{
		while (!queue.hasIdleThreads())
			std::this_thread::yield();
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}

	template <class Contender>
	int measure(const char* pMode, long count, Poco::NotificationQueue& (*queue)(Contender&), void (*after)() = nullptr)
	{
		BenchHandler handler(0);
		const bool idle = std::strcmp(pMode, "idle") == 0;
		Contender contender(idle ? static_cast<int>(count) : 0, handler);
		const long rssBefore = ProcessStatusField("VmRSS:");
		if (idle)
			settle(queue(contender));
		else
			for (long i = 0; i < count; ++i)
				contender.Post();
		const long rssPosted = ProcessStatusField("VmRSS:");

		const auto start = std::chrono::steady_clock::now();
		contender.Stop();
		if (after)
			after();
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

		std::printf("end_seconds=%.9f quits_posted=%ld rss_before_kib=%ld rss_posted_kib=%ld hwm_kib=%ld\n",
			seconds, idle ? count : 0, rssBefore, rssPosted, ProcessStatusField("VmHWM:"));
		return 0;
	}

	Poco::NotificationQueue& hubQueue(CorvNotifContender&)
	{
		return C_NotificationCenter::GetInstance().GetNotificationQueue();
	}
}

int main(int argc, char** argv)
{
	if (argc != 4)
	{
		std::fprintf(stderr, "usage: EndBench <corvnotif|poco|poco-stopall> <idle|pending> <count>\n");
		return 2;
	}
	const long count = std::atol(argv[3]);
	if (std::strcmp(argv[1], "corvnotif") == 0)
		return measure<CorvNotifContender>(argv[2], count, hubQueue);
	const auto pocoQueue = [](PocoContender& contender) -> Poco::NotificationQueue& { return contender.Queue(); };
	if (std::strcmp(argv[1], "poco-stopall") == 0)
		return measure<PocoContender>(argv[2], count, pocoQueue, [] { PocoContender::Pool().stopAll(); });
	return measure<PocoContender>(argv[2], count, pocoQueue);
}
