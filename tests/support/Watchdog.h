//
// Watchdog.h
//
// Bounds a wait that has no bound of its own (End(), a join): a wait that
// runs past its bound ends the process with a report of what it waited for.
// Also the short bound that the tests' quick waits share.
//

#ifndef Watchdog_INCLUDED
#define Watchdog_INCLUDED

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// The bound of every wait in a test for what a healthy run does within
// milliseconds: a worker to take a notification or to stop, End() to
// return, a thread to block on the queue, a callback to be entered. A fault
// that keeps it from happening then fails its test within seconds, not at a
// long bound or at CTest's timeout. The slowest of these waits takes under
// 0.1 s in a healthy run, under ThreadSanitizer too: this leaves thirty
// times that for a loaded machine. A wait for what is slow by design (a
// handler that takes seconds, tens of thousands of notifications posted, a
// line through a pipe read slowly) keeps a bound of its own.
constexpr std::chrono::milliseconds kShortWait(3000);

class Watchdog
{
public:
	explicit Watchdog(std::string what, std::chrono::milliseconds bound = std::chrono::seconds(10));
		/// Starts watching on a thread of its own. If this object is not
		/// destroyed within bound, writes "timed out after <bound> waiting for
		/// <what>" to standard output and to standard error (a test may
		/// have pointed either one elsewhere) and ends the process with status 1:
		/// what hangs still runs with the caller's objects, so the process
		/// cannot go on. The default bound suits a wait whose time the
		/// system sets (a pipe, many threads); a wait for what takes
		/// milliseconds gives kShortWait.

	~Watchdog();
		/// Stops watching: the wait ended in time.

	Watchdog(const Watchdog&) = delete;
	Watchdog& operator = (const Watchdog&) = delete;

private:
	void watch();

	const std::string m_What;
	const std::chrono::milliseconds m_Bound;
	std::mutex m_Mutex;
	std::condition_variable m_Ended;
	bool m_bEnded; // guarded by m_Mutex
	std::thread m_Thread;
};

#endif // Watchdog_INCLUDED
