//
// BenchHandler.h
//
// What every contender's worker does with one message: a fixed amount of busy
// work, then a count the producer side waits on.
//

#ifndef BenchHandler_INCLUDED
#define BenchHandler_INCLUDED

#include <atomic>
#include <chrono>
#include <thread>

class BenchHandler
{
public:
	explicit BenchHandler(long workNanoseconds):
		m_WorkNs(workNanoseconds),
		m_Handled(0)
	{
	}

	void Handle()
	{
		if (m_WorkNs > 0)
		{
			const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(m_WorkNs);
			while (std::chrono::steady_clock::now() < end)
			{
			}
		}
		m_Handled.fetch_add(1, std::memory_order_release);
	}

	void Reset()
	{
		m_Handled.store(0);
	}

	void WaitFor(long count) const
	{
		while (m_Handled.load(std::memory_order_acquire) < count)
			std::this_thread::yield();
	}

private:
	const long m_WorkNs;
	std::atomic<long> m_Handled;
};

#endif // BenchHandler_INCLUDED
