//
// demo.cpp
//
// A small host: four workers share the queue, three threads post the four
// kinds of notification into it, one observer listens on the observer hub,
// a few container records are compared, then End() shuts the queue down.
//

#include <C_ContainerNotification.h>
#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_NotificationCenter.h>
#include <C_SessionNotification.h>
#include <C_WorkerThreadInterface.h>

#include <Poco/NObserver.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
	const int kWorkers = 4;
	const int kProducers = 3;
	// A multiple of KINDS, so each producer posts 500 of each kind and the three together post
	// 6000.
	const int kPerProducer = 2000;

	enum Kind
	{
		CONTAINER,
		FILE_KIND,
		NAVIGATION,
		SESSION,
		// Not a kind but their count: it sizes the arrays below and is the divisor that picks a
		// kind, so it must stay last.
		KINDS
	};
	// Indexed by Kind, so the names must keep the order of the enumerators.
	const char* const kKindNames[KINDS] = {"container", "file", "navigation", "session"};

	// Each worker counts what it received, by kind, and keeps the name of the
	// last navigation notification it saw.
	class CountingWorker: public C_WorkerThreadInterface
	{
	public:
		bool ProcessNotification(Poco::Notification* pNotification) override
		{
			if (dynamic_cast<C_ContainerNotification*>(pNotification))
				++m_Received[CONTAINER];
			else if (dynamic_cast<C_FileNotification*>(pNotification))
				++m_Received[FILE_KIND];
			else if (C_NavigationNotification* pNavigation = dynamic_cast<C_NavigationNotification*>(pNotification))
			{
				++m_Received[NAVIGATION];
				// The string is written on a pool thread and may be read from another, so it needs
				// the lock; the counters are atomic and do without.
				std::lock_guard<std::mutex> lock(m_Mutex);
				m_LastNavigationName = pNavigation->name();
			}
			else if (dynamic_cast<C_SessionNotification*>(pNotification))
				++m_Received[SESSION];
			// True keeps the worker in its loop; false would stop it.
			return true;
		}

		int Received(int kind) const { return m_Received[kind].load(); }

		std::string LastNavigationName() const
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			return m_LastNavigationName;
		}

	private:
		// The empty braces start every counter at zero.
		std::atomic<int> m_Received[KINDS] = {};
		mutable std::mutex m_Mutex;
		std::string m_LastNavigationName;
	};

	class SessionObserver
	{
	public:
		// Runs on whichever thread posts, so several producers can be in here at once; hence the
		// atomic counter.
		void OnSession(const Poco::AutoPtr<C_SessionNotification>&) { ++m_iSeen; }
		int Seen() const { return m_iSeen.load(); }

	private:
		std::atomic<int> m_iSeen{0};
	};

	// Returns a new notification whose single reference passes to the caller, and from there to
	// the queue.
	Poco::Notification* makeNotification(int producer, int i)
	{
		const std::string id = std::to_string(producer) + "." + std::to_string(i);
		switch (i % KINDS)
		{
		case CONTAINER:
		{
			// Only multiples of 4 get here, so i % 8 makes every other record global: 0 is, 4 is
			// not, 8 is.
			C_ContainerNotificationData record("box-" + id, producer, i % 8 == 0, "session-" + std::to_string(producer));
			return new C_ContainerNotification(record);
		}
		case FILE_KIND:
			return new C_FileNotification("/tmp/file-" + id);
		case NAVIGATION:
			return new C_NavigationNotification("page-" + id);
		default:
			return new C_SessionNotification("session-" + id, C_SessionNotification::SESSION_OPENED);
		}
	}
}

int main()
{
	const auto start = std::chrono::steady_clock::now();
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();

	SessionObserver observer;
	Poco::NObserver<SessionObserver, C_SessionNotification> observation(observer, &SessionObserver::OnSession);
	hub.GetNotificationCenter().addObserver(observation);

	// Built at its final size and never grown: the workers hold a mutex and atomics, so they
	// cannot be moved, and the hub uses them in place until End() returns.
	std::vector<CountingWorker> workers(kWorkers);
	for (CountingWorker& worker: workers)
		hub.AddQueueWorker(worker);

	std::vector<std::thread> producers;
	for (int p = 0; p < kProducers; ++p)
	{
		// p is captured by value because the loop changes it while the threads run.
		producers.emplace_back([&hub, p] {
			for (int i = 0; i < kPerProducer; ++i)
			{
				hub.PostQueueNotification(makeNotification(p, i));
				// Every hundredth one is also broadcast, synchronously, to the observers.
				if (i % 100 == 0)
					hub.GetNotificationCenter().postNotification(new C_SessionNotification("broadcast", C_SessionNotification::SESSION_CREATED));
			}
		});
	}
	for (std::thread& producer: producers)
		producer.join();

	// A global record matches whatever the session; a session's record does not.
	const C_ContainerNotificationData global("box", 3, true, "s1");
	const C_ContainerNotificationData local("box", 3, false, "s2");
	// Same name and type, so only the left record's flag decides: global skips the session check
	// and gives true, while local compares "s2" with "s1" and gives false.
	const bool globalMatches = global == local;
	const bool localMatches = local == global;

	// The producers are joined, so nothing more is posted; once this returns the counts are final.
	hub.End();
	// The hub refers to observer, a local, so the registration must end before main() returns.
	hub.GetNotificationCenter().removeObserver(observation);
	const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

	const int posted = kProducers * kPerProducer;
	int handled = 0;
	std::printf("\nposted to the queue: %d\n", posted);
	std::printf("%-10s %10s %10s %10s %10s\n", "worker", kKindNames[0], kKindNames[1], kKindNames[2], kKindNames[3]);
	for (int w = 0; w < kWorkers; ++w)
	{
		std::printf("%-10d", w);
		for (int kind = 0; kind < KINDS; ++kind)
		{
			std::printf(" %10d", workers[w].Received(kind));
			handled += workers[w].Received(kind);
		}
		std::printf("   last navigation: %s\n", workers[w].LastNavigationName().c_str());
	}
	std::printf("discarded by End(): %d\n", posted - handled);
	// Expect 60, 20 from each producer; session notifications sent through the queue never reach
	// the observer.
	std::printf("session broadcasts seen by the observer: %d\n", observer.Seen());
	std::printf("global == session record: %s, session == global record: %s\n",
		globalMatches ? "true" : "false", localMatches ? "true" : "false");
	std::printf("elapsed: %.1f ms\n", elapsedMs);
	return 0;
}
