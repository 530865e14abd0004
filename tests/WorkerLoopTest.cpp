//
// WorkerLoopTest.cpp
//
// The worker loop: its four ways to stop, the line each writes, its hooks,
// and the release of every notification it takes.
//

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "LineCapture.h"
#include "ScriptedWorker.h"

#include <C_NotificationCenter.h>

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
	C_NotificationCenter& hub()
	{
		return C_NotificationCenter::GetInstance();
	}

	// Waits until a worker is blocked in the queue's wait, so that a wake-up
	// reaches it. The queue tells; polling is bounded.
	bool waitUntilQueueHasWaiter()
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!hub().GetNotificationQueue().hasIdleThreads())
		{
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}

	void expectOneLine(const LineCapture& lines, const std::string& items, bool bNullTag)
	{
		int found = 0;
		for (const CapturedLine& line: lines.Lines())
		{
			if (line.items != items)
				continue;
			++found;
			EXPECT_EQ(line.bNullTag, bNullTag) << items;
			if (!bNullTag)
			{
				EXPECT_EQ(line.tag, DispatchLines::kTag);
			}
		}
		EXPECT_EQ(found, 1) << items;
	}
}

TEST(WorkerLoop, FailedPreRunStopsBeforeTakingAnyNotificationButRunsPostRun)
{
	LineCapture lines;
	hub().PostQueueNotification(new CountingNotification);
	ScriptedWorker worker(ScriptedWorker::Handler(), [] { return false; });

	hub().AddQueueWorker(worker);
	ASSERT_TRUE(worker.WaitForPostRun());

	expectOneLine(lines, DispatchLines::kPreRunFailed, true);
	EXPECT_EQ(worker.Handled(), 0);
	EXPECT_EQ(worker.PostRuns(), 1);
	EXPECT_EQ(hub().GetNotificationQueue().size(), 1);

	hub().End();
	EXPECT_EQ(CountingNotification::Destroyed(), 1);
}

TEST(WorkerLoop, HandlerReturningFalseStopsAfterReleasingThatNotification)
{
	LineCapture lines;
	for (int id = 1; id <= 5; ++id)
		hub().PostQueueNotification(new CountingNotification(id));
	ScriptedWorker worker([](Poco::Notification* pNotification) { return static_cast<CountingNotification*>(pNotification)->Id() != 3; });

	hub().AddQueueWorker(worker);
	ASSERT_TRUE(worker.WaitForPostRun());

	expectOneLine(lines, DispatchLines::kForceStop, true);
	EXPECT_EQ(worker.Handled(), 3);
	EXPECT_EQ(CountingNotification::Destroyed(), 3);
	EXPECT_EQ(hub().GetNotificationQueue().size(), 2);

	// The two left over and the quit that no worker took are discarded.
	hub().End();
	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + "3"), 1);
	EXPECT_EQ(CountingNotification::Destroyed(), 5);
}

TEST(WorkerLoop, WakeUpOfTheQueueStopsAWaitingWorkerWithTheNullLine)
{
	LineCapture lines;
	ScriptedWorker worker;
	hub().AddQueueWorker(worker);
	ASSERT_TRUE(waitUntilQueueHasWaiter());

	hub().GetNotificationQueue().wakeUpAll();
	ASSERT_TRUE(worker.WaitForPostRun());

	expectOneLine(lines, DispatchLines::kNullWakeUp, true);
	EXPECT_EQ(worker.Handled(), 0);
	hub().End();
}

TEST(WorkerLoop, QuitNotificationStopsTheWorkerAndNeverReachesTheHandler)
{
	LineCapture lines;
	ScriptedWorker worker;
	hub().AddQueueWorker(worker);

	hub().End();

	expectOneLine(lines, DispatchLines::kQuit, false);
	EXPECT_EQ(worker.Handled(), 0);
	EXPECT_EQ(worker.PostRuns(), 1);
}

TEST(WorkerLoop, HandlerKeepingItsOwnReferenceKeepsTheNotificationAlive)
{
	Poco::Notification* pKept = nullptr;
	ScriptedWorker worker([&pKept](Poco::Notification* pNotification) {
		pNotification->duplicate();
		pKept = pNotification;
		return false;
	});
	hub().PostQueueNotification(new CountingNotification);
	hub().AddQueueWorker(worker);
	ASSERT_TRUE(worker.WaitForPostRun());

	EXPECT_EQ(CountingNotification::Destroyed(), 0);
	pKept->release();
	EXPECT_EQ(CountingNotification::Destroyed(), 1);
	hub().End();
}

namespace
{
	struct Thrower
	{
		const char* pName;
		std::function<void()> raise;
	};

	void PrintTo(const Thrower& thrower, std::ostream* pOut)
	{
		*pOut << thrower.pName;
	}

	class WorkerLoopExceptions: public testing::TestWithParam<Thrower>
	{
	};

	// After one notification went through a failed run: the pool thread came
	// back and runs the next worker, which handles the next notification.
	void expectPoolThreadRunsANewWorker()
	{
		ScriptedWorker next;
		hub().AddQueueWorker(next);
		hub().PostQueueNotification(new CountingNotification);
		ASSERT_TRUE(next.WaitForHandlerCalls(1));
		hub().End();
		EXPECT_EQ(next.Handled(), 1);
		EXPECT_EQ(CountingNotification::Destroyed(), 2);
	}

	const Thrower kThrowers[] = {
		{"StdException", [] { throw std::runtime_error("handler failed"); }},
		{"PocoException", [] { throw Poco::IOException("handler failed"); }},
		{"NonException", [] { throw 42; }},
	};
}

TEST_P(WorkerLoopExceptions, HandlerExceptionReleasesTheNotificationOnceAndFreesThePoolThread)
{
	LineCapture lines;
	ScriptedWorker failing([](Poco::Notification*) -> bool {
		GetParam().raise();
		return true;
	});
	hub().PostQueueNotification(new CountingNotification);
	hub().AddQueueWorker(failing);
	ASSERT_TRUE(failing.WaitForHandlerCalls(1));

	hub().End();
	EXPECT_EQ(failing.Handled(), 1);
	EXPECT_EQ(failing.PostRuns(), 0);
	EXPECT_EQ(CountingNotification::Destroyed(), 1);
	EXPECT_EQ(lines.Count(DispatchLines::kQuit) + lines.Count(DispatchLines::kForceStop) + lines.Count(DispatchLines::kNullWakeUp), 0);

	expectPoolThreadRunsANewWorker();
}

TEST_P(WorkerLoopExceptions, PreRunExceptionEndsTheRunWithNothingTakenAndNoPostRun)
{
	ScriptedWorker failing(ScriptedWorker::Handler(), []() -> bool {
		GetParam().raise();
		return true;
	});
	hub().PostQueueNotification(new CountingNotification);
	hub().AddQueueWorker(failing);

	hub().End();
	EXPECT_EQ(failing.Handled(), 0);
	EXPECT_EQ(failing.PostRuns(), 0);
	EXPECT_EQ(CountingNotification::Destroyed(), 1);
}

TEST_P(WorkerLoopExceptions, PostRunExceptionLeavesThePoolThreadReusable)
{
	ScriptedWorker failing([](Poco::Notification*) { return false; },
		ScriptedWorker::PreRunHook(),
		[] { GetParam().raise(); });
	hub().PostQueueNotification(new CountingNotification);
	hub().AddQueueWorker(failing);
	ASSERT_TRUE(failing.WaitForPostRun());
	hub().End();
	EXPECT_EQ(failing.Handled(), 1);
	EXPECT_EQ(CountingNotification::Destroyed(), 1);

	expectPoolThreadRunsANewWorker();
}

INSTANTIATE_TEST_SUITE_P(Throwers, WorkerLoopExceptions, testing::ValuesIn(kThrowers),
	[](const testing::TestParamInfo<Thrower>& info) { return std::string(info.param.pName); });
