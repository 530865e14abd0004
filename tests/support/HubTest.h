//
// HubTest.h
//
// The fixture of tests that drive the hub. The hub is one per process and
// keeps its worker count for good; the fixture takes the baselines when a
// test starts, so that a test passes the same whether it runs in a process
// of its own or after others in one.
//

#ifndef HubTest_INCLUDED
#define HubTest_INCLUDED

#include "Watchdog.h"

#include <C_NotificationCenter.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

class HubTest: public testing::Test
{
protected:
	void SetUp() override;
		/// Calls End() once, which discards whatever an earlier test left
		/// in the queue, and takes the baselines: the hub's worker count
		/// from that call's START line, and the CountingNotifications
		/// destroyed so far. Builds the hub if no test did before.

	static C_NotificationCenter& Hub();

	void End(std::chrono::milliseconds bound = kShortWait);
		/// The hub's End(), bounded: if it has not returned within bound,
		/// the process ends with a report (see Watchdog).

	int WorkersBefore() const;
		/// The hub's worker count when the test started. It is never
		/// reset, so every End() of the test posts a quit for each of
		/// these workers too, which no worker takes.

	int Destroyed() const;
		/// CountingNotifications destroyed since the test started.

	std::string EndStart(int added) const;
		/// The items of End()'s START line once the test has added
		/// added workers.

private:
	int m_iWorkersBefore = 0;
	int m_iDestroyedBefore = 0;
};

#endif // HubTest_INCLUDED
