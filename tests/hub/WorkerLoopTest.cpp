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
#include "QueueWaiter.h"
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

namespace
{
	// What stops the worker of a stop-path case.
	enum class StopBy
	{
		// The worker itself: PreRun() or the handler.
		ItsOwnRun,
		// The queue's wakeUpAll() while the worker waits.
		WakeUp,
		// End()'s quit.
		End
	};

	struct StopPath
	{
		const char* pName;
		// CountingNotifications posted before the worker starts, ids 1 on.
		int posted;
		bool bPreRunFails;
		// The handler returns false for this id (0: for none).
		int stopAtId;
		StopBy stopBy;
		// The one line the stop writes, under the null tag or the hub's.
		const std::string* pLine;
		bool bNullTag;
		// Handler calls before the worker stopped.
		int handled;
	};

	void PrintTo(const StopPath& path, std::ostream* pOut)
	{
		*pOut << path.pName;
	}

	class WorkerLoopStop: public HubTest, public testing::WithParamInterface<StopPath>
	{
	};

	const StopPath kStopPaths[] = {
		{"FailedPreRunStopsBeforeTakingAnyNotificationButRunsPostRun", 1, true, 0, StopBy::ItsOwnRun, &DispatchLines::kPreRunFailed, true, 0},
		{"HandlerReturningFalseStopsAfterReleasingThatNotification", 5, false, 3, StopBy::ItsOwnRun, &DispatchLines::kForceStop, true, 3},
		{"WakeUpOfTheQueueStopsAWaitingWorkerWithTheNullLine", 0, false, 0, StopBy::WakeUp, &DispatchLines::kNullWakeUp, true, 0},
		{"QuitNotificationStopsTheWorkerAndNeverReachesTheHandler", 0, false, 0, StopBy::End, &DispatchLines::kQuit, false, 0},
	};
}

TEST_P(WorkerLoopStop, WritesItsOneLineRunsPostRunAndLeavesTheRestQueued)
{
	const StopPath& path = GetParam();
	LineCapture lines;
	for (int id = 1; id <= path.posted; ++id)
		Hub().PostQueueNotification(new CountingNotification(id));
	// Any other notification that reaches the handler (a quit, by a fault)
	// is counted and accepted.
	ScriptedWorker worker(
		[&path](Poco::Notification* pNotification) {
			const CountingNotification* pCounting = dynamic_cast<CountingNotification*>(pNotification);
			return !pCounting || pCounting->Id() != path.stopAtId;
		},
		[&path] { return !path.bPreRunFails; });

	Hub().AddQueueWorker(worker);
	switch (path.stopBy)
	{
	case StopBy::ItsOwnRun:
		ASSERT_TRUE(worker.WaitForPostRun()) << "the worker did not stop by itself";
		break;
	case StopBy::WakeUp:
		ASSERT_TRUE(WaitUntilQueueHasWaiter()) << "the worker did not wait on the queue in time";
		Hub().GetNotificationQueue().wakeUpAll();
		ASSERT_TRUE(worker.WaitForPostRun()) << "the woken worker did not stop";
		break;
	case StopBy::End:
		End();
		break;
	}

	expectOneLine(lines, *path.pLine, path.bNullTag);
	EXPECT_EQ(worker.Handled(), path.handled);
	EXPECT_EQ(worker.PostRuns(), 1);
	// What it took, it released; what it did not take waits in the queue.
	EXPECT_EQ(Destroyed(), path.handled);
	const int left = path.stopBy == StopBy::End ? 0 : path.posted - path.handled;
	EXPECT_EQ(Hub().GetNotificationQueue().size(), left);

	// End() discards what is left, with the quit of a worker that stopped
	// before End() and those of earlier tests' workers.
	if (path.stopBy != StopBy::End)
		End();
	const int discarded = left + WorkersBefore() + (path.stopBy == StopBy::End ? 0 : 1);
	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(discarded)), discarded > 0 ? 1 : 0);
	EXPECT_EQ(Destroyed(), path.posted);
}

INSTANTIATE_TEST_SUITE_P(StopPaths, WorkerLoopStop, testing::ValuesIn(kStopPaths),
	[](const testing::TestParamInfo<StopPath>& info) { return std::string(info.param.pName); });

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
