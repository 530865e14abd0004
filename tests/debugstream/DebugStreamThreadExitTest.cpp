//
// DebugStreamThreadExitTest.cpp
//
// A thread's lines when the thread ends, on every platform: what the thread
// left open is freed and counted lost, and a line that a thread-local
// object's destructor writes after that still reaches the sink.
//

#include "LineCapture.h"

#include <DebugStream.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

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
