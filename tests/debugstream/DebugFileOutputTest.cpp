//
// DebugFileOutputTest.cpp
//
// The file output against system calls that a table of cases scripts: short
// writes, interrupted writes, a full output, refused writes, each without a
// real disk or pipe.
//

#include "FreshTemporaryFile.h"
#include "ReadLines.h"

#include <DebugFileOutput.h>
#include <DebugSystemCalls.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
	// What one write does: take at most `accept` bytes, or fail with `error`.
	struct Step
	{
		long accept; // kAll: whatever is asked
		int error;
	};
	const long kAll = -1;
	Step takes(long bytes)
	{
		return {bytes, 0};
	}
	Step fails(int error)
	{
		return {0, error};
	}

	// A clock of the test's own: it moves only by advanceAtFirstWait, at the
	// first poll with a timeout, which says so (waiting), once the reader
	// thread has read it.
	struct Clock
	{
		std::atomic<long long> milliseconds{0};
		std::thread::id reader;
		std::promise<void> waiting;
		std::promise<void> read;
		std::atomic_flag bRead = ATOMIC_FLAG_INIT;
		int advanceAtFirstWait = 0;
	};

	// The output as the fake system sees it. Writes follow the script, then
	// take everything; poll answers `bReady` (false: the wait times out).
	struct FakeSystem
	{
		mode_t mode = S_IFIFO;
		std::deque<Step> script;
		bool bReady = false;
		std::string output;
		std::size_t position = 0; // where the next write goes, as in a file opened without O_APPEND
		int waits = 0; // polls with a timeout
		int sendFlags = 0;
		bool bRaiseSigpipe = false; // an EPIPE raises SIGPIPE, as a real pipe's does
		int readyAfterMilliseconds = 0; // how long a poll takes to say that the output is writable
		std::promise<void>* pWaiting = nullptr; // set at the first poll with a timeout
		std::future<void>* pDrained = nullptr; // a poll with a timeout answers once it is ready (within 10 s)
		struct Clock* pClock = nullptr; // null: the real clock
		std::vector<int> timeouts; // of every poll

		static FakeSystem* s_pCurrent;

		static ssize_t write(int, const void* pData, std::size_t size)
		{
			FakeSystem& fake = *s_pCurrent;
			Step step = {kAll, 0};
			if (!fake.script.empty())
			{
				step = fake.script.front();
				fake.script.pop_front();
			}
			if (step.error != 0)
			{
				if (step.error == EPIPE && fake.bRaiseSigpipe)
					::raise(SIGPIPE);
				errno = step.error;
				return -1;
			}
			const std::size_t taken = step.accept == kAll ? size : std::min(size, static_cast<std::size_t>(step.accept));
			// Past the end, as in a file, the gap reads as zero bytes.
			if (fake.position > fake.output.size())
				fake.output.resize(fake.position, '\0');
			fake.output.replace(fake.position, taken, static_cast<const char*>(pData), taken);
			fake.position += taken;
			return static_cast<ssize_t>(taken);
		}
		static ssize_t send(int fd, const void* pData, std::size_t size, int flags)
		{
			s_pCurrent->sendFlags = flags;
			return write(fd, pData, size);
		}
		static int fstat(int, struct stat* pInfo)
		{
			std::memset(pInfo, 0, sizeof(*pInfo));
			pInfo->st_mode = s_pCurrent->mode;
			pInfo->st_size = static_cast<off_t>(s_pCurrent->output.size());
			return 0;
		}
		static int poll(struct pollfd* pFds, nfds_t, int milliseconds)
		{
			if (milliseconds != 0)
				++s_pCurrent->waits;
			s_pCurrent->timeouts.push_back(milliseconds);
			if (milliseconds != 0 && s_pCurrent->pClock && s_pCurrent->pClock->advanceAtFirstWait != 0)
				return advanceTheClock(*s_pCurrent->pClock, pFds);
			if (milliseconds != 0 && s_pCurrent->pDrained)
				return waitUntilDrained(*s_pCurrent, pFds);
			if (s_pCurrent->bReady && s_pCurrent->readyAfterMilliseconds > 0)
				std::this_thread::sleep_for(std::chrono::milliseconds(s_pCurrent->readyAfterMilliseconds));
			pFds->revents = s_pCurrent->bReady ? POLLOUT : 0;
			return s_pCurrent->bReady ? 1 : 0;
		}
		static std::chrono::steady_clock::time_point now()
		{
			Clock* const pClock = s_pCurrent->pClock;
			if (!pClock)
				return std::chrono::steady_clock::now();
			// Read before the reader's first read is told: the clock may move
			// as soon as it is.
			const long long milliseconds = pClock->milliseconds.load();
			if (std::this_thread::get_id() == pClock->reader && !pClock->bRead.test_and_set())
				pClock->read.set_value();
			return std::chrono::steady_clock::time_point(std::chrono::hours(1) + std::chrono::milliseconds(milliseconds));
		}
		// An output that becomes writable once the clock has moved on.
		static int advanceTheClock(Clock& clock, struct pollfd* pFds)
		{
			clock.waiting.set_value();
			clock.read.get_future().wait_for(std::chrono::seconds(10));
			clock.milliseconds += clock.advanceAtFirstWait;
			clock.advanceAtFirstWait = 0;
			pFds->revents = POLLOUT;
			return 1;
		}
		// An output that a reader drains at the moment the test says, however
		// long the line's own wait would have been.
		static int waitUntilDrained(FakeSystem& fake, struct pollfd* pFds)
		{
			if (fake.pWaiting)
			{
				fake.pWaiting->set_value();
				fake.pWaiting = nullptr;
			}
			const bool bDrained = fake.pDrained->wait_for(std::chrono::seconds(10)) == std::future_status::ready;
			pFds->revents = bDrained ? POLLOUT : 0;
			return bDrained ? 1 : 0;
		}
	};
	FakeSystem* FakeSystem::s_pCurrent = nullptr;

	class FakeOutput: public testing::Test
	{
	protected:
		FakeOutput()
		{
			FakeSystem::s_pCurrent = &fake;
			setDebugSystemCallsForTest(&kCalls);
		}
		~FakeOutput() override
		{
			setDebugSystemCallsForTest(nullptr);
		}

		// A host descriptor: its kind is looked up at each line, so a case
		// sets fake.mode whenever it likes. No real descriptor is touched.
		bool write(const std::string& line)
		{
			DebugFileOutput& output = this->output();
			return output.Write(line, 0);
		}
		DebugFileOutput& output()
		{
			if (!m_pOutput)
				m_pOutput.reset(new DebugFileOutput(1000, DebugFileOutput::kHosts, std::string()));
			return *m_pOutput;
		}

		FakeSystem fake;

	private:
		static const DebugSystemCalls kCalls;
		std::unique_ptr<DebugFileOutput> m_pOutput;
	};
	const DebugSystemCalls FakeOutput::kCalls = {&FakeSystem::write, &FakeSystem::send, &FakeSystem::fstat, &FakeSystem::poll, &FakeSystem::now};

	struct WriteCase
	{
		const char* name;
		mode_t mode;
		std::vector<Step> script;
		bool bReady;
		bool bWritten; // the line is written whole (else it is lost)
		const char* pOutput; // what the output holds afterwards
	};

	void PrintTo(const WriteCase& c, std::ostream* pOut)
	{
		*pOut << c.name;
	}

	const char kLine[] = "0123456789\n";

	const WriteCase kWriteCases[] = {
		{"InterruptedWriteIsRetried", S_IFIFO, {fails(EINTR), fails(EINTR)}, false, true, kLine},
		{"ShortWritesToAPipeAreContinued", S_IFIFO, {takes(3), takes(4)}, false, true, kLine},
		{"FullOutputIsWaitedForUntilItTakesBytes", S_IFIFO, {takes(2), fails(EAGAIN), fails(EAGAIN)}, true, true, kLine},
		{"FullOutputThatStaysFullCutsTheLine", S_IFIFO, {takes(4), fails(EAGAIN)}, false, false, "0123"},
		{"ShortWriteToARegularFileLeavesItsPartForTheMarker", S_IFREG, {takes(4), fails(ENOSPC)}, false, false, "0123"},
		{"FullDiskLosesTheLine", S_IFREG, {fails(ENOSPC)}, false, false, ""},
		{"FileSizeLimitLosesTheLine", S_IFREG, {fails(EFBIG)}, false, false, ""},
		{"PipeWithoutReaderLosesTheLine", S_IFIFO, {fails(EPIPE)}, false, false, ""},
		{"SocketWithoutReaderLosesTheLine", S_IFSOCK, {takes(5), fails(EPIPE)}, false, false, "01234"},
	};

	class WriteCases: public FakeOutput, public testing::WithParamInterface<WriteCase>
	{
	};
}

TEST_P(WriteCases, LineIsWrittenWholeOrLost)
{
	const WriteCase& c = GetParam();
	fake.mode = c.mode;
	fake.script.assign(c.script.begin(), c.script.end());
	fake.bReady = c.bReady;

	EXPECT_EQ(write(kLine), c.bWritten);
	EXPECT_EQ(fake.output, c.pOutput);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteCases, testing::ValuesIn(kWriteCases),
	[](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(FakeOutput, CutLineEndsWithTheMarkerBeforeTheNextLine)
{
	fake.script = {takes(4), fails(EAGAIN)};
	EXPECT_FALSE(write(kLine));
	fake.bReady = true; // a reader has come
	EXPECT_TRUE(write("next\n"));
	EXPECT_EQ(fake.output, std::string("0123") + DebugFileOutput::CutMarker() + "\nnext\n");
}

TEST_F(FakeOutput, CutMarkerThatTheOutputTakesInPartIsResumedWhereItStopped)
{
	fake.script = {takes(4), fails(EPIPE)};
	EXPECT_FALSE(write(kLine));
	fake.script = {takes(2), fails(EPIPE)}; // two bytes of the marker, then the line is lost
	EXPECT_FALSE(write("lost\n"));
	EXPECT_TRUE(write("next\n"));
	EXPECT_EQ(fake.output, std::string("0123") + DebugFileOutput::CutMarker() + "\nnext\n");
}

TEST_F(FakeOutput, ForkedChildLeavesTheParentsCutLineToTheParent)
{
	// The parent ends its own cut line with its next line; a marker from
	// the child as well would end it twice.
	fake.script = {takes(4), fails(EAGAIN)};
	EXPECT_FALSE(write(kLine));
	output().AfterFork();
	fake.bReady = true;
	EXPECT_TRUE(write("child\n"));
	EXPECT_EQ(fake.output, "0123child\n");
}

TEST_F(FakeOutput, OutputThatKeepsTakingAByteAtATimeIsCutAtTheBoundOfTheWholeLine)
{
	// Writable again after every byte, but never ready for more: the line
	// has the same half second as a line to an output that stays full,
	// counted from its first wait, not from its last byte.
	const std::string line(2000, 'a');
	for (int i = 0; i < 2000; ++i)
	{
		fake.script.push_back(takes(1));
		fake.script.push_back(fails(EAGAIN));
	}
	fake.bReady = true;
	fake.readyAfterMilliseconds = 1;
	EXPECT_FALSE(write(line + "\n"));
	EXPECT_LT(fake.output.size(), line.size());
}

TEST_F(FakeOutput, LineBehindALineThatWaitsForTheOutputIsLostWithinItsOwnHalfSecond)
{
	// The first line waits for a full pipe, holding the output, and the
	// pipe is drained only once the second line has given up. The second
	// line's half second covers its wait for the first line: it is lost
	// then, instead of waiting for the first line's whole wait and its own.
	std::promise<void> waiting;
	std::promise<void> secondDone;
	std::future<void> firstWaits = waiting.get_future();
	std::future<void> drained = secondDone.get_future();
	fake.script = {takes(4), fails(EAGAIN)};
	fake.pWaiting = &waiting;
	fake.pDrained = &drained;
	fake.bReady = true; // after the drain
	output();
	bool bFirst = false;
	std::thread first([this, &bFirst] { bFirst = write(kLine); });
	const bool bFirstWaits = firstWaits.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
	const bool bSecond = write("second\n");
	secondDone.set_value();
	first.join();
	EXPECT_TRUE(bFirstWaits) << "the first line never waited for the output";
	EXPECT_FALSE(bSecond) << "the second line waited for the first one's whole wait";
	EXPECT_TRUE(bFirst);
	EXPECT_EQ(fake.output, kLine);
}

TEST_F(FakeOutput, LineThatWaitedForTheLockHasOnlyWhatIsLeftOfItsHalfSecondForTheOutput)
{
	// The first line waits for the full output, holding the lock, until
	// the second line has started and 300 ms have gone by. The second line
	// then finds the output full too: it waits the 200 ms left of its half
	// second, not a half second of its own.
	Clock clock;
	clock.reader = std::this_thread::get_id();
	clock.advanceAtFirstWait = 300;
	fake.pClock = &clock;
	fake.bReady = true; // at the second line's wait
	fake.script = {takes(4), fails(EAGAIN), takes(kAll), fails(EAGAIN)};
	output();
	bool bFirst = false;
	std::thread first([this, &bFirst] { bFirst = write(kLine); });
	const bool bFirstWaits = clock.waiting.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
	const bool bSecond = write("second\n");
	first.join();
	EXPECT_TRUE(bFirstWaits) << "the first line never waited for the output";
	EXPECT_TRUE(bFirst);
	EXPECT_TRUE(bSecond);
	ASSERT_EQ(fake.timeouts.size(), 2u);
	EXPECT_EQ(fake.timeouts[0], 501);
	EXPECT_EQ(fake.timeouts[1], 201) << "the wait for the output did not count the wait for the lock";
	fake.pClock = nullptr;
}

TEST_F(FakeOutput, StalledOutputCostsOneAttemptPerLineUntilItIsWritableAgain)
{
	// The first line waits for the whole bound, in vain.
	fake.script = {takes(4), fails(EAGAIN)};
	EXPECT_FALSE(write(kLine));
	EXPECT_EQ(fake.waits, 1);

	// Later lines are lost at once, with no wait, even a short one that the
	// full pipe's last page still takes (the lost-line notice): bytes that
	// nobody reads do not end the stall.
	fake.script = {fails(EAGAIN), takes(kAll), fails(EAGAIN), fails(EAGAIN)};
	EXPECT_FALSE(write(kLine));
	EXPECT_FALSE(write("lost\n"));
	EXPECT_FALSE(write(kLine));
	EXPECT_FALSE(write(kLine));
	EXPECT_EQ(fake.waits, 1);

	// Once it is writable again, a full output is waited for again.
	fake.script = {takes(2), fails(EAGAIN)};
	fake.bReady = true;
	EXPECT_TRUE(write(kLine));
	EXPECT_EQ(fake.waits, 2);
	EXPECT_EQ(fake.output, std::string("0123") + DebugFileOutput::CutMarker() + "\n" + kLine);
}

TEST_F(FakeOutput, SocketIsWrittenWithoutSigpipe)
{
	fake.mode = S_IFSOCK;
	EXPECT_TRUE(write(kLine));
	EXPECT_NE(fake.sendFlags & MSG_NOSIGNAL, 0);
}

TEST_F(FakeOutput, HostDescriptorIsLookedAtAgainAtEachLine)
{
	// A file at first, whose short write would cut the line. Then the host
	// points it at a pipe, whose short writes are continued.
	fake.mode = S_IFREG;
	EXPECT_TRUE(write(kLine));
	fake.mode = S_IFIFO;
	fake.script = {takes(3)};
	EXPECT_TRUE(write(kLine));
	EXPECT_EQ(fake.output, std::string(kLine) + kLine);
}

TEST_F(FakeOutput, HostDescriptorTurnedIntoABrokenPipeAfterTheLookRaisesNoSigpipe)
{
	// The host points it at a pipe without reader between the look at its
	// kind (a regular file) and the write: SIGPIPE's default would end the
	// process here.
	fake.mode = S_IFREG;
	fake.bRaiseSigpipe = true;
	fake.script = {fails(EPIPE)};
	EXPECT_FALSE(write(kLine));
	sigset_t pending;
	sigpending(&pending);
	EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(FakeOutput, ShortWriteToAFileTakesBackNothingAndIsEndedWithTheMarker)
{
	// Room comes back for another writer (another process, or the host on a
	// descriptor it shares) right after the short write: its bytes follow
	// the part in the file, and stay. The next line of this process ends the
	// part with the marker first.
	const std::string marker = std::string(DebugFileOutput::CutMarker()) + "\n";
	for (const std::string other: {"", "OTHER\n"})
	{
		SCOPED_TRACE(other);
		fake = FakeSystem();
		fake.mode = S_IFREG;
		fake.output = "HOST\n";
		fake.position = fake.output.size();
		fake.script = {takes(4)};
		DebugFileOutput output(1000, DebugFileOutput::kHosts, std::string());
		EXPECT_FALSE(output.Write(kLine, 0));
		EXPECT_EQ(fake.output, "HOST\n0123");
		fake.output += other;
		fake.position = fake.output.size();
		EXPECT_TRUE(output.Write("next\n", 0));
		EXPECT_EQ(fake.output, "HOST\n0123" + other + marker + "next\n");
	}
}

namespace
{
	// A real file, whose writes a script may first make short or refuse, as
	// a full disk or the file-size limit does; then they go to the file.
	struct ScriptedFile
	{
		static std::deque<Step> s_Script;

		static ssize_t write(int fd, const void* pData, std::size_t size)
		{
			Step step = {kAll, 0};
			if (!s_Script.empty())
			{
				step = s_Script.front();
				s_Script.pop_front();
			}
			if (step.error != 0)
			{
				errno = step.error;
				return -1;
			}
			return ::write(fd, pData, step.accept == kAll ? size : std::min(size, static_cast<std::size_t>(step.accept)));
		}
	};
	std::deque<Step> ScriptedFile::s_Script;

	const DebugSystemCalls kScriptedFileCalls = {&ScriptedFile::write, &::send, &::fstat, &::poll, &std::chrono::steady_clock::now};

	struct RotationCase
	{
		const char* name;
		std::vector<Step> atTheMove; // what the old file does with the marker when the rotation comes
		const char* pOldEnd; // what the old file ends with
	};

	void PrintTo(const RotationCase& c, std::ostream* pOut)
	{
		*pOut << c.name;
	}

	const RotationCase kRotationCases[] = {
		{"RoomCameBack", {}, "0123\\xCUT\n"},
		{"StillNoRoom", {fails(EFBIG)}, "0123"},
	};

	class RotationCases: public testing::TestWithParam<RotationCase>
	{
	protected:
		RotationCases()
		{
			setDebugSystemCallsForTest(&kScriptedFileCalls);
		}
		~RotationCases() override
		{
			ScriptedFile::s_Script.clear();
			setDebugSystemCallsForTest(nullptr);
		}
	};
}

TEST_P(RotationCases, CutLineWaitingForItsMarkerIsEndedInTheFileItWasCutIn)
{
	// A line is cut, the marker finds no room either, and the file is
	// renamed away before a line gets through: the marker belongs to the
	// old file, if anywhere, and the new one starts with a line.
	const RotationCase& c = GetParam();
	const FreshTemporaryFile file;
	const std::string rotated = file.path() + ".1";
	const int fd = DebugFileOutput::OpenForAppend(file.path().c_str());
	ASSERT_GE(fd, 0);
	DebugFileOutput output(fd, DebugFileOutput::kOwned, file.path());
	EXPECT_TRUE(output.Write("first\n", 0));
	ScriptedFile::s_Script = {takes(4), fails(EFBIG), fails(EFBIG)};
	EXPECT_FALSE(output.Write(kLine, 0));
	EXPECT_FALSE(output.Write("lost\n", 0));
	ASSERT_EQ(::rename(file.path().c_str(), rotated.c_str()), 0);

	ScriptedFile::s_Script.assign(c.atTheMove.begin(), c.atTheMove.end());
	EXPECT_TRUE(output.Write("after\n", 1)); // a second later: the rotation check
	EXPECT_EQ(ReadText(rotated), std::string("first\n") + c.pOldEnd);
	EXPECT_EQ(ReadText(file.path()), "after\n");
	::unlink(rotated.c_str());
}

INSTANTIATE_TEST_SUITE_P(Markers, RotationCases, testing::ValuesIn(kRotationCases),
	[](const testing::TestParamInfo<RotationCase>& info) { return std::string(info.param.name); });
