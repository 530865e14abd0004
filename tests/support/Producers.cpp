//
// Producers.cpp
//

#include "Producers.h"

#include "CountingNotification.h"

#include <C_NotificationCenter.h>

Producers::Producers(int threads, int perThread):
	m_iThreads(threads),
	m_bStop(false),
	m_iPosted(0),
	m_iAwaited(0)
{
	for (int p = 0; p < threads; ++p)
		m_Threads.emplace_back(&Producers::post, this, p, perThread);
}

Producers::~Producers()
{
	Stop();
}

void Producers::Join()
{
	for (std::thread& thread: m_Threads)
	{
		if (thread.joinable())
			thread.join();
	}
}

void Producers::Stop()
{
	m_bStop = true;
	Join();
}

bool Producers::WaitForPosted(int count, std::chrono::milliseconds bound)
{
	std::unique_lock<std::mutex> lock(m_Mutex);
	m_iAwaited = count;
	// A poster that raises the count to count after this store notifies
	// under the lock; one that raised it before, this check sees.
	const bool bReached = m_Reached.wait_for(lock, bound, [this, count] { return m_iPosted.load() >= count; });
	m_iAwaited = 0;
	return bReached;
}

int Producers::Posted() const
{
	return m_iPosted.load();
}

void Producers::post(int first, int perThread)
{
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
	for (int i = 0; !m_bStop.load() && (perThread == kUntilStopped || i < perThread); ++i)
	{
		hub.PostQueueNotification(new CountingNotification(first + i * m_iThreads));
		// Counted once the queue has it, so that Posted() never counts one
		// that is not there yet. Only the post that reaches the awaited
		// count takes the lock.
		if (++m_iPosted == m_iAwaited.load())
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			m_Reached.notify_all();
		}
	}
}
