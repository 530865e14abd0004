//
// SinkFaultHost.cpp
//
// A host that keeps its workers busy writing diagnostic lines while the
// line output fails, and checks that nothing it posted is lost. Exits with 0
// when every notification was handled and destroyed once, and, where the
// output refuses every line, when the lost-line count covers every line the
// host wrote.
//
//   SinkFaultHost work                  whatever DEBUGSTREAM says
//   SinkFaultHost refused-lines         whatever DEBUGSTREAM says, an output
//                                       that refuses every line (/dev/full)
//   SinkFaultHost throwing-hook         a sink hook that throws at every line
//   SinkFaultHost await-closed-stderr   first waits until standard error is a
//                                       pipe whose reader has gone
//

#include "CountingNotification.h"
#include "HandledTally.h"
#include "Producers.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_ContainerNotificationData.h>
#include <C_NotificationCenter.h>
#include <DebugStream.h>

#include <Poco/Event.h>

#include <poll.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace
{
	const int kWorkers = 4;
	const int kProducers = 2;
	const int kPerProducer = 2000;
	const int kPosted = kProducers * kPerProducer;

	// A test runner may start us with SIGPIPE ignored or blocked; a host
	// usually has the default, which ends the process, so that is what is checked.
	bool awaitClosedStandardError()
	{
		std::signal(SIGPIPE, SIG_DFL);
		sigset_t pipeSet;
		sigemptyset(&pipeSet);
		sigaddset(&pipeSet, SIGPIPE);
		sigprocmask(SIG_UNBLOCK, &pipeSet, nullptr);
		struct pollfd standardError = {2, 0, 0};
		return ::poll(&standardError, 1, 10000) == 1 && (standardError.revents & POLLERR) != 0;
	}
}

int main(int argc, char** argv)
{
	const char* pMode = argc > 1 ? argv[1] : "work";
	const bool bRefusesEveryLine = std::strcmp(pMode, "refused-lines") == 0 || std::strcmp(pMode, "throwing-hook") == 0;
	if (std::strcmp(pMode, "throwing-hook") == 0)
		DebugStream::SetSinkHook([](const char*, const std::string&) { throw std::runtime_error("sink down"); });
	else if (std::strcmp(pMode, "await-closed-stderr") == 0 && !awaitClosedStandardError())
		return 4;

	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
	const C_ContainerNotificationData left("box", 1, false, "s1");
	const C_ContainerNotificationData right("box", 1, false, "s2");
	// Every notification handled writes a line; the one that makes the count
	// whole tells the main thread.
	HandledTally tally(kPosted);
	Poco::Event allHandled;
	std::deque<ScriptedWorker> workers;
	for (int w = 0; w < kWorkers; ++w)
	{
		workers.emplace_back([&left, &right, &tally, &allHandled](Poco::Notification* pNotification) {
			const bool bDiffer = !(left == right);
			if (tally.Count(pNotification) == kPosted)
				allHandled.set();
			return bDiffer;
		});
		hub.AddQueueWorker(workers.back());
	}

	{
		const Watchdog watchdog("2 producers to post 2000 notifications each");
		Producers(kProducers, kPerProducer).Join();
	}

	const bool bAllHandled = allHandled.tryWait(20000);
	{
		const Watchdog watchdog("End() to stop the workers", kShortWait);
		hub.End();
	}

	// As many handled as posted, and none twice: each was handled once.
	const std::size_t twice = tally.HandledMoreThanOnce().size();
	if (!bAllHandled || twice != 0 || CountingNotification::Destroyed() != kPosted)
	{
		std::fprintf(stdout, "%shandled %d, %zu ids more than once, destroyed %d, posted %d\n",
			bAllHandled ? "" : "timed out after 20 s waiting for the workers to handle every notification: ",
			tally.Handled(), twice, CountingNotification::Destroyed(), kPosted);
		return 3;
	}
	// The host wrote one line per notification, and the output took none.
	if (bRefusesEveryLine && DebugStream::LostLines() < static_cast<std::uint64_t>(kPosted))
	{
		std::fprintf(stdout, "%llu lines counted as lost, the host wrote %d\n",
			static_cast<unsigned long long>(DebugStream::LostLines()), kPosted);
		return 5;
	}
	return 0;
}
