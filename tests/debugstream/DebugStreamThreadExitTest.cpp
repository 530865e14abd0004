//
// DebugStreamThreadExitTest.cpp
//
// A thread's lines when the thread ends, on every platform: what the thread
// left open is freed and counted lost, and a line that a thread-local
// object's destructor writes after that still reaches the sink. On Windows,
// threads of every kind that a host makes leave none of the heap behind.
//

#include "LineCapture.h"
#include "Watchdog.h"

#include <DebugStream.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#ifdef _WIN32
#include <process.h>
#include <pthread.h>
#include <windows.h>
#endif

namespace
{
	// Writes a line as its thread's thread-local objects are destroyed.
	struct LateWriter
	{
		LateWriter() = default;
		LateWriter(const LateWriter&) = delete;
		LateWriter& operator=(const LateWriter&) = delete;
		~LateWriter()
		{
			DebugStream::acqFlux("late") << "from a thread_local destructor" << endl;
		}
	};
}

TEST(DebugStreamThreadExit, LinesLeftOpenAreCountedLostOnceTheirThreadHasEnded)
{
	const LineCapture capture;
	const std::uint64_t before = DebugStream::LostLines();

	const Watchdog watchdog("a thread that writes three lines to end", kShortWait);
	std::thread([] {
		DebugStream::acqFlux("whole") << "written" << endl;
		DebugStream::acqFlux("open") << "never ended";
		DebugStream::acqFlux("open") << "never ended either";
	}).join();

	EXPECT_EQ(capture.Count("written"), 1);
	EXPECT_EQ(capture.Count("never ended"), 0);
	EXPECT_EQ(DebugStream::LostLines() - before, 2u);
}

TEST(DebugStreamThreadExit, LineFromAThreadLocalDestructorIsWrittenAndTheThreadsEnd)
{
	// Threads one after the other, each with a writer built before its first
	// line and one built after: their destructors run on either side of the
	// freeing of the thread's lines, whichever side the platform takes.
	const int kThreads = 50;
	const LineCapture capture;

	const Watchdog watchdog("50 threads that write lines from thread_local destructors to end one after the other");
	for (int t = 0; t < kThreads; ++t)
	{
		std::thread([] {
			thread_local LateWriter t_Before;
			static_cast<void>(&t_Before);
			DebugStream::acqFlux("thread") << "first" << endl;
			thread_local LateWriter t_After;
			static_cast<void>(&t_After);
		}).join();
	}

	EXPECT_EQ(capture.Count("first"), kThreads);
	EXPECT_EQ(capture.Count("from a thread_local destructor"), 2 * kThreads);
}

#ifdef _WIN32

namespace
{
	// The blocks in use in every heap of the process.
	long busyHeapBlocks()
	{
		HANDLE heaps[256];
		const DWORD count = ::GetProcessHeaps(256, heaps);
		long busy = 0;
		for (DWORD h = 0; h < count && h < 256; ++h)
		{
			if (!::HeapLock(heaps[h]))
				continue;
			PROCESS_HEAP_ENTRY entry{};
			while (::HeapWalk(heaps[h], &entry))
			{
				if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
					++busy;
			}
			::HeapUnlock(heaps[h]);
		}
		return busy;
	}

	void writeOneLine()
	{
		DebugStream::acqFlux("kind") << "one line" << endl;
	}

	void* pthreadStart(void*)
	{
		writeOneLine();
		return nullptr;
	}

	unsigned __stdcall crtStart(void*)
	{
		writeOneLine();
		return 0;
	}

	DWORD WINAPI windowsStart(LPVOID)
	{
		writeOneLine();
		return 0;
	}

	void waitAndClose(HANDLE thread)
	{
		ASSERT_NE(thread, nullptr);
		EXPECT_EQ(::WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
		::CloseHandle(thread);
	}

	// Writes a line, leaves another open, and switches back to pBack.
	VOID WINAPI writeInFiber(LPVOID pBack)
	{
		DebugStream::acqFlux("fiber") << "written" << endl;
		DebugStream::acqFlux("fiber") << "left open";
		::SwitchToFiber(pBack);
	}

	struct ThreadKind
	{
		const char* name;
		void (*runOne)();
	};

	const ThreadKind kThreadKinds[] = {
		{"std::thread", [] { std::thread(&writeOneLine).join(); }},
		{"pthread_create", [] {
			 pthread_t thread;
			 ASSERT_EQ(pthread_create(&thread, nullptr, &pthreadStart, nullptr), 0);
			 pthread_join(thread, nullptr);
		 }},
		{"_beginthreadex", [] {
			 waitAndClose(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &crtStart, nullptr, 0, nullptr)));
		 }},
		{"CreateThread", [] { waitAndClose(::CreateThread(nullptr, 0, &windowsStart, nullptr, 0, nullptr)); }},
	};
}

TEST(DebugStreamThreadExit, ThreadsOfEveryKindThatWroteALineLeaveNoHeapBlocksBehind)
{
	// A thread of the pthread library gives back the block of its
	// thread_local variables before the system ends it: reading them again
	// to free the thread's lines made a new block (two or three heap blocks
	// a thread) that nothing gave back.
	const int kThreads = 300;
	const LineCapture capture;

	const Watchdog watchdog("1280 threads that write a line to end one after the other", std::chrono::seconds(45));
	for (const ThreadKind& kind: kThreadKinds)
	{
		SCOPED_TRACE(kind.name);
		// The first threads fill the runtime's pools and the capture.
		for (int t = 0; t < 20; ++t)
			kind.runOne();
		const long before = busyHeapBlocks();
		for (int t = 0; t < kThreads; ++t)
			kind.runOne();
		EXPECT_LT(busyHeapBlocks() - before, kThreads / 4);
	}
	EXPECT_EQ(capture.Count("one line"), 4 * (20 + kThreads));
}

TEST(DebugStreamThreadExit, LinesOfAFiberDeletedOnItsOwnThreadAreFreedOnceAsTheThreadEnds)
{
	// The fiber's deletion frees the thread's lines, the line it left open
	// counted lost; the thread's end, later, must not free them again.
	const LineCapture capture;
	const std::uint64_t before = DebugStream::LostLines();

	const Watchdog watchdog("a thread whose fiber writes lines to end", kShortWait);
	std::thread([] {
		void* const pMain = ::ConvertThreadToFiber(nullptr);
		ASSERT_NE(pMain, nullptr);
		void* const pFiber = ::CreateFiber(0, &writeInFiber, pMain);
		ASSERT_NE(pFiber, nullptr);
		::SwitchToFiber(pFiber);
		::DeleteFiber(pFiber);
		::ConvertFiberToThread();
	}).join();

	EXPECT_EQ(capture.Count("written"), 1);
	EXPECT_EQ(DebugStream::LostLines() - before, 1u);
}

#endif // _WIN32
