//
// demo.cpp
//
// A small host: four workers share the queue, three threads post into it,
// one observer listens on the observer hub, then End() shuts the queue down.
//

#include <C_NotificationCenter.h>
#include <C_WorkerThreadInterface.h>

#include <Poco/NObserver.h>
#include <Poco/Thread.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
	const int kWorkers = 4;
	const int kProducers = 3;
	const int kPerProducer = 2000;

	std::atomic<int> g_Destroyed(0);

	class DemoNotification: public Poco::Notification
	{
	public:
		explicit DemoNotification(int producer): m_iProducer(producer) {}
		int Producer() const { return m_iProducer; }

	protected:
		~DemoNotification() { ++g_Destroyed; }

	private:
		int m_iProducer;
	};

	class CountingWorker: public C_WorkerThreadInterface
	{
	public:
		bool ProcessNotification(Poco::Notification* pNotification) override
		{
			if (dynamic_cast<DemoNotification*>(pNotification))
				++m_iHandled;
			return true;
		}

		int Handled() const { return m_iHandled.load(); }

	private:
		std::atomic<int> m_iHandled{0};
	};

	class Observer
	{
	public:
		void OnDemo(const Poco::AutoPtr<DemoNotification>&) { ++m_iSeen; }
		int Seen() const { return m_iSeen.load(); }

	private:
		std::atomic<int> m_iSeen{0};
	};
}

int main()
{
	const auto start = std::chrono::steady_clock::now();
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();

	Observer observer;
	Poco::NObserver<Observer, DemoNotification> observation(observer, &Observer::OnDemo);
	hub.GetNotificationCenter().addObserver(observation);

	std::vector<CountingWorker> workers(kWorkers);
	for (CountingWorker& worker: workers)
		hub.AddQueueWorker(worker);

	std::vector<std::thread> producers;
	for (int p = 0; p < kProducers; ++p)
	{
		producers.emplace_back([&hub, p] {
			for (int i = 0; i < kPerProducer; ++i)
			{
				hub.PostQueueNotification(new DemoNotification(p));
				// Every hundredth one is also broadcast, synchronously, to the observers.
				if (i % 100 == 0)
					hub.GetNotificationCenter().postNotification(new DemoNotification(p));
			}
		});
	}
	for (std::thread& producer: producers)
		producer.join();

	hub.End();
	hub.GetNotificationCenter().removeObserver(observation);
	const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

	const int posted = kProducers * kPerProducer;
	int handled = 0;
	std::printf("\nposted to the queue:   %d\n", posted);
	for (int w = 0; w < kWorkers; ++w)
	{
		std::printf("handled by worker %d:   %d\n", w, workers[w].Handled());
		handled += workers[w].Handled();
	}
	std::printf("discarded by End():    %d\n", posted - handled);
	std::printf("seen by the observer:  %d\n", observer.Seen());
	std::printf("destroyed:             %d\n", g_Destroyed.load());
	std::printf("elapsed:               %.1f ms\n", elapsedMs);
	return 0;
}
