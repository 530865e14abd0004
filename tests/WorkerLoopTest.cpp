//
// WorkerLoopTest.cpp
//
// The worker loop: its four ways to stop, the line each writes, its hooks,
// and the release of every notification it takes.
//

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "HubTest.h"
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
	class WorkerLoop: public HubTest
	{
	};

	// Waits until a worker is blocked in the queue's wait, so that a wake-up
	// reaches it. The queue tells; polling is bounded.
	bool waitUntilQueueHasWaiter()
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (!C_NotificationCenter::GetInstance().GetNotificationQueue().hasIdleThreads())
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

TEST_F(WorkerLoop, FailedPreRunStopsBeforeTakingAnyNotificationButRunsPostRun)
{
	LineCapture lines;
	Hub().PostQueueNotification(new CountingNotification);
	ScriptedWorker worker(ScriptedWorker::Handler(), [] { return false; });

	Hub().AddQueueWorker(worker);
	ASSERT_TRUE(worker.WaitForPostRun()) << "the worker whose PreRun() failed did not run PostRun()";

	expectOneLine(lines, DispatchLines::kPreRunFailed, true);
	EXPECT_EQ(worker.Handled(), 0);
	EXPECT_EQ(worker.PostRuns(), 1);
	EXPECT_EQ(Hub().GetNotificationQueue().size(), 1);

	End();
	EXPECT_EQ(Destroyed(), 1);
}

TEST_F(WorkerLoop, HandlerReturningFalseStopsAfterReleasingThatNotification)
{
	LineCapture lines;
	for (int id = 1; id <= 5; ++id)
		Hub().PostQueueNotification(new CountingNotification(id));
	ScriptedWorker worker([](Poco::Notification* pNotification) { return static_cast<CountingNotification*>(pNotification)->Id() != 3; });

	Hub().AddQueueWorker(worker);
	ASSERT_TRUE(worker.WaitForPostRun()) << "the worker did not stop on the third notification";

	expectOneLine(lines, DispatchLines::kForceStop, true);
	EXPECT_EQ(worker.Handled(), 3);
	EXPECT_EQ(Destroyed(), 3);
	EXPECT_EQ(Hub().GetNotificationQueue().size(), 2);

	// The two left over and the quit that no worker took are discarded.
	End();
	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(3 + WorkersBefore())), 1);
	EXPECT_EQ(Destroyed(), 5);
}

TEST_F(WorkerLoop, WakeUpOfTheQueueStopsAWaitingWorkerWithTheNullLine)
{
	LineCapture lines;
	ScriptedWorker worker;
	Hub().AddQueueWorker(worker);
	ASSERT_TRUE(waitUntilQueueHasWaiter()) << "the worker did not wait on the queue within 10 s";

	Hub().GetNotificationQueue().wakeUpAll();
	ASSERT_TRUE(worker.WaitForPostRun()) << "the woken worker did not stop";

	expectOneLine(lines, DispatchLines::kNullWakeUp, true);
	EXPECT_EQ(worker.Handled(), 0);
	End();
}

TEST_F(WorkerLoop, QuitNotificationStopsTheWorkerAndNeverReachesTheHandler)
{
	LineCapture lines;
	ScriptedWorker worker;
	Hub().AddQueueWorker(worker);

	End();

	expectOneLine(lines, DispatchLines::kQuit, false);
	EXPECT_EQ(worker.Handled(), 0);
	EXPECT_EQ(worker.PostRuns(), 1);
}

TEST_F(WorkerLoop, HandlerKeepingItsOwnReferenceKeepsTheNotificationAlive)
{
	Poco::Notification* pKept = nullptr;
	ScriptedWorker worker([&pKept](Poco::Notification* pNotification) {
		pNotification->duplicate();
		pKept = pNotification;
		return false;
	});
	Hub().PostQueueNotification(new CountingNotification);
	Hub().AddQueueWorker(worker);
	ASSERT_TRUE(worker.WaitForPostRun()) << "the worker did not stop after its handler returned false";

	EXPECT_EQ(Destroyed(), 0);
	pKept->release();
	EXPECT_EQ(Destroyed(), 1);
	End();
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

	class WorkerLoopExceptions: public HubTest, public testing::WithParamInterface<Thrower>
	{
	protected:
		// After one notification went through a failed run: the pool thread
		// came back and runs the next worker, which handles the next one.
		void expectPoolThreadRunsANewWorker()
		{
			ScriptedWorker next;
			Hub().AddQueueWorker(next);
			Hub().PostQueueNotification(new CountingNotification);
			ASSERT_TRUE(next.WaitForHandlerCalls(1)) << "no pool thread ran the next worker";
			End();
			EXPECT_EQ(next.Handled(), 1);
			EXPECT_EQ(Destroyed(), 2);
		}
	};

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
	Hub().PostQueueNotification(new CountingNotification);
	Hub().AddQueueWorker(failing);
	ASSERT_TRUE(failing.WaitForHandlerCalls(1)) << "the worker did not take its notification";

	End();
	EXPECT_EQ(failing.Handled(), 1);
	EXPECT_EQ(failing.PostRuns(), 0);
	EXPECT_EQ(Destroyed(), 1);
	EXPECT_EQ(lines.Count(DispatchLines::kQuit) + lines.Count(DispatchLines::kForceStop) + lines.Count(DispatchLines::kNullWakeUp), 0);

	expectPoolThreadRunsANewWorker();
}

TEST_P(WorkerLoopExceptions, PreRunExceptionEndsTheRunWithNothingTakenAndNoPostRun)
{
	ScriptedWorker failing(ScriptedWorker::Handler(), []() -> bool {
		GetParam().raise();
		return true;
	});
	Hub().PostQueueNotification(new CountingNotification);
	Hub().AddQueueWorker(failing);

	End();
	EXPECT_EQ(failing.Handled(), 0);
	EXPECT_EQ(failing.PostRuns(), 0);
	EXPECT_EQ(Destroyed(), 1);
}

TEST_P(WorkerLoopExceptions, PostRunExceptionLeavesThePoolThreadReusable)
{
	ScriptedWorker failing([](Poco::Notification*) { return false; },
		ScriptedWorker::PreRunHook(),
		[] { GetParam().raise(); });
	Hub().PostQueueNotification(new CountingNotification);
	Hub().AddQueueWorker(failing);
	ASSERT_TRUE(failing.WaitForPostRun()) << "the worker did not reach PostRun()";
	End();
	EXPECT_EQ(failing.Handled(), 1);
	EXPECT_EQ(Destroyed(), 1);

	expectPoolThreadRunsANewWorker();
}

INSTANTIATE_TEST_SUITE_P(Throwers, WorkerLoopExceptions, testing::ValuesIn(kThrowers),
	[](const testing::TestParamInfo<Thrower>& info) { return std::string(info.param.pName); });

// A host class that happens to bear the name of the library's own quit. The
// two live in different binaries, as a host's and the library's do.
class C_QuitNotification: public Poco::Notification
{
};

TEST_F(WorkerLoop, HostClassNamedLikeTheQuitIsAnOrdinaryNotification)
{
	ScriptedWorker worker;
	Hub().AddQueueWorker(worker);
	Hub().PostQueueNotification(new C_QuitNotification);
	EXPECT_TRUE(worker.WaitForHandlerCalls(1)) << "the host's notification was taken for a quit";
	Hub().PostQueueNotification(new CountingNotification);
	EXPECT_TRUE(worker.WaitForHandlerCalls(2)) << "the worker stopped";
	End();
	EXPECT_EQ(worker.PostRuns(), 1);
}
