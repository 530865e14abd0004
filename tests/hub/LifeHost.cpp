//
// LifeHost.cpp
//
// A host whose own threads go on using the library while the process ends,
// or that sets limits and forks around the library's first line. The mode is
// the first argument; the process exits with 0 when all went well, and any
// fault ends it otherwise (a signal, an exception that escapes a thread, or a
// status of the checks below).
//
//   threads-after-end        End(), then host threads post to the observer
//                            hub, wait on the queue and post to it while
//                            main returns
//   threads-without-end      the same with a worker still running and no
//                            End(); the threads also call GetInstance()
//   thread-ended-in-queue-lock
//                            (Windows) a host thread is inside the queue's
//                            lock, for good, while main returns: the system
//                            ends it there, and the exit must not wait on
//                            the lock it leaves held
//   file-size-limit-at-exit  the debug stream's file is at the host's
//                            RLIMIT_FSIZE; the workers' stop lines at exit
//                            and a line from a host static's destructor are
//                            dropped, and the process exits with 0
//   fork-while-first-line-waits
//                            the first line of the process waits for a full
//                            pipe while the host forks; every child writes a
//                            line and ends
//

#include "CountingNotification.h"
#include "ScriptedWorker.h"
#include "Watchdog.h"

#include <C_NotificationCenter.h>
#include <DebugStream.h>

#include <Poco/Event.h>
#include <Poco/NObserver.h>
#include <Poco/Notification.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "ChildWait.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
#ifndef _WIN32
	[[noreturn]] void failed(const char* pWhat, int status)
	{
		std::fprintf(stderr, "LifeHost: %s\n", pWhat);
		std::fflush(nullptr);
		std::_Exit(status);
	}
#endif

	C_NotificationCenter& hub()
	{
		return C_NotificationCenter::GetInstance();
	}

#ifdef _WIN32
	// The program's statics are destroyed while a worker left running still
	// runs: on Windows the library hears of the exit only after them. Never
	// destroyed.
	ScriptedWorker& g_Worker = *new ScriptedWorker;
#else
	// Built before the hub: destroyed after the exit-time stop, as the
	// library asks of a worker.
	ScriptedWorker g_Worker;
#endif

	class Listener
	{
	public:
		void Heard(const Poco::AutoPtr<Poco::Notification>&)
		{
			m_iHeard.fetch_add(1, std::memory_order_relaxed);
		}

	private:
		std::atomic<int> m_iHeard{0};
	};

	// Never destroyed: the host's threads reach it until the process ends.
	Listener& g_Listener = *new Listener;

	// Each host thread counts its rounds; main returns once every one of
	// them has done a few, so that all of them are inside the library.
	std::atomic<int> g_Rounds[4];

	void countRound(int thread)
	{
		g_Rounds[thread].fetch_add(1, std::memory_order_relaxed);
	}

	// Host threads that use the observer hub, wait on the queue, post to it
	// and fetch the hub for as long as the process lives; an exception that
	// leaves one of them ends the process.
	void startHostThreads(bool bGetInstanceEachTime)
	{
		hub().GetNotificationCenter().addObserver(
			Poco::NObserver<Listener, Poco::Notification>(g_Listener, &Listener::Heard));
		std::thread([bGetInstanceEachTime] {
			Poco::NotificationCenter& observers = hub().GetNotificationCenter();
			for (;;)
			{
				(bGetInstanceEachTime ? hub().GetNotificationCenter() : observers).postNotification(new Poco::Notification);
				countRound(0);
			}
		}).detach();
		std::thread([bGetInstanceEachTime] {
			Poco::NotificationQueue& queue = hub().GetNotificationQueue();
			for (;;)
			{
				Poco::Notification::Ptr pTaken((bGetInstanceEachTime ? hub().GetNotificationQueue() : queue).waitDequeueNotification(1));
				countRound(1);
			}
		}).detach();
		std::thread([] {
			for (;;)
			{
				hub().PostQueueNotification(new CountingNotification);
				countRound(2);
			}
		}).detach();
		std::thread([] {
			for (;;)
			{
				hub();
				countRound(3);
			}
		}).detach();
		const Watchdog watchdog("the host threads to use the hub", kShortWait);
		for (std::atomic<int>& rounds: g_Rounds)
		{
			while (rounds.load(std::memory_order_relaxed) < 100)
				std::this_thread::yield();
		}
	}

	int threadsAfterEnd()
	{
		hub().AddQueueWorker(g_Worker);
		hub().End();
		startHostThreads(false);
		return 0;
	}

	int threadsWithoutEnd()
	{
		hub().AddQueueWorker(g_Worker);
		startHostThreads(true);
		return 0;
	}

#ifdef _WIN32
	// Released inside the queue's clear(), under the queue's lock: tells
	// main that its thread is there, and stays there.
	class HoldingNotification: public Poco::Notification
	{
	public:
		explicit HoldingNotification(Poco::Event& inside):
			m_Inside(inside)
		{
		}

		~HoldingNotification() override
		{
			m_Inside.set();
			// Never set, never destroyed: the system ends the thread here,
			// long before the wait's bound, which is far past the test's.
			(new Poco::Event)->tryWait(600000);
		}

	private:
		Poco::Event& m_Inside;
	};

	int threadEndedInQueueLock()
	{
		Poco::NotificationQueue& queue = hub().GetNotificationQueue();
		Poco::Event& inside = *new Poco::Event;
		queue.enqueueNotification(new HoldingNotification(inside));
		queue.enqueueNotification(new CountingNotification);
		std::thread([&queue] { queue.clear(); }).detach();
		if (!inside.tryWait(kShortWait.count()))
		{
			std::fprintf(stderr, "LifeHost: the queue's clear() did not release the first notification\n");
			return 2;
		}
		return 0;
	}
#else
	// Built before the first line of the process: destroyed after every
	// exit step that the library registers at its first line or first hub.
	struct LateLine
	{
		bool bArmed = false;
		~LateLine()
		{
			if (bArmed)
				DebugStream::acqFlux("LifeHost") << "a line past the file-size limit, from a static's destructor" << endl;
		}
	} g_LateLine;

	int fileSizeLimitAtExit()
	{
		// DEBUGSTREAM names a file, emptied here: a run starts with no lines.
		const char* const pPath = std::getenv("DEBUGSTREAM");
		if (!pPath || *pPath != '/')
			failed("DEBUGSTREAM must name a file by its full path", 2);
		const int fd = ::open(pPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0)
			failed("cannot empty the file that DEBUGSTREAM names", 2);
		::close(fd);
		DebugStream::acqFlux("LifeHost") << "the first line" << endl;
		g_LateLine.bArmed = true;
		hub().AddQueueWorker(g_Worker);

		// From here on no line fits: each is dropped and counted, while the
		// host goes on.
		struct stat info;
		struct rlimit limit;
		if (::stat(pPath, &info) != 0 || ::getrlimit(RLIMIT_FSIZE, &limit) != 0)
			failed("stat or getrlimit", 2);
		limit.rlim_cur = static_cast<rlim_t>(info.st_size);
		if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
			failed("setrlimit", 2);
		const std::uint64_t lost = DebugStream::LostLines();
		DebugStream::acqFlux("LifeHost") << "a line past the file-size limit" << endl;
		if (DebugStream::LostLines() != lost + 1)
			failed("a line past the file-size limit was not counted as lost", 3);
		return 0;
	}

	// The sanitizers' allocators of this compiler are not made safe across a
	// fork: a child forked while another thread allocates waits for their
	// lock for good. Under them, fork only while the writer sleeps (on the
	// pipe, or on a lock), which holds no lock of theirs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	bool mayForkBeside(pid_t thread)
	{
		if (thread == 0)
			return false;
		std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
		std::string line;
		std::getline(stat, line);
		const std::size_t end = line.rfind(')');
		return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
	}
#else
	bool mayForkBeside(pid_t)
	{
		return true;
	}
#endif

	int forkWhileFirstLineWaits()
	{
		// A pipe that nobody reads, filled up: the first line waits for it
		// (at most half a second) while it holds the output's lock.
		int pipeFds[2];
		if (::pipe(pipeFds) != 0)
			return 2;
		::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
		const std::string filler(4096, 'x');
		while (::write(pipeFds[1], filler.data(), filler.size()) > 0)
		{
		}
		const std::string setting = "/dev/fd/" + std::to_string(pipeFds[1]);
		::setenv("DEBUGSTREAM", setting.c_str(), 1);

		std::atomic<bool> bWritten{false};
		std::atomic<pid_t> writerId{0};
		std::thread writer([&bWritten, &writerId] {
			writerId.store(static_cast<pid_t>(::syscall(SYS_gettid)));
			DebugStream::acqFlux("writer") << "the first line, into a full pipe" << endl;
			bWritten.store(true);
		});
		const Watchdog watchdog("the first line to give up on the full pipe, and its children to end", std::chrono::seconds(20));
		std::vector<pid_t> children;
		while (!bWritten.load() && children.size() < 100)
		{
			if (!mayForkBeside(writerId.load()))
				continue;
			const pid_t child = ::fork();
			if (child < 0)
				break;
			if (child == 0)
			{
				DebugStream::acqFlux("child") << "a line of the child" << endl;
				std::_Exit(0);
			}
			children.push_back(child);
		}
		for (const pid_t child: children)
		{
			int status = -1;
			if (!WaitForChild(child, std::chrono::milliseconds(5000), status))
				failed("a child forked around the first line did not end within 5 s: killed", 4);
			if (!ChildExitedWith(status, 0))
				failed("a child forked around the first line failed", 5);
		}
		writer.join();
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
		{"threads-after-end", threadsAfterEnd},
		{"threads-without-end", threadsWithoutEnd},
#ifdef _WIN32
		{"thread-ended-in-queue-lock", threadEndedInQueueLock},
#else
		{"file-size-limit-at-exit", fileSizeLimitAtExit},
		{"fork-while-first-line-waits", forkWhileFirstLineWaits},
#endif
	};
	const std::string mode = argc > 1 ? argv[1] : "";
	for (const Mode& candidate: modes)
	{
		if (mode == candidate.pName)
			return candidate.run();
	}
	std::fprintf(stderr, "usage: LifeHost <mode>: see the comment at the top of LifeHost.cpp\n");
	return 2;
}
