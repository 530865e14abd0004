//
// MoodycamelContender.h
//
// moodycamel::BlockingConcurrentQueue of heap messages, served by plain threads.
//

#ifndef MoodycamelContender_INCLUDED
#define MoodycamelContender_INCLUDED

#include "BenchHandler.h"

#include <blockingconcurrentqueue.h>

#include <thread>
#include <vector>

// Passes heap messages through a concurrent queue to threads that block on it, with a null pointer
// as the quit signal. The worker that dequeues a message deletes it.
class MoodycamelContender
{
public:
	static const char* Name() { return "moodycamel"; }

	struct Message
	{
		int payload = 0;
	};

	MoodycamelContender(int workers, BenchHandler& handler)
	{
		for (int i = 0; i < workers; ++i)
		{
			m_Threads.emplace_back([this, &handler] {
				for (;;)
				{
					Message* pMessage = nullptr;
					m_Queue.wait_dequeue(pMessage);
					if (!pMessage)
						break;
					handler.Handle();
					delete pMessage;
				}
			});
		}
	}

	void Post()
	{
		m_Queue.enqueue(new Message);
	}

	void Stop()
	{
		// One null per thread, since each worker leaves at its first. Order holds only per
		// producer, so nulls can overtake messages from other threads.
		for (std::size_t i = 0; i < m_Threads.size(); ++i)
			m_Queue.enqueue(nullptr);
		for (std::thread& thread: m_Threads)
			thread.join();
	}

private:
	moodycamel::BlockingConcurrentQueue<Message*> m_Queue;
	std::vector<std::thread> m_Threads;
};

#endif // MoodycamelContender_INCLUDED
