//
// ExitHost.cpp
//
// A host that leaves the library, or shuts it down, in ways that must always
// end, to show that the process exits cleanly and in the time documented. The
// mode is the first argument; the process exits with 0 when all went well.
//
//   blocked-workers     three workers wait on an empty queue; main returns without End(),
//                       and the exit stops all three
//   busy-worker         a worker is inside a slow handler with five notifications
//                       pending; main returns without End()
//   exit-lines          a thread keeps writing lines while the process exits
//   end-while-posting   End() while a producer keeps posting: End() returns,
//                       having discarded exactly what its size line reported
//   posting-destructor  three notifications whose destructors post to the queue
//                       are pending; main returns without End()
//   exit-in-handler     a handler calls std::exit(0) once another worker runs
//   exit-in-postrun     PostRun() calls std::exit(0) once another worker runs
//   exit-during-end     a handler calls std::exit(0) while main waits in End()
//   blocked-handler     a handler never returns (blocked reading a silent pipe)
//                       while another worker waits; main returns without End()
//   forked-child        a child forked from a host with a waiting worker returns
//                       from main; the parent waits for it, then returns too
//   forked-child-end    the same, but the child calls End() before it returns
//   forked-child-adds   the same, but the child tries to add a worker, which
//                       must fail: the pool's threads exist only in the parent
//   forked-child-locked a child forked while a host thread holds the queue's
//                       lock (inside clear(), releasing a notification)
//                       returns from main
//   forked-child-locked-end
//                       the same, but the child calls End() before it exits
//   forked-child-adds-after-end
//                       the same as forked-child-adds, forked from a host that
//                       called End() and then added a worker again
//   exit-during-second-end
//                       main returns while another thread calls End() again
//                       and again, after a first End() stopped the pool
//
// In every mode a static destructor writes a line and compares container
// records after the hub is gone, and checks what the mode expects of the end.
// The modes from exit-in-handler on drive POSIX calls (exit from a pool
// thread, pipes, fork).
//

#include "CountingNotification.h"
#include "DispatchLines.h"
#include "LineCapture.h"
#include "Producers.h"
#include "QueueWaiter.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_ContainerNotificationData.h>
#include <C_NotificationCenter.h>
#include <DebugStream.h>

#include <Poco/Event.h>
#include <Poco/Exception.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#ifndef _WIN32
#include "ChildWait.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
	// Every handshake of a healthy run comes within milliseconds.
	const long kHandshakeMilliseconds = static_cast<long>(kShortWait.count());

	// A wait that ran out says what it waited for and ends the process at
	// once with status (2 unless said): the state it waited for never came,
	// so the exit's own checks would only add noise, or wait themselves.
	[[noreturn]] void timedOut(const char* pWhat, int status = 2)
	{
		std::fprintf(stderr, "ExitHost: timed out waiting for %s\n", pWhat);
		std::fflush(nullptr);
		std::_Exit(status);
	}

	// Set by g_Workers[0] when it runs: the exiting hooks wait for it.
	Poco::Event g_IdleWorkerRuns;

	// Statics built before the hub are destroyed after it: the workers
	// outlive the hub as the library asks, and the checks see the end.
	ScriptedWorker g_Workers[3] = {
		ScriptedWorker(ScriptedWorker::Handler(),
			[] {
				g_IdleWorkerRuns.set();
				return true;
			}),
		ScriptedWorker(),
		ScriptedWorker(),
	};

	ScriptedWorker g_SlowWorker([](Poco::Notification*) {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		return true;
	});

	// The exiting hooks wait until another worker runs, so that the exit has
	// a worker to stop besides the calling one.
	void exitOnceAnotherWorkerRuns()
	{
		if (!g_IdleWorkerRuns.tryWait(kHandshakeMilliseconds))
			timedOut("another worker to start before the exit");
		std::exit(0);
	}

	ScriptedWorker g_ExitingHandler([](Poco::Notification*) {
		exitOnceAnotherWorkerRuns();
		return true;
	});

	ScriptedWorker g_ExitingPostRun([](Poco::Notification*) { return false; }, ScriptedWorker::PreRunHook(),
		exitOnceAnotherWorkerRuns);

	// Exits once End() has stopped the waiting worker, so that End() is
	// waiting for this very worker when the process exits.
	ScriptedWorker g_ExitingDuringEnd([](Poco::Notification*) {
		if (!g_Workers[0].WaitForPostRun(kHandshakeMilliseconds))
			timedOut("End() to stop the waiting worker");
		std::exit(0);
		return true;
	});

	// Posts a notification of its own when it is released, as a host's
	// notification may do from its destructor.
	class PostingNotification: public CountingNotification
	{
	protected:
		~PostingNotification()
		{
			C_NotificationCenter::GetInstance().PostQueueNotification(new CountingNotification);
		}
	};

#ifndef _WIN32
	// A pipe that nobody writes: its write end stays open, so a read would
	// wait for good.
	int g_SilentPipe[2] = {-1, -1};

	// Longer than the exit may wait for a busy handler, and shorter than
	// the test's own limit: a reader still waiting then means that the exit
	// waits for it.
	const int kSilentReadMilliseconds = 4000;

	ScriptedWorker g_SilentReader([](Poco::Notification*) {
		struct pollfd silent = {g_SilentPipe[0], POLLIN, 0};
		if (::poll(&silent, 1, kSilentReadMilliseconds) == 0)
			timedOut("the exit to end the process while a handler blocks", 11);
		char byte;
		return ::read(g_SilentPipe[0], &byte, 1) > 0;
	});
#endif

	int g_iExpectedDestroyed = -1;
	int g_iExpectedIdlePostRuns = -1; // g_Workers[0] must have been stopped and waited for
	bool g_bExpectEveryWorkerStopped = false; // each of g_Workers ran PostRun once

	struct ExitCheck
	{
		~ExitCheck()
		{
			DebugStream::acqFlux("ExitHost") << "written after the hub is gone" << endl;
			const C_ContainerNotificationData global("box", 1, true, "s1");
			const C_ContainerNotificationData local("box", 1, false, "s2");
			if (!(global == local) || local == global)
				std::_Exit(4);
			if (g_iExpectedDestroyed >= 0 && CountingNotification::Destroyed() != g_iExpectedDestroyed)
			{
				std::fprintf(stderr, "destroyed %d notifications, expected %d\n",
					CountingNotification::Destroyed(), g_iExpectedDestroyed);
				std::_Exit(3);
			}
			if (g_iExpectedIdlePostRuns >= 0 && g_Workers[0].PostRuns() != g_iExpectedIdlePostRuns)
			{
				std::fprintf(stderr, "the waiting worker ran PostRun %d times, expected %d\n",
					g_Workers[0].PostRuns(), g_iExpectedIdlePostRuns);
				std::_Exit(5);
			}
			for (const ScriptedWorker& worker: g_Workers)
			{
				if (g_bExpectEveryWorkerStopped && worker.PostRuns() != 1)
				{
					std::fprintf(stderr, "a waiting worker ran PostRun %d times at exit, expected once\n", worker.PostRuns());
					std::_Exit(5);
				}
			}
		}
	} g_ExitCheck;

	C_NotificationCenter& hub()
	{
		return C_NotificationCenter::GetInstance();
	}

	int blockedWorkers()
	{
		for (ScriptedWorker& worker: g_Workers)
			hub().AddQueueWorker(worker);
#ifndef _WIN32
		// On Windows the system has ended the workers' threads at exit.
		g_bExpectEveryWorkerStopped = true;
#endif
		return 0;
	}

	int busyWorker()
	{
		hub().AddQueueWorker(g_SlowWorker);
		for (int i = 0; i < 6; ++i)
			hub().PostQueueNotification(new CountingNotification(i));
		if (!g_SlowWorker.WaitForHandlerCalls(1, kHandshakeMilliseconds))
			timedOut("the slow worker to take a notification");
#ifndef _WIN32
		// On Windows the system ends the busy worker's thread before the
		// hub goes, so the notification it holds is never released.
		g_iExpectedDestroyed = 6;
#endif
		return 0;
	}

	int exitLines()
	{
		Poco::Event writing;
		std::thread([&writing] {
			for (int i = 0;; ++i)
			{
				DebugStream::acqFlux("ExitHost") << "still writing " << i << endl;
				if (i == 100)
					writing.set();
			}
		})
			.detach();
		if (!writing.tryWait(kHandshakeMilliseconds))
			timedOut("the writing thread to write 100 lines");
		return 0;
	}

	int endWhilePosting()
	{
		// The producer posts far more than End() finds queued, but not
		// without end: on a loaded machine the main thread may come back
		// from End() only much later, and a producer without a limit had
		// queued millions by then, which the exit must release.
		Producers producer(1, 200000);
		if (!producer.WaitForPosted(1000, std::chrono::milliseconds(kHandshakeMilliseconds)))
			timedOut("the producer to post 1000 notifications");

		int reported = -1;
		{
			const Watchdog watchdog("End() to return while a producer posts, and the producer to stop",
				std::chrono::milliseconds(kHandshakeMilliseconds));
			const LineCapture lines;
			hub().End();
			const std::vector<std::string> sizes = lines.ItemsStartingWith(DispatchLines::kEndSize);
			if (sizes.size() == 1)
				reported = std::stoi(sizes[0].substr(DispatchLines::kEndSize.size()));
			producer.Stop();
		}
		// Read once the producer has stopped: a notification that End()
		// discarded may have been released last by the producer's own
		// reference, which it drops only after the queue has the notification.
		const int discarded = CountingNotification::Destroyed();
		const int posted = producer.Posted();

		const int left = hub().GetNotificationQueue().size();
		if (reported <= 0 || discarded != reported || left != posted - discarded)
		{
			std::fprintf(stderr, "size line %d, discarded %d, posted %d, left in the queue %d\n",
				reported, discarded, posted, left);
			return 6;
		}
#ifndef _WIN32
		// The rest is released when the hub goes. On Windows the DLL's hub
		// goes after this program's statics, so the check cannot see it.
		g_iExpectedDestroyed = posted;
#endif
		return 0;
	}

	// Discarding the three, at exit, posts three more, which stay queued.
	int postingDestructor()
	{
		for (int i = 0; i < 3; ++i)
			hub().PostQueueNotification(new PostingNotification);
#ifndef _WIN32
		g_iExpectedDestroyed = 3;
#endif
		return 0;
	}

#ifndef _WIN32
	// What a hook that ends the process may take: its handshake, then an
	// exit that takes milliseconds.
	const long kExitMilliseconds = 2 * kHandshakeMilliseconds;

	// Gives busy the only notification and waits until its handler has it,
	// then starts the idle worker that the exit must stop and wait for.
	// Returns false when busy never took it.
	bool occupyThenStartIdleWorker(ScriptedWorker& busy)
	{
		hub().AddQueueWorker(busy);
		hub().PostQueueNotification(new CountingNotification);
		if (!busy.WaitForHandlerCalls(1, kHandshakeMilliseconds))
			return false;
		// Set before the worker starts: the exit that reads it may come as
		// soon as the worker runs.
		g_iExpectedIdlePostRuns = 1;
		hub().AddQueueWorker(g_Workers[0]);
		return true;
	}

	// The exit happens on a pool thread, in the exiting worker's hook; main
	// only waits for it, and fails if it does not come. There is nothing to
	// hand over: the process ends while main sleeps, or main reports.
	int exitOnWorker(ScriptedWorker& exiting)
	{
		if (!occupyThenStartIdleWorker(exiting))
			timedOut("the exiting worker to take a notification");
		std::this_thread::sleep_for(std::chrono::milliseconds(kExitMilliseconds));
		timedOut("the worker's hook to end the process", 9);
	}

	int blockedHandler()
	{
		if (::pipe(g_SilentPipe) != 0)
			return 2;
		if (!occupyThenStartIdleWorker(g_SilentReader))
			timedOut("the reading worker to take a notification");
		return 0;
	}

	int exitDuringEnd()
	{
		if (!occupyThenStartIdleWorker(g_ExitingDuringEnd))
			timedOut("the exiting worker to take a notification");
		{
			const Watchdog watchdog("End() while a worker it waits for ends the process",
				std::chrono::milliseconds(kExitMilliseconds));
			hub().End();
		}
		std::fprintf(stderr, "End() returned while a worker it waited for was ending the process\n");
		return 9;
	}

	enum class InChild
	{
		Nothing,
		End,
		AddWorker
	};

	int waitForChild(pid_t child);

	int forkedChild(InChild inChild, bool bEndFirst = false)
	{
		// A pool that End() stopped starts threads again for the next worker.
		if (bEndFirst)
			hub().End();
		// Fork only once the worker waits on the queue, outside the queue's
		// lock: a lock held by another thread at the fork stays held in the
		// child. The pool has its two threads, busy or not, either way.
		hub().AddQueueWorker(g_Workers[0]);
		if (!WaitUntilQueueHasWaiter())
			timedOut("the worker to wait on the queue before the fork");
		const pid_t child = ::fork();
		if (child < 0)
			return 2;
		if (child == 0)
		{
			// The child has none of the parent's workers: End() has
			// nothing to wait for, and neither has the exit.
			if (inChild == InChild::End)
				hub().End();
			if (inChild == InChild::AddWorker)
			{
				try
				{
					hub().AddQueueWorker(g_Workers[1]);
				}
				catch (const Poco::IllegalStateException&)
				{
					return 0;
				}
				std::fprintf(stderr, "the child started a worker on a pool thread it does not have\n");
				return 10;
			}
			return 0;
		}

		return waitForChild(child);
	}

	// The child ends within milliseconds; one that hangs is killed and
	// reported before the test's own limit ends the parent.
	const long kChildMilliseconds = 5000;

	int waitForChild(pid_t child)
	{
		int status = -1;
		if (WaitForChild(child, std::chrono::milliseconds(kChildMilliseconds), status))
			return ChildExitedWith(status, 0) ? 0 : 7;
		if (status == -1)
			return 2;
		std::fprintf(stderr, "the forked child did not exit within %ld ms: killed\n", kChildMilliseconds);
		return 8;
	}

	// Released by the queue's clear(), which holds the queue's lock meanwhile:
	// waits there until the parent has forked. Never destroyed: the child's
	// exit would wait in the condition's destruction for the waiting thread,
	// which it does not have.
	Poco::Event& g_InsideClear = *new Poco::Event;
	Poco::Event& g_ForkDone = *new Poco::Event;

	class LockHoldingNotification: public CountingNotification
	{
	protected:
		~LockHoldingNotification()
		{
			g_InsideClear.set();
			g_ForkDone.tryWait(kHandshakeMilliseconds);
		}
	};

	int forkedChildLocked(InChild inChild = InChild::Nothing)
	{
		// Another thread may hold the queue's lock at any fork (posting, or
		// a worker about to wait): the child's copy of the lock then stays
		// held, and the child's exit must not need it.
		hub().PostQueueNotification(new LockHoldingNotification);
		std::thread clearing([] { hub().GetNotificationQueue().clear(); });
		if (!g_InsideClear.tryWait(kHandshakeMilliseconds))
			timedOut("clear() to release the notification");
		const pid_t child = ::fork();
		if (child == 0)
		{
			// The child's End() has no worker to stop, and must not need the
			// queue's lock either.
			if (inChild == InChild::End)
				hub().End();
			std::exit(0);
		}
		g_ForkDone.set();
		{
			const Watchdog watchdog("clear() to return after the fork", std::chrono::milliseconds(kHandshakeMilliseconds));
			clearing.join();
		}
		return child < 0 ? 2 : waitForChild(child);
	}

	int exitDuringSecondEnd()
	{
		hub().AddQueueWorker(g_Workers[0]);
		hub().End();
		// The thread's End() calls stop no worker; the exit comes while one
		// of them runs.
		Poco::Event ending;
		std::thread([&ending] {
			for (int i = 0;; ++i)
			{
				hub().End();
				if (i == 10)
					ending.set();
			}
		})
			.detach();
		if (!ending.tryWait(kHandshakeMilliseconds))
			timedOut("the thread to call End() again");
		return 0;
	}
#endif

	struct Mode
	{
		const char* pName;
		std::function<int()> run;
	};
}

int main(int argc, char** argv)
{
	const Mode modes[] = {
		{"blocked-workers", blockedWorkers},
		{"busy-worker", busyWorker},
		{"exit-lines", exitLines},
		{"end-while-posting", endWhilePosting},
		{"posting-destructor", postingDestructor},
#ifndef _WIN32
		{"exit-in-handler", [] { return exitOnWorker(g_ExitingHandler); }},
		{"exit-in-postrun", [] { return exitOnWorker(g_ExitingPostRun); }},
		{"exit-during-end", exitDuringEnd},
		{"blocked-handler", blockedHandler},
		{"forked-child", [] { return forkedChild(InChild::Nothing); }},
		{"forked-child-end", [] { return forkedChild(InChild::End); }},
		{"forked-child-adds", [] { return forkedChild(InChild::AddWorker); }},
		{"forked-child-locked", [] { return forkedChildLocked(); }},
		{"forked-child-locked-end", [] { return forkedChildLocked(InChild::End); }},
		{"forked-child-adds-after-end", [] { return forkedChild(InChild::AddWorker, true); }},
		{"exit-during-second-end", exitDuringSecondEnd},
#endif
	};
	const std::string mode = argc > 1 ? argv[1] : "";
	for (const Mode& candidate: modes)
	{
		if (mode == candidate.pName)
		{
			hub();
			return candidate.run();
		}
	}
	std::fprintf(stderr, "usage: ExitHost <mode>: see the comment at the top of ExitHost.cpp\n");
	return 2;
}
