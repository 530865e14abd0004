//
// ShutdownTest.cpp
//
// What End() waits for, and what it must never wait for: a handler however
// long it takes, a quit that a host thread took instead of a worker, a host
// thread blocked on the queue, a worker started from a handler while End()
// stops them, a notification whose destructor posts while End() discards.
//

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "HubTest.h"
#include "LineCapture.h"
#include "QueueWaiter.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_NotificationCenter.h>

#include <Poco/Event.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace
{
	class Shutdown: public HubTest
	{
	};

	Poco::NotificationQueue& queue()
	{
		return C_NotificationCenter::GetInstance().GetNotificationQueue();
	}

	// A host thread that takes one notification from the queue, as a host
	// may, and releases it.
	class QueueTaker
	{
	public:
		QueueTaker():
			m_Thread([this] {
#ifdef __linux__
				m_Tid = static_cast<long>(::syscall(SYS_gettid));
#endif
				Poco::NotificationQueue& taken = queue();
				m_Started.set();
				Poco::Notification::Ptr pNotification(taken.waitDequeueNotification());
				m_bGotOne = !pNotification.isNull();
				m_bGotCounting = dynamic_cast<CountingNotification*>(pNotification.get()) != nullptr;
				m_Returned.set();
			})
		{
			m_Started.wait();
		}

		~QueueTaker()
		{
			// A thread still blocked is freed, so that the test can end.
			if (!m_Returned.tryWait(0))
				queue().wakeUpAll();
			m_Thread.join();
		}

		QueueTaker(const QueueTaker&) = delete;
		QueueTaker& operator=(const QueueTaker&) = delete;

		bool WaitForReturn(long milliseconds = kShortWait.count())
		{
			return m_Returned.tryWait(milliseconds);
		}

		bool GotOne() const
		{
			return m_bGotOne;
		}

		bool GotCounting() const
		{
			return m_bGotCounting;
		}

#ifdef __linux__
		// Waits until the thread sleeps: once started, it sleeps nowhere but
		// in the queue's wait. The system tells; polling is bounded.
		bool WaitUntilAsleep() const
		{
			const std::string stat = "/proc/self/task/" + std::to_string(m_Tid) + "/stat";
			const auto deadline = std::chrono::steady_clock::now() + kShortWait;
			while (std::chrono::steady_clock::now() < deadline)
			{
				std::ifstream file(stat);
				const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
				const std::string::size_type end = text.rfind(')');
				if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S')
					return true;
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			return false;
		}
#endif

	private:
		Poco::Event m_Started;
		Poco::Event m_Returned;
		std::atomic<long> m_Tid{0};
		std::atomic<bool> m_bGotOne{false};
		std::atomic<bool> m_bGotCounting{false};
		std::thread m_Thread;
	};
}

// End() has no bound of its own: it waits for a handler as long as it takes,
// here longer than the 2 s an exit without End() gives one.
TEST_F(Shutdown, WaitsForABusyHandlerHoweverLongItTakes)
{
	Poco::Event release;
	std::atomic<bool> bReturned(false);
	ScriptedWorker busy([&](Poco::Notification*) {
		release.tryWait(20000);
		bReturned = true;
		return true;
	});
	Hub().AddQueueWorker(busy);
	Hub().PostQueueNotification(new CountingNotification);
	ASSERT_TRUE(busy.WaitForHandlerCalls(1)) << "the worker did not take its notification";

	// The time the handler takes is what this test is about: End() may take
	// as long, and the short bound beyond it.
	const std::chrono::milliseconds handlerTime(3000);
	std::thread releaser([&release, handlerTime] {
		std::this_thread::sleep_for(handlerTime);
		release.set();
	});
	End(handlerTime + kShortWait);
	EXPECT_TRUE(bReturned) << "End() returned before the handler did";
	EXPECT_EQ(busy.PostRuns(), 1);
	releaser.join();
}

// A host thread blocked on the queue takes the quit that End() meant for a
// busy worker; End() makes another, and the worker still stops.
TEST_F(Shutdown, EndsWhenAHostThreadTakesAQuit)
{
	Poco::Event release;
	ScriptedWorker busy([&](Poco::Notification*) { return release.tryWait(kShortWait.count()) || true; });
	Hub().AddQueueWorker(busy);
	Hub().PostQueueNotification(new CountingNotification);
	ASSERT_TRUE(busy.WaitForHandlerCalls(1)) << "the worker did not take its notification";
	QueueTaker host;
	ASSERT_TRUE(WaitUntilQueueHasWaiter()) << "the host thread did not wait on the queue";

	Poco::Event ended;
	std::thread controller([&] {
		End();
		ended.set();
	});
	EXPECT_TRUE(host.WaitForReturn()) << "End() did not reach the host thread";
	EXPECT_TRUE(host.GotOne() && !host.GotCounting()) << "the host thread did not get one of End()'s quits";
	release.set();
	EXPECT_TRUE(ended.tryWait(kShortWait.count())) << "End() did not return";
	controller.join();
	EXPECT_EQ(busy.PostRuns(), 1);
}

#ifdef __linux__
namespace
{
	// The pool threads that ran the test's workers, each named by the id
	// that its worker's PreRun() reports. The test watches these and no
	// other thread: the sanitizers', the test framework's and the system's
	// threads come and go as they will.
	class WorkerThreads
	{
	public:
		ScriptedWorker::PreRunHook Reporter()
		{
			return [this] {
				const std::lock_guard<std::mutex> lock(m_Mutex);
				m_Ids.push_back(static_cast<long>(::syscall(SYS_gettid)));
				m_Reported.notify_all();
				return true;
			};
		}

		bool WaitForReports(std::size_t count)
		{
			std::unique_lock<std::mutex> lock(m_Mutex);
			return m_Reported.wait_for(lock, kShortWait, [this, count] { return m_Ids.size() >= count; });
		}

		std::set<long> Distinct()
		{
			const std::lock_guard<std::mutex> lock(m_Mutex);
			return std::set<long>(m_Ids.begin(), m_Ids.end());
		}

		// A joined thread leaves /proc a moment after its join has returned:
		// polls, bounded, until no reported thread is left. Gives the ids of
		// those still there.
		std::string StillRunning()
		{
			const std::set<long> ids = Distinct();
			const auto deadline = std::chrono::steady_clock::now() + kShortWait;
			for (;;)
			{
				std::string running;
				for (long id: ids)
				{
					if (::access(("/proc/self/task/" + std::to_string(id)).c_str(), F_OK) == 0)
						running += (running.empty() ? "" : " ") + std::to_string(id);
				}
				if (running.empty() || std::chrono::steady_clock::now() >= deadline)
					return running;
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
		}

	private:
		std::mutex m_Mutex;
		std::condition_variable m_Reported;
		std::vector<long> m_Ids;
	};
}

// After End() no thread of the library is left: the pool's idle threads go
// too, and it starts new ones for the workers added afterwards. The fixture's
// End() has left the pool without threads, so each worker runs on a thread
// that the pool starts for it, and these are all of the pool's threads.
TEST_F(Shutdown, LeavesNoThreadOfTheLibrary)
{
	WorkerThreads threads;
	std::deque<ScriptedWorker> workers;
	for (int w = 0; w < 3; ++w)
	{
		workers.emplace_back(ScriptedWorker::Handler(), threads.Reporter());
		Hub().AddQueueWorker(workers.back());
	}
	EXPECT_TRUE(threads.WaitForReports(3)) << "the pool did not start three workers";
	EXPECT_EQ(threads.Distinct().size(), 3u) << "three workers waiting at once on fewer threads";
	End();
	EXPECT_EQ(threads.StillRunning(), "") << "pool threads left after End()";

	workers.emplace_back(ScriptedWorker::Handler(), threads.Reporter());
	Hub().AddQueueWorker(workers.back());
	EXPECT_TRUE(threads.WaitForReports(4)) << "no thread for a worker added after End()";
	End();
	EXPECT_EQ(threads.StillRunning(), "") << "pool threads left after the second End()";
}

// A host thread blocked on the queue behind the only worker gets no quit:
// End()'s wake-up frees it, with nothing.
TEST_F(Shutdown, WakesAHostThreadThatNoQuitReaches)
{
	ScriptedWorker idle;
	Hub().AddQueueWorker(idle);
	ASSERT_TRUE(WaitUntilQueueHasWaiter()) << "the worker did not wait on the queue";
	QueueTaker host;
	ASSERT_TRUE(host.WaitUntilAsleep()) << "the host thread did not wait on the queue";

	End();
	EXPECT_TRUE(host.WaitForReturn()) << "End() left a host thread blocked on the queue";
	EXPECT_EQ(idle.PostRuns(), 1);
}
#endif

// Outside the contract: a worker started from a handler while End() stops
// the workers would be stopped at once. It fails with a reason, and End() ends.
TEST_F(Shutdown, AddQueueWorkerFromAHandlerWhileEndStopsTheWorkersThrows)
{
	LineCapture lines;
	ScriptedWorker late;
	std::string reason;
	ScriptedWorker adder([&](Poco::Notification*) {
		if (!lines.WaitFor(DispatchLines::kEndWait, 1, kShortWait))
			return true;
		try
		{
			Hub().AddQueueWorker(late);
		}
		catch (const Poco::IllegalStateException& e)
		{
			reason = e.message();
		}
		return true;
	});
	Hub().AddQueueWorker(adder);
	Hub().PostQueueNotification(new CountingNotification);
	ASSERT_TRUE(adder.WaitForHandlerCalls(1)) << "the worker did not take its notification";

	End();
	EXPECT_NE(reason.find("End()"), std::string::npos) << "no Poco::IllegalStateException saying why";
	EXPECT_EQ(late.PostRuns(), 0);
	EXPECT_EQ(adder.PostRuns(), 1);
}

namespace
{
	// Posts a notification of its own when it is released.
	class PostingNotification: public CountingNotification
	{
	protected:
		~PostingNotification()
		{
			C_NotificationCenter::GetInstance().PostQueueNotification(new CountingNotification(1));
		}
	};
}

// What the destructors post while End() discards stays queued, for the next
// End(); the discard ends, having taken what its size line reported.
TEST_F(Shutdown, DiscardOfNotificationsThatPostWhenReleasedEnds)
{
	LineCapture lines;
	for (int i = 0; i < 3; ++i)
		Hub().PostQueueNotification(new PostingNotification);
	End();
	EXPECT_EQ(lines.ItemsStartingWith(DispatchLines::kEndSize).back(),
		DispatchLines::kEndSize + std::to_string(3 + WorkersBefore()));
	EXPECT_EQ(Destroyed(), 3);
	EXPECT_EQ(Hub().GetNotificationQueue().size(), 3);

	End();
	EXPECT_EQ(Destroyed(), 6);
	EXPECT_TRUE(Hub().GetNotificationQueue().empty());
}
