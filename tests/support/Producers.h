//
// Producers.h
//
// Threads that post CountingNotifications to the hub's queue at once, each
// with ids that no other thread of the set posts.
//

#ifndef Producers_INCLUDED
#define Producers_INCLUDED

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class Producers
{
public:
	static const int kUntilStopped = -1;
		/// perThread for threads that post until Stop().

	Producers(int threads, int perThread);
		/// Starts threads threads. Thread p posts ids p, p + threads,
		/// p + 2 * threads and so on: perThread notifications (ids 0 to
		/// threads * perThread - 1 in all), or until Stop() if perThread
		/// is kUntilStopped. The queue takes over each notification.

	~Producers();
		/// Stops and joins the threads that still run (see Stop()).

	Producers(const Producers&) = delete;
	Producers& operator = (const Producers&) = delete;

	void Join();
		/// Waits until every thread has posted its share. Blocks for as
		/// long as the posting takes: the caller bounds it (see Watchdog).
		/// Call from the thread that made this object.

	void Stop();
		/// Asks the threads to stop after the notification each is
		/// posting, whether or not they have posted their share, and
		/// joins them. Call from the thread that made this object.

	bool WaitForPosted(int count, std::chrono::milliseconds bound);
		/// Waits until count notifications have been posted in all, at
		/// most bound. Call from one thread at a time.

	int Posted() const;
		/// Notifications posted so far, by every thread. Any thread may call it.

private:
	void post(int first, int perThread);

	const int m_iThreads;
	std::atomic<bool> m_bStop;
	std::atomic<int> m_iPosted;
	std::atomic<int> m_iAwaited; // the count that WaitForPosted() waits for, or 0
	std::mutex m_Mutex;
	std::condition_variable m_Reached;
	std::vector<std::thread> m_Threads; // touched only by the thread that made this object
};

#endif // Producers_INCLUDED
