//
// NotificationCenterTest.cpp
//
// The hub: one instance, its shutdown and the lines it writes, the pool's
// limit, the observer hub, and every notification handled once or discarded.
//

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "HandledTally.h"
#include "HubTest.h"
#include "LineCapture.h"
#include "Producers.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_NotificationCenter.h>

#include <Poco/AutoPtr.h>
#include <Poco/Event.h>
#include <Poco/Exception.h>
#include <Poco/NObserver.h>
#include <Poco/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
	class NotificationCenter: public HubTest
	{
	};

	// The items of every line End() wrote, in order.
	std::vector<std::string> endLines(const LineCapture& lines)
	{
		return lines.ItemsStartingWith("C_NotificationCenter::End");
	}
}

// No fixture: the instance must be built here, by the threads at once.
TEST(NotificationCenterInstance, GetInstanceFromManyThreadsAtOnceGivesOneInstance)
{
	const Watchdog watchdog("16 threads to call GetInstance() at once", kShortWait);
	std::promise<void> go;
	std::shared_future<void> started = go.get_future().share();
	std::vector<std::future<C_NotificationCenter*>> results;
	for (int i = 0; i < 16; ++i)
	{
		results.push_back(std::async(std::launch::async, [started] {
			started.wait();
			return &C_NotificationCenter::GetInstance();
		}));
	}
	go.set_value();

	C_NotificationCenter* const pFirst = results[0].get();
	for (std::size_t i = 1; i < results.size(); ++i)
		EXPECT_EQ(results[i].get(), pFirst);
	EXPECT_EQ(&C_NotificationCenter::GetInstance(), pFirst);
}

namespace
{
	class EndWithoutWorkers: public HubTest, public testing::WithParamInterface<int>
	{
	};
}

TEST_P(EndWithoutWorkers, DiscardsAndCountsWhatWasPosted)
{
	LineCapture lines;
	const int posted = GetParam();
	for (int i = 0; i < posted; ++i)
		Hub().PostQueueNotification(new CountingNotification);

	End();

	// Quits for workers of earlier tests, if any, are discarded too.
	const int discarded = posted + WorkersBefore();
	std::vector<std::string> expected = {EndStart(0), DispatchLines::kEndWait};
	if (discarded > 0)
		expected.push_back(DispatchLines::kEndSize + std::to_string(discarded));
	expected.push_back(DispatchLines::kEndDone);
	EXPECT_EQ(endLines(lines), expected);
	for (const CapturedLine& line: lines.Lines())
		EXPECT_EQ(line.tag, DispatchLines::kTag);
	EXPECT_EQ(Destroyed(), posted);
	EXPECT_TRUE(Hub().GetNotificationQueue().empty());
}

// A hundred thousand take End() well under a second to discard, and End()
// is bounded by 10 s: a discard that slept between notifications would not be.
INSTANTIATE_TEST_SUITE_P(Posted, EndWithoutWorkers, testing::Values(0, 3, 1000, 100000));

TEST_F(NotificationCenter, EndStopsIdleWorkersAndDiscardsTheQuitsNobodyTook)
{
	LineCapture lines;
	ScriptedWorker workers[3];
	for (ScriptedWorker& worker: workers)
		Hub().AddQueueWorker(worker);

	End();

	for (ScriptedWorker& worker: workers)
		EXPECT_EQ(worker.PostRuns(), 1);
	const int quits = lines.Count(DispatchLines::kQuit);
	EXPECT_EQ(quits + lines.Count(DispatchLines::kNullWakeUp), 3);
	const std::vector<std::string> ended = endLines(lines);
	ASSERT_FALSE(ended.empty());
	EXPECT_EQ(ended.front(), EndStart(3));
	EXPECT_EQ(ended.back(), DispatchLines::kEndDone);
	const int left = WorkersBefore() + 3 - quits;
	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(left)), left > 0 ? 1 : 0);
}

TEST_F(NotificationCenter, EndOvertakesPendingNotificationsOfABusyWorker)
{
	LineCapture lines;
	Poco::Event release(false); // manual reset: a handler entered after it passes at once
	std::atomic<bool> releasedInTime(true);
	ScriptedWorker worker([&](Poco::Notification*) {
		if (!release.tryWait(10000))
			releasedInTime = false;
		return true;
	});
	Hub().AddQueueWorker(worker);
	for (int i = 0; i < 6; ++i)
		Hub().PostQueueNotification(new CountingNotification);
	ASSERT_TRUE(worker.WaitForHandlerCalls(1)) << "the worker did not take the first notification";

	// Let the handler finish only once End() has put its quit in front.
	bool endWaited = false;
	std::thread releaser([&] {
		endWaited = lines.WaitFor(DispatchLines::kEndWait, 1, kShortWait);
		release.set();
	});
	End();
	releaser.join();

	EXPECT_TRUE(endWaited) << "End() wrote no line that it waits for the workers";
	EXPECT_TRUE(releasedInTime) << "the busy handler was not released within 10 s";
	EXPECT_EQ(worker.Handled(), 1);
	EXPECT_EQ(lines.Count(DispatchLines::kQuit), 1);
	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(5 + WorkersBefore())), 1);
	EXPECT_EQ(Destroyed(), 6);
}

TEST_F(NotificationCenter, WorkerThatStoppedOnItsOwnLeavesItsQuitToBeDiscarded)
{
	LineCapture lines;
	ScriptedWorker worker([](Poco::Notification*) { return false; });
	Hub().AddQueueWorker(worker);
	Hub().PostQueueNotification(new CountingNotification);
	ASSERT_TRUE(worker.WaitForPostRun()) << "the worker did not stop after its handler returned false";

	End();

	EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(1 + WorkersBefore())), 1);
	EXPECT_EQ(lines.Count(DispatchLines::kQuit), 0);
}

TEST_F(NotificationCenter, SecondEndPostsAsManyQuitsAgainAndDiscardsThem)
{
	ScriptedWorker workers[2];
	for (ScriptedWorker& worker: workers)
		Hub().AddQueueWorker(worker);
	End();

	LineCapture lines;
	End();

	const std::vector<std::string> expected = {
		EndStart(2), DispatchLines::kEndWait, DispatchLines::kEndSize + std::to_string(2 + WorkersBefore()), DispatchLines::kEndDone};
	EXPECT_EQ(endLines(lines), expected);
}

// Outside the contract, but it must not hang: End() called from a handler
// waits for the other workers, never for its own thread, which goes on.
TEST_F(NotificationCenter, EndFromAHandlerStopsTheOtherWorkersButNotItself)
{
	LineCapture lines;
	Poco::Event otherStarted(false); // manual reset: they stay set
	Poco::Event ended(false);
	ScriptedWorker other;
	ScriptedWorker caller([&](Poco::Notification*) {
		if (ended.tryWait(0))
			return true;
		if (otherStarted.tryWait(kShortWait.count()))
			End();
		ended.set();
		return true;
	});
	Hub().AddQueueWorker(caller);
	Hub().PostQueueNotification(new CountingNotification);
	ASSERT_TRUE(caller.WaitForHandlerCalls(1)) << "the calling worker did not take its notification";
	Hub().AddQueueWorker(other);
	otherStarted.set();

	ASSERT_TRUE(ended.tryWait(kShortWait.count())) << "End() called from a handler did not return";
	EXPECT_EQ(other.PostRuns(), 1);
	EXPECT_EQ(caller.PostRuns(), 0);
	EXPECT_EQ(endLines(lines).back(), DispatchLines::kEndDone);

	Hub().PostQueueNotification(new CountingNotification);
	EXPECT_TRUE(caller.WaitForHandlerCalls(2)) << "the calling worker stopped";
	End();
	EXPECT_EQ(caller.PostRuns(), 1);
}

TEST_F(NotificationCenter, EndFromTwoHandlersAtOnceReturnsInBoth)
{
	// Each handler's End() leaves out its own worker only: without more, each
	// would wait for the other for good.
	std::atomic<int> inHandler{0};
	Poco::Event bothIn(false); // manual reset: it stays set
	Poco::Event firstEnded(false);
	Poco::Event secondEnded(false);
	const auto endOnce = [&](Poco::Event* pEnded) {
		return [&, pEnded](Poco::Notification*) {
			if (pEnded->tryWait(0))
				return true;
			if (++inHandler == 2)
				bothIn.set();
			if (bothIn.tryWait(kShortWait.count()))
				End();
			pEnded->set();
			return true;
		};
	};
	ScriptedWorker first(endOnce(&firstEnded));
	ScriptedWorker second(endOnce(&secondEnded));
	Hub().AddQueueWorker(first);
	Hub().AddQueueWorker(second);
	Hub().PostQueueNotification(new CountingNotification);
	Hub().PostQueueNotification(new CountingNotification);

	EXPECT_TRUE(firstEnded.tryWait(kShortWait.count())) << "End() in the first handler did not return";
	EXPECT_TRUE(secondEnded.tryWait(kShortWait.count())) << "End() in the second handler did not return";
	End();
	EXPECT_EQ(first.PostRuns(), 1);
	EXPECT_EQ(second.PostRuns(), 1);
}

TEST_F(NotificationCenter, SeventeenthWorkerFailsWithThePoolsExceptionAndIsNotCounted)
{
	std::deque<ScriptedWorker> workers(17);
	for (int i = 0; i < 16; ++i)
		Hub().AddQueueWorker(workers[i]);

	EXPECT_THROW(Hub().AddQueueWorker(workers[16]), Poco::NoThreadAvailableException);

	LineCapture lines;
	End();
	EXPECT_EQ(lines.Count(EndStart(16)), 1);
	EXPECT_EQ(workers[16].PostRuns(), 0);
}

TEST_F(NotificationCenter, PostingNullPassesOnTheQueuesException)
{
	EXPECT_THROW(Hub().PostQueueNotification(nullptr), Poco::NullPointerException);
}

// An AutoPtr converts to a plain pointer; posted as one, the queue would take
// over the AutoPtr's reference and the notification would be released twice.
TEST_F(NotificationCenter, PostingAnAutoPtrLeavesTheCallersReferenceWithTheCaller)
{
	ScriptedWorker worker;
	Hub().AddQueueWorker(worker);
	Poco::AutoPtr<CountingNotification> kept(new CountingNotification);
	Hub().PostQueueNotification(kept);
	Hub().PostQueueNotification(Poco::AutoPtr<CountingNotification>(new CountingNotification));
	ASSERT_TRUE(worker.WaitForHandlerCalls(2)) << "the worker did not take both notifications";

	End();

	EXPECT_EQ(Destroyed(), 1) << "only the temporary's notification may be gone";
	EXPECT_EQ(kept->referenceCount(), 1);
	kept = nullptr;
	EXPECT_EQ(Destroyed(), 2);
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

TEST_F(NotificationCenter, ObserverHubDeliversOnThePostingThread)
{
	Poco::NotificationCenter& observers = Hub().GetNotificationCenter();
	EXPECT_EQ(&observers, &Hub().GetNotificationCenter());
	Observer observer;
	Poco::NObserver<Observer, CountingNotification> observation(observer, &Observer::On);
	observers.addObserver(observation);

	observers.postNotification(new CountingNotification(7));

	EXPECT_EQ(observer.m_iSeen, 7);
	EXPECT_EQ(observer.m_Thread, std::this_thread::get_id());
	EXPECT_EQ(Destroyed(), 1);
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
TEST_F(NotificationCenter, ThrowingObserverStopsTheDispatchAndReachesThePoster)
{
	Poco::NotificationCenter& observers = Hub().GetNotificationCenter();
	ThrowingObserver thrower;
	Observer later;
	Poco::NObserver<ThrowingObserver, CountingNotification> first(thrower, &ThrowingObserver::On);
	Poco::NObserver<Observer, CountingNotification> second(later, &Observer::On);
	observers.addObserver(first);
	observers.addObserver(second);

	EXPECT_THROW(observers.postNotification(new CountingNotification(1)), std::runtime_error);

	EXPECT_EQ(later.m_iSeen, 0);
	EXPECT_EQ(Destroyed(), 1);
	observers.removeObserver(second);
	observers.removeObserver(first);
}

namespace
{
	// Calls back into the observer hub from its callback, and removes itself
	// there on its third call: the safe way to remove an observer that calls
	// back into the hub while other threads post to it.
	class SelfRemovingObserver
	{
	public:
		explicit SelfRemovingObserver(Poco::NotificationCenter& observers):
			m_Observers(observers),
			m_Observation(*this, &SelfRemovingObserver::On)
		{
			m_Observers.addObserver(m_Observation);
		}

		void On(const Poco::AutoPtr<CountingNotification>&)
		{
			m_Observers.hasObservers();
			if (++m_iCalls == 3)
			{
				m_Observers.removeObserver(m_Observation);
				m_Removed.set();
			}
		}

		std::atomic<int> m_iCalls{0};
		Poco::Event m_Removed;

	private:
		Poco::NotificationCenter& m_Observers;
		Poco::NObserver<SelfRemovingObserver, CountingNotification> m_Observation;
	};
}

// Removing an observer while it runs, from another thread, deadlocks when the
// observer calls back into the hub (POCO's lock order). Removed from its own
// callback, it is gone at once, however many threads post meanwhile.
TEST_F(NotificationCenter, ObserverRemovedFromItsOwnCallbackWhileOthersPostRunsNoMore)
{
	Poco::NotificationCenter& observers = Hub().GetNotificationCenter();
	SelfRemovingObserver observer(observers);
	std::atomic<bool> bStop(false);
	std::vector<std::thread> posters;
	for (int i = 0; i < 4; ++i)
	{
		posters.emplace_back([&] {
			while (!bStop)
				observers.postNotification(new CountingNotification);
		});
	}
	{
		const Watchdog watchdog("the observer to remove itself while four threads post", 2 * kShortWait);
		EXPECT_TRUE(observer.m_Removed.tryWait(kShortWait.count()));
		bStop = true;
		for (std::thread& poster: posters)
			poster.join();
	}
	EXPECT_EQ(observer.m_iCalls, 3);
	EXPECT_FALSE(observers.hasObservers());
}

TEST_F(NotificationCenter, ManyProducersAndSixteenWorkersHandleEachNotificationAtMostOnce)
{
	const int kProducers = 4;
	const int kPerProducer = 20000;
	const int kPosted = kProducers * kPerProducer;
	HandledTally tally(kPosted);

	std::deque<ScriptedWorker> workers;
	for (int w = 0; w < 16; ++w)
	{
		workers.emplace_back([&tally](Poco::Notification* pNotification) {
			tally.Count(pNotification);
			return true;
		});
		Hub().AddQueueWorker(workers.back());
	}
	{
		// Sanitizers make the posting many times slower.
		const Watchdog watchdog("4 producers to post 80000 notifications", std::chrono::seconds(30));
		Producers(kProducers, kPerProducer).Join();
	}

	LineCapture lines;
	End();

	ASSERT_EQ(tally.HandledMoreThanOnce(), std::vector<int>());
	const int handled = tally.Handled();
	int workerCalls = 0;
	for (const ScriptedWorker& worker: workers)
		workerCalls += worker.Handled();
	EXPECT_EQ(workerCalls, handled);
	EXPECT_EQ(Destroyed(), kPosted);

	// What End() discarded is what no worker handled, plus the quits left over.
	const int quitsLeft = WorkersBefore() + 16 - lines.Count(DispatchLines::kQuit) - lines.Count(DispatchLines::kNullWakeUp);
	const int discarded = kPosted - handled;
	if (discarded + quitsLeft > 0)
	{
		EXPECT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(discarded + quitsLeft)), 1);
	}
}
