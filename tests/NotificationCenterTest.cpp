//
// NotificationCenterTest.cpp
//
// The hub: one instance, its shutdown and the lines it writes, the pool's
// limit, the observer hub, and every notification handled once or discarded.
//

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "LineCapture.h"
#include "ScriptedWorker.h"

#include <C_NotificationCenter.h>

#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/NObserver.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
	// Runs the one process-wide hub through posting, worker start-up and End(), and judges the
	// outcome from three sources: the captured lines, the workers' call counts and the number of
	// notifications destroyed. The workers are locals that pool threads run, so a test that adds
	// some calls End() before they go out of scope. End() leaves the hub's worker count as it was,
	// and the exact numbers expected here hold only if that count and Destroyed() start at zero in
	// each test.
	C_NotificationCenter& hub()
	{
		return C_NotificationCenter::GetInstance();
	}

	// The items of every line End() wrote, in order.
	std::vector<std::string> endLines(const LineCapture& lines)
	{
		return lines.ItemsStartingWith("C_NotificationCenter::End");
	}
}

TEST(NotificationCenter, GetInstanceFromManyThreadsAtOnceGivesOneInstance)
{
	std::promise<void> go;
	// A starting gate: the tasks block on this future until the promise is set, so that their
	// first calls to GetInstance() fall as close together as possible.
	std::shared_future<void> started = go.get_future().share();
	std::vector<std::future<C_NotificationCenter*>> results;
	for (int i = 0; i < 16; ++i)
	{
		// The async policy forces a thread per task; a deferred task would run only inside get(),
		// one after another on the test's thread. Each lambda holds its own copy of the shared
		// future.
		results.push_back(std::async(std::launch::async, [started] {
			started.wait();
			return &C_NotificationCenter::GetInstance();
		}));
	}
	go.set_value();

	C_NotificationCenter* const pFirst = results[0].get();
	for (std::size_t i = 1; i < results.size(); ++i)
		EXPECT_EQ(results[i].get(), pFirst);
	EXPECT_EQ(&hub(), pFirst);
}

namespace
{
	class EndWithoutWorkers: public testing::TestWithParam<int>
	{
	};
}

TEST_P(EndWithoutWorkers, DiscardsAndCountsWhatWasPosted)
{
	LineCapture lines;
	const int posted = GetParam();
	for (int i = 0; i < posted; ++i)
		hub().PostQueueNotification(new CountingNotification);

	hub().End();

	// Without workers no quit is posted, so the size line counts the notifications alone. It is
	// written only when something was left: posting 0 gives three lines, posting 3 gives four.
	std::vector<std::string> expected = {DispatchLines::kEndStart + "0", DispatchLines::kEndWait};
	if (posted > 0)
		expected.push_back(DispatchLines::kEndSize + std::to_string(posted));
	expected.push_back(DispatchLines::kEndDone);
	EXPECT_EQ(endLines(lines), expected);
	for (const CapturedLine& line: lines.Lines())
		EXPECT_EQ(line.tag, DispatchLines::kTag);
	EXPECT_EQ(CountingNotification::Destroyed(), posted);
	EXPECT_TRUE(hub().GetNotificationQueue().empty());
}

INSTANTIATE_TEST_SUITE_P(Posted, EndWithoutWorkers, testing::Values(0, 3, 1000));

TEST(NotificationCenter, EndStopsIdleWorkersAndDiscardsTheQuitsNobodyTook)
{
	LineCapture lines;
	ScriptedWorker workers[3];
	for (ScriptedWorker& worker: workers)
		hub().AddQueueWorker(worker);

	hub().End();

	for (ScriptedWorker& worker: workers)
		EXPECT_EQ(worker.PostRuns(), 1);
	// An idle worker stops in one of two ways, by taking a quit or by waking up with null, and
	// each way writes its own line. How the three split depends on timing; only the sum is fixed.
	const int quits = lines.Count(DispatchLines::kQuit);
	EXPECT_EQ(quits + lines.Count(DispatchLines::kNullWakeUp), 3);
	const std::vector<std::string> ended = endLines(lines);
	ASSERT_FALSE(ended.empty());
	EXPECT_EQ(ended.front(), DispatchLines::kEndStart + "3");
	EXPECT_EQ(ended.back(), DispatchLines::kEndDone);
	// A worker woken with null leaves its quit in the queue. With 2 quits taken, the size line
	// must report 1; with all 3 taken, there must be no size line.
	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(3 - quits)), quits < 3 ? 1 : 0);
}

TEST(NotificationCenter, EndOvertakesPendingNotificationsOfABusyWorker)
{
	LineCapture lines;
	Poco::Event release;
	// Holds the worker inside its first notification, so the other five are still pending when
	// End() starts.
	ScriptedWorker worker([&release](Poco::Notification*) {
		release.wait();
		return true;
	});
	hub().AddQueueWorker(worker);
	for (int i = 0; i < 6; ++i)
		hub().PostQueueNotification(new CountingNotification);
	ASSERT_TRUE(worker.WaitForHandlerCalls(1));

	// Let the handler finish only once End() has put its quit in front.
	std::thread releaser([&] {
		lines.WaitFor(DispatchLines::kEndWait);
		release.set();
	});
	// Blocks until the worker has stopped, which is why the release has to come from another
	// thread.
	hub().End();
	releaser.join();

	EXPECT_EQ(worker.Handled(), 1);
	EXPECT_EQ(lines.Count(DispatchLines::kQuit), 1);
	// Six posted less the one in the handler leaves five; the quit is not among them because the
	// worker took it.
	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + "5"), 1);
	EXPECT_EQ(CountingNotification::Destroyed(), 6);
}

TEST(NotificationCenter, WorkerThatStoppedOnItsOwnLeavesItsQuitToBeDiscarded)
{
	LineCapture lines;
	// Returning false ends the worker after this one notification.
	ScriptedWorker worker([](Poco::Notification*) { return false; });
	hub().AddQueueWorker(worker);
	hub().PostQueueNotification(new CountingNotification);
	// PostRun() must have happened before End() is called, or the worker could still take the quit
	// that is expected to be left over.
	ASSERT_TRUE(worker.WaitForPostRun());

	hub().End();

	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + "1"), 1);
	EXPECT_EQ(lines.Count(DispatchLines::kQuit), 0);
}

TEST(NotificationCenter, SecondEndPostsAsManyQuitsAgainAndDiscardsThem)
{
	ScriptedWorker workers[2];
	for (ScriptedWorker& worker: workers)
		hub().AddQueueWorker(worker);
	hub().End();

	// Capturing starts after the first End(), so only the second one's lines are compared.
	LineCapture lines;
	hub().End();

	const std::vector<std::string> expected = {
		DispatchLines::kEndStart + "2", DispatchLines::kEndWait, DispatchLines::kEndSize + "2", DispatchLines::kEndDone};
	EXPECT_EQ(endLines(lines), expected);
}

// Outside the contract, but it must not hang: End() called from a handler
// waits for the other workers, never for its own thread, which goes on.
TEST(NotificationCenter, EndFromAHandlerStopsTheOtherWorkersButNotItself)
{
	LineCapture lines;
	Poco::Event otherStarted(false);  // manual reset: they stay set
	Poco::Event ended(false);
	ScriptedWorker other;
	ScriptedWorker caller([&](Poco::Notification*) {
		// Later notifications find the event still set and return at once, so End() is called from
		// the handler only the first time.
		if (ended.tryWait(0))
			return true;
		if (otherStarted.tryWait(10000))
			hub().End();
		ended.set();
		return true;
	});
	hub().AddQueueWorker(caller);
	hub().PostQueueNotification(new CountingNotification);
	// The caller must hold the notification before the other worker is added, since either of them
	// could take it from the queue.
	ASSERT_TRUE(caller.WaitForHandlerCalls(1));
	hub().AddQueueWorker(other);
	otherStarted.set();

	ASSERT_TRUE(ended.tryWait(10000)) << "End() called from a handler did not return";
	EXPECT_EQ(other.PostRuns(), 1);
	EXPECT_EQ(caller.PostRuns(), 0);
	EXPECT_EQ(endLines(lines).back(), DispatchLines::kEndDone);

	hub().PostQueueNotification(new CountingNotification);
	EXPECT_TRUE(caller.WaitForHandlerCalls(2)) << "the calling worker stopped";
	// Called from the test's thread this time, so it does wait for the calling worker.
	hub().End();
	EXPECT_EQ(caller.PostRuns(), 1);
}

TEST(NotificationCenter, SeventeenthWorkerFailsWithThePoolsExceptionAndIsNotCounted)
{
	std::deque<ScriptedWorker> workers(17);
	for (int i = 0; i < 16; ++i)
		hub().AddQueueWorker(workers[i]);

	EXPECT_THROW(hub().AddQueueWorker(workers[16]), Poco::NoThreadAvailableException);

	LineCapture lines;
	hub().End();
	// Counting the failed worker would make this 17.
	EXPECT_EQ(lines.Count(DispatchLines::kEndStart + "16"), 1);
	EXPECT_EQ(workers[16].PostRuns(), 0);
}

TEST(NotificationCenter, PostingNullPassesOnTheQueuesException)
{
	EXPECT_THROW(hub().PostQueueNotification(nullptr), Poco::NullPointerException);
}

namespace
{
	class Observer
	{
	public:
		void On(const Poco::AutoPtr<CountingNotification>& pNotification)
		{
			m_iSeen = pNotification->Id();
			m_Thread = std::this_thread::get_id();
		}

		int m_iSeen = 0;
		std::thread::id m_Thread;
	};
}

TEST(NotificationCenter, ObserverHubDeliversOnThePostingThread)
{
	Poco::NotificationCenter& observers = hub().GetNotificationCenter();
	EXPECT_EQ(&observers, &hub().GetNotificationCenter());
	Observer observer;
	Poco::NObserver<Observer, CountingNotification> observation(observer, &Observer::On);
	observers.addObserver(observation);

	// The hub takes over the reference passed in and drops it after the dispatch, hence the one
	// destroyed below.
	observers.postNotification(new CountingNotification(7));

	EXPECT_EQ(observer.m_iSeen, 7);
	EXPECT_EQ(observer.m_Thread, std::this_thread::get_id());
	EXPECT_EQ(CountingNotification::Destroyed(), 1);
	// The hub outlives this test, so the local observer must be unregistered before it goes.
	observers.removeObserver(observation);
}

namespace
{
	class ThrowingObserver
	{
	public:
		void On(const Poco::AutoPtr<CountingNotification>&)
		{
			throw std::runtime_error("observer failed");
		}
	};
}

// The observer hub is POCO's, unchanged: an observer that throws stops the
// dispatch and its exception reaches the poster.
TEST(NotificationCenter, ThrowingObserverStopsTheDispatchAndReachesThePoster)
{
	Poco::NotificationCenter& observers = hub().GetNotificationCenter();
	ThrowingObserver thrower;
	Observer later;
	Poco::NObserver<ThrowingObserver, CountingNotification> first(thrower, &ThrowingObserver::On);
	Poco::NObserver<Observer, CountingNotification> second(later, &Observer::On);
	// Observers are called in the order they were added. The thrower has to come first, or the
	// other one would already have seen id 1.
	observers.addObserver(first);
	observers.addObserver(second);

	EXPECT_THROW(observers.postNotification(new CountingNotification(1)), std::runtime_error);

	EXPECT_EQ(later.m_iSeen, 0);
	EXPECT_EQ(CountingNotification::Destroyed(), 1);
	observers.removeObserver(second);
	observers.removeObserver(first);
}

TEST(NotificationCenter, ManyProducersAndSixteenWorkersHandleEachNotificationAtMostOnce)
{
	const int kProducers = 4;
	const int kPerProducer = 20000;
	const int kPosted = kProducers * kPerProducer;
	// The trailing parentheses zero the counters.
	std::unique_ptr<std::atomic<int>[]> handledById(new std::atomic<int>[kPosted]());

	// A deque does not move its elements when it grows at the end, so workers already running keep
	// their addresses.
	std::deque<ScriptedWorker> workers;
	for (int w = 0; w < 16; ++w)
	{
		workers.emplace_back([&handledById](Poco::Notification* pNotification) {
			// The cast relies on the handlers being given nothing but CountingNotification
			// objects.
			++handledById[static_cast<CountingNotification*>(pNotification)->Id()];
			return true;
		});
		hub().AddQueueWorker(workers.back());
	}
	std::vector<std::thread> producers;
	for (int p = 0; p < kProducers; ++p)
	{
		producers.emplace_back([p] {
			for (int i = 0; i < kPerProducer; ++i)
				hub().PostQueueNotification(new CountingNotification(p * kPerProducer + i));
		});
	}
	for (std::thread& producer: producers)
		producer.join();

	LineCapture lines;
	// Once this returns the workers have stopped, so the counts read below no longer change.
	// Handled may be less than posted, as End() overtakes what is pending.
	hub().End();

	int handled = 0;
	for (int id = 0; id < kPosted; ++id)
	{
		// Stops at the first duplicate instead of reporting up to 80000 of them.
		ASSERT_LE(handledById[id].load(), 1) << "notification " << id;
		handled += handledById[id].load();
	}
	int workerCalls = 0;
	for (const ScriptedWorker& worker: workers)
		workerCalls += worker.Handled();
	EXPECT_EQ(workerCalls, handled);
	EXPECT_EQ(CountingNotification::Destroyed(), kPosted);

	// What End() discarded is what no worker handled, plus the quits left over.
	const int quitsLeft = 16 - lines.Count(DispatchLines::kQuit) - lines.Count(DispatchLines::kNullWakeUp);
	const int discarded = kPosted - handled;
	if (discarded + quitsLeft > 0)
	{
		EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(discarded + quitsLeft)), 1);
	}
}
