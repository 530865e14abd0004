//
// StdQueueContender.h
//
// A std::deque guarded by a std::mutex, with a std::condition_variable to
// wake plain worker threads.
//

#ifndef StdQueueContender_INCLUDED
#define StdQueueContender_INCLUDED

#include "BenchHandler.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Passes heap messages in order through one locked deque, where a null pointer tells a worker to
// quit. Posting gives up ownership; the worker that pops a message frees it.
class StdQueueContender
{
public:
	static const char* Name() { return "std::mutex+cv"; }

	struct Message
	{
		int payload = 0;
	};

	StdQueueContender(int workers, BenchHandler& handler)
	{
		for (int i = 0; i < workers; ++i)
		{
			m_Threads.emplace_back([this, &handler] {
				for (;;)
				{
					// Declared outside the locked block, so that handling and deleting the message
					// hold up no other thread.
					std::unique_ptr<Message> pMessage;
					{
						std::unique_lock<std::mutex> lock(m_Mutex);
						// The predicate covers spurious wake-ups and a notify sent before this
						// wait began.
						m_Ready.wait(lock, [this] { return !m_Queue.empty(); });
						pMessage.reset(m_Queue.front());
						m_Queue.pop_front();
					}
					if (!pMessage)
						break;
					handler.Handle();
				}
			});
		}
	}

	void Post()
	{
		push(new Message);
	}

	void Stop()
	{
		// Nulls queue behind pending messages, so those are taken first.
		for (std::size_t i = 0; i < m_Threads.size(); ++i)
			push(nullptr);
		for (std::thread& thread: m_Threads)
			thread.join();
	}

private:
	void push(Message* pMessage)
	{
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			m_Queue.push_back(pMessage);
		}
		m_Ready.notify_one();
	}

	std::mutex m_Mutex;
	std::condition_variable m_Ready;
	std::deque<Message*> m_Queue;
	std::vector<std::thread> m_Threads;
};

#endif // StdQueueContender_INCLUDED
