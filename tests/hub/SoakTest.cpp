//
// SoakTest.cpp
//
// Many cycles of adding workers, posting from eight producers and calling
// End(), checking in every cycle that nothing is lost or released twice, that
// the pool stays within its 16 threads, and that the memory the process
// holds stays flat.
//
// CORVNOTIF_SOAK_CYCLES sets the number of cycles (200 unless set).
//

#include "DispatchLines.h"
#include "HandledTally.h"
#include "HubTest.h"
#include "LineCapture.h"
#include "Producers.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_NotificationCenter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace
{
	const int kProducers = 8;
	const int kPerProducer = 625;
	const int kPerCycle = kProducers * kPerProducer;

	// A leak of even 8 bytes per notification over the run would exceed this.
	const long kHeldToleranceKiB = 8 * 1024;

	int cycles()
	{
		const char* pCycles = std::getenv("CORVNOTIF_SOAK_CYCLES");
		return pCycles ? std::max(10, std::atoi(pCycles)) : 200;
	}

	// The bytes that the process holds from the allocator, in every arena,
	// mapped blocks included: what the cycles allocate and do not free. Not
	// the resident memory, which the system and the allocator move as they
	// will (pages of the libraries' code touched late, pages kept or given
	// back, huge pages) however much the process holds. -1 where the
	// allocator does not say.
	long heldKiB()
	{
#ifdef __GLIBC__
		const struct mallinfo2 info = ::mallinfo2();
		return static_cast<long>((info.uordblks + info.hblkhd) / 1024);
#else
		return -1;
#endif
	}

	bool underSanitizer()
	{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
		return true;
#else
		return false;
#endif
	}

	class Soak: public HubTest
	{
	};
}

TEST_F(Soak, CyclesOfWorkersProducersAndEndLoseNothingAndStayFlat)
{
	C_NotificationCenter& hub = Hub();
	std::atomic<int> running(0);
	std::atomic<int> maxRunning(0);
	// The threads that ran a cycle's workers: End() stops them all, and the
	// pool starts new ones for the next cycle.
	std::mutex poolThreadsMutex;
	std::set<std::thread::id> poolThreads;
	int everAdded = WorkersBefore();
	int destroyedBefore = Destroyed();
	long heldAtTenth = 0;
	const int total = cycles();

	for (int cycle = 0; cycle < total; ++cycle)
	{
		HandledTally tally(kPerCycle);
		LineCapture lines;
		{
			std::lock_guard<std::mutex> lock(poolThreadsMutex);
			poolThreads.clear();
		}

		const int workerCount = 1 + cycle % 16;
		std::deque<ScriptedWorker> workers;
		for (int w = 0; w < workerCount; ++w)
		{
			workers.emplace_back(
				[&tally](Poco::Notification* pNotification) {
					tally.Count(pNotification);
					return true;
				},
				[&running, &maxRunning, &poolThreadsMutex, &poolThreads] {
					{
						std::lock_guard<std::mutex> lock(poolThreadsMutex);
						poolThreads.insert(std::this_thread::get_id());
					}
					const int now = ++running;
					int seen = maxRunning.load();
					while (now > seen && !maxRunning.compare_exchange_weak(seen, now))
					{
					}
					return true;
				},
				[&running] { --running; });
			hub.AddQueueWorker(workers.back());
			++everAdded;
		}

		{
			const Watchdog watchdog("8 producers to post in cycle " + std::to_string(cycle), std::chrono::seconds(30));
			Producers(kProducers, kPerProducer).Join();
		}

		End();

		ASSERT_EQ(tally.HandledMoreThanOnce(), std::vector<int>()) << "cycle " << cycle;
		const int handled = tally.Handled();
		ASSERT_EQ(Destroyed() - destroyedBefore, kPerCycle) << "cycle " << cycle;
		destroyedBefore = Destroyed();

		// End() posts a quit for every worker ever added; those no worker took
		// are discarded with the notifications no worker handled.
		const int quitsTaken = lines.Count(DispatchLines::kQuit) + lines.Count(DispatchLines::kNullWakeUp);
		const int discarded = kPerCycle - handled;
		const int leftInQueue = discarded + everAdded - quitsTaken;
		ASSERT_EQ(quitsTaken, workerCount) << "cycle " << cycle;
		ASSERT_EQ(lines.Count(DispatchLines::kEndSize + std::to_string(leftInQueue)), leftInQueue > 0 ? 1 : 0)
			<< "cycle " << cycle << ": handled " << handled << ", discarded " << discarded;

		{
			std::lock_guard<std::mutex> lock(poolThreadsMutex);
			ASSERT_EQ(poolThreads.size(), static_cast<std::size_t>(workerCount)) << "cycle " << cycle;
		}
		ASSERT_EQ(running.load(), 0);
		if (cycle == 9)
			heldAtTenth = heldKiB();
	}

	EXPECT_LE(maxRunning.load(), 16);
	const long heldAtEnd = heldKiB();
	RecordProperty("cycles", total);
	RecordProperty("notifications", total * kPerCycle);
	RecordProperty("held_tenth_kib", static_cast<int>(heldAtTenth));
	RecordProperty("held_last_kib", static_cast<int>(heldAtEnd));
	std::printf("%d cycles, %d notifications, %ld KiB held after cycle 10, %ld KiB at the end\n",
		total, total * kPerCycle, heldAtTenth, heldAtEnd);
	if (!underSanitizer())
	{
		EXPECT_LE(heldAtEnd - heldAtTenth, kHeldToleranceKiB);
	}
}
