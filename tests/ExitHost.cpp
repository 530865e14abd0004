//
// ExitHost.cpp
//
// A host that leaves the library, or shuts it down, in ways that must always
// end, to show that the process exits cleanly and in the time documented. The
// mode is the first argument; the process exits with 0 when all went well.
//
//   blocked-workers     three workers wait on an empty queue; main returns without End()
//   busy-worker         a worker is inside a slow handler with five notifications
//                       pending; main returns without End()
//   exit-lines          a thread keeps writing lines while the process exits
//   end-while-posting   End() while a producer keeps posting: End() returns,
//                       having discarded exactly what its size line reported
//   posting-destructor  three notifications whose destructors post to the queue
//                       are pending; main returns without End()
//   exit-in-handler     a handler calls std::exit(0) while another worker waits
//   exit-in-postrun     PostRun() calls std::exit(0) while another worker waits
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
//
// In every mode a static destructor writes a line and compares container
// records after the hub is gone, and checks what the mode expects of the end.
// The modes from exit-in-handler on drive POSIX calls (exit from a pool
// thread, pipes, fork).
//

#include "ChildWait.h"
#include "CountingNotification.h"
#include "DispatchLines.h"
#include "LineCapture.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_ContainerNotificationData.h>
#include <C_NotificationCenter.h>
#include <DebugStream.h>

#include <Poco/Event.h>
#include <Poco/Exception.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace
{
	// A wait that ran out says what it waited for; the mode fails with 2.
	int timedOut(const char* pWhat)
	{
		std::fprintf(stderr, "ExitHost: timed out waiting for %s\n", pWhat);
		return 2;
	}

	// Statics built before the hub are destroyed after it: the workers
	// outlive the hub as the library asks, and the checks see the end.
	ScriptedWorker g_Workers[3];

	ScriptedWorker g_SlowWorker([](Poco::Notification*) {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		return true;
	});

	// The exiting hooks wait until another worker runs, so that the exit has
	// a worker to stop besides the calling one.
	Poco::Event g_OtherWorkerStarted;

	void exitOnceAnotherWorkerRuns()
	{
		if (!g_OtherWorkerStarted.tryWait(10000))
			std::_Exit(timedOut("another worker to start before the exit"));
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
		if (!g_Workers[0].WaitForPostRun())
			std::_Exit(timedOut("End() to stop the waiting worker"));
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
	// A pipe that nobody writes: its write end stays open, so a read waits for good.
	int g_SilentPipe[2] = {-1, -1};

	ScriptedWorker g_SilentReader([](Poco::Notification*) {
		char byte;
		return ::read(g_SilentPipe[0], &byte, 1) > 0;
	});
#endif

	int g_iExpectedDestroyed = -1;
	int g_iExpectedIdlePostRuns = -1; // g_Workers[0] must have been stopped and waited for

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
		return 0;
	}

	int busyWorker()
	{
		hub().AddQueueWorker(g_SlowWorker);
		for (int i = 0; i < 6; ++i)
			hub().PostQueueNotification(new CountingNotification(i));
		if (!g_SlowWorker.WaitForHandlerCalls(1))
			return timedOut("the slow worker to take a notification");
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
		return writing.tryWait(10000) ? 0 : timedOut("the writing thread to write 100 lines");
	}

	int endWhilePosting()
	{
		std::atomic<bool> bStop(false);
		std::atomic<int> posted(0);
		Poco::Event started;
		std::thread producer([&] {
			while (!bStop.load())
			{
				hub().PostQueueNotification(new CountingNotification);
				if (++posted == 1000)
					started.set();
			}
		});
		if (!started.tryWait(10000))
		{
			bStop = true;
			producer.join();
			return timedOut("the producer to post 1000 notifications");
		}

		int reported = -1;
		{
			const LineCapture lines;
			const Watchdog watchdog("End() to return while a producer posts");
			hub().End();
			const std::vector<std::string> sizes = lines.ItemsStartingWith(DispatchLines::kEndSize);
			if (sizes.size() == 1)
				reported = std::stoi(sizes[0].substr(DispatchLines::kEndSize.size()));
		}
		const int discarded = CountingNotification::Destroyed();
		bStop = true;
		producer.join();

		const int left = hub().GetNotificationQueue().size();
		if (reported <= 0 || discarded != reported || left != posted - discarded)
		{
			std::fprintf(stderr, "size line %d, discarded %d, posted %d, left in the queue %d\n",
				reported, discarded, posted.load(), left);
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
	// Gives busy the only notification and waits until its handler has it,
	// then starts the idle worker that the exit must stop and wait for.
	// Returns false when busy never took it.
	bool occupyThenStartIdleWorker(ScriptedWorker& busy)
	{
		hub().AddQueueWorker(busy);
		hub().PostQueueNotification(new CountingNotification);
		if (!busy.WaitForHandlerCalls(1))
			return false;
		hub().AddQueueWorker(g_Workers[0]);
		g_iExpectedIdlePostRuns = 1;
		return true;
	}

	// The exit happens on a pool thread, in the exiting worker's hook; main
	// only waits for it, and fails if it does not come.
	int exitOnWorker(ScriptedWorker& exiting)
	{
		if (!occupyThenStartIdleWorker(exiting))
			return timedOut("the exiting worker to take a notification");
		g_OtherWorkerStarted.set();
		Poco::Event().tryWait(30000);
		timedOut("the worker's hook to end the process");
		return 9;
	}

	int blockedHandler()
	{
		if (::pipe(g_SilentPipe) != 0)
			return 2;
		return occupyThenStartIdleWorker(g_SilentReader) ? 0 : timedOut("the reading worker to take a notification");
	}

	int exitDuringEnd()
	{
		if (!occupyThenStartIdleWorker(g_ExitingDuringEnd))
			return timedOut("the exiting worker to take a notification");
		hub().End();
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

	int forkedChild(InChild inChild)
	{
		// Fork only once the worker waits on the queue, outside the queue's
		// lock: a lock held by another thread at the fork stays held in the
		// child. The pool has its two threads, busy or not, either way.
		hub().AddQueueWorker(g_Workers[0]);
		for (int waited = 0; !hub().GetNotificationQueue().hasIdleThreads(); ++waited)
		{
			if (waited == 10000)
				return timedOut("the worker to wait on the queue before the fork");
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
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

	// The child should end at once; this bound only guards the parent, the
	// caller bounds the time.
	int waitForChild(pid_t child)
	{
		int status = -1;
		if (WaitForChild(child, std::chrono::seconds(60), status))
			return ChildExitedWith(status, 0) ? 0 : 7;
		if (status == -1)
			return 2;
		std::fprintf(stderr, "the forked child did not exit within 60 s\n");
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
			g_ForkDone.tryWait(10000);
		}
	};

	int forkedChildLocked()
	{
		// Another thread may hold the queue's lock at any fork (posting, or
		// a worker about to wait): the child's copy of the lock then stays
		// held, and the child's exit must not need it.
		hub().PostQueueNotification(new LockHoldingNotification);
		std::thread clearing([] { hub().GetNotificationQueue().clear(); });
		if (!g_InsideClear.tryWait(10000))
		{
			clearing.join();
			return timedOut("clear() to release the notification");
		}
		const pid_t child = ::fork();
		if (child == 0)
			std::exit(0);
		g_ForkDone.set();
		clearing.join();
		return child < 0 ? 2 : waitForChild(child);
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
		{"forked-child-locked", forkedChildLocked},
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
