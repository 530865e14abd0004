//
// DebugSpinLock.h
//
// Definition of the DebugSpinLock class. Internal to the DebugStream library.
//

#ifndef DebugSpinLock_INCLUDED
#define DebugSpinLock_INCLUDED

#include <atomic>
#include <thread>

class DebugSpinLock
	/// A lock for a stretch as short as one write to a regular file. A thread
	/// that finds it taken looks again a few times, then gives up its
	/// processor and looks again, rather than sleeping in the kernel to be
	/// woken later, which costs more than the stretch itself: lines from many
	/// threads go one at a time at the pace of the writes. Not for a stretch
	/// that may wait (a full pipe): that takes a std::mutex.
	///
	/// lock() and unlock() as std::lock_guard calls them; any thread.
{
public:
	void lock() noexcept
	{
		while (m_bTaken.exchange(true, std::memory_order_acquire))
			waitUntilFree();
	}

	void unlock() noexcept
	{
		m_bTaken.store(false, std::memory_order_release);
	}

	void Reset() noexcept
		/// Frees the lock in a child made by fork(), whose only thread is
		/// the forking one: a thread of the parent may have held it.
	{
		m_bTaken.store(false, std::memory_order_relaxed);
	}

private:
	void waitUntilFree() noexcept
	{
		// A yield is a system call: a waiter mostly pauses, which leaves
		// the processor's resources to the thread that holds the lock, and
		// yields only now and then, for a holder that waits for a processor.
		const int kLooksBeforeYield = 1024;
		for (int looks = 1; m_bTaken.load(std::memory_order_relaxed); ++looks)
		{
			pause();
			if (looks % kLooksBeforeYield == 0)
				std::this_thread::yield();
		}
	}

	static void pause() noexcept
	{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
		__builtin_ia32_pause();
#elif defined(__GNUC__) && defined(__aarch64__)
		__asm__ __volatile__("yield");
#endif
	}

	std::atomic<bool> m_bTaken{false};
};

#endif // DebugSpinLock_INCLUDED
