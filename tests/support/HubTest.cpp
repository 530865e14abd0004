//
// HubTest.cpp
//

#include "HubTest.h"

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "LineCapture.h"

#include <vector>

void HubTest::SetUp()
{
	std::vector<std::string> started;
	{
		// Has to exist before End() writes; started is declared outside the block to outlive it.
		const LineCapture lines;
		End();
		started = lines.ItemsStartingWith(DispatchLines::kEndStart);
	}
	// A failed ASSERT leaves SetUp() here, before started[0] is read.
	ASSERT_EQ(started.size(), 1u) << "End() at the start of the test wrote no START line";
	m_iWorkersBefore = std::stoi(started[0].substr(DispatchLines::kEndStart.size()));
	// Read after End(), so that leftovers it discards do not count towards this test.
	m_iDestroyedBefore = CountingNotification::Destroyed();
}

C_NotificationCenter& HubTest::Hub()
{
	return C_NotificationCenter::GetInstance();
}

void HubTest::End(std::chrono::milliseconds bound)
{
	const Watchdog watchdog("End() to stop every worker and return", bound);
	Hub().End();
}

int HubTest::WorkersBefore() const
{
	return m_iWorkersBefore;
}

int HubTest::Destroyed() const
{
	return CountingNotification::Destroyed() - m_iDestroyedBefore;
}

std::string HubTest::EndStart(int added) const
{
	// With 2 workers before the test and 1 added, the line ends in 3.
	return DispatchLines::kEndStart + std::to_string(m_iWorkersBefore + added);
}
