//
// DebugFileOutputWindowsTest.cpp
//
// The file output on Windows: against calls that a table of cases scripts
// (short writes, a full disk, a broken pipe, a full pipe that does not wait,
// a console that refuses), and against the process's own descriptors and
// files, where the bytes must go out as they are.
//

// POCO's headers first: they include winsock2.h before windows.h, which
// DebugSystemCalls.h includes.
#include <Poco/Event.h>

#include <DebugDestination.h>
#include <DebugFileOutput.h>
#include <DebugOutput.h>
#include <DebugSystemCalls.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
	// What one WriteFile does: take at most `accept` bytes, or fail with `error`.
	struct Step
	{
		long accept; // kAll: whatever is asked
		DWORD error;
	};
	const long kAll = -1;
	Step takes(long bytes)
	{
		return {bytes, 0};
	}
	Step fails(DWORD error)
	{
		return {0, error};
	}

	// The output as the fake system sees it. Writes follow the script, then
	// take everything, or nothing once bFullAfterScript (a non-blocking pipe
	// that stays full). Its clock moves only when the writer pauses.
	struct FakeSystem
	{
		DWORD type = FILE_TYPE_PIPE;
		bool bHasHandle = true;
		std::deque<Step> script;
		bool bFullAfterScript = false;
		std::size_t largestAccepted = std::numeric_limits<std::size_t>::max(); // more is refused, as an old console does
		std::string output;
		int writes = 0;
		int pauses = 0;
		ULONGLONG now = 0;
		std::vector<bool> atEnd; // for each write, whether it asked for the file's end

		static FakeSystem* s_pCurrent;

		static std::intptr_t getOsHandle(int)
		{
			return s_pCurrent->bHasHandle ? 0x1234 : -1;
		}
		static DWORD WINAPI getFileType(HANDLE)
		{
			return s_pCurrent->type;
		}
		static BOOL WINAPI writeFile(HANDLE, LPCVOID pData, DWORD size, LPDWORD pWritten, LPOVERLAPPED pOverlapped)
		{
			FakeSystem& fake = *s_pCurrent;
			++fake.writes;
			fake.atEnd.push_back(pOverlapped != nullptr && pOverlapped->Offset == 0xFFFFFFFF && pOverlapped->OffsetHigh == 0xFFFFFFFF);
			*pWritten = 0;
			Step step = {fake.bFullAfterScript ? 0 : kAll, 0};
			if (!fake.script.empty())
			{
				step = fake.script.front();
				fake.script.pop_front();
			}
			if (step.error == 0 && size > fake.largestAccepted)
				step.error = ERROR_NOT_ENOUGH_MEMORY;
			if (step.error != 0)
			{
				::SetLastError(step.error);
				return FALSE;
			}
			const DWORD taken = step.accept == kAll ? size : (std::min)(size, static_cast<DWORD>(step.accept));
			fake.output.append(static_cast<const char*>(pData), taken);
			*pWritten = taken;
			return TRUE;
		}
		static VOID WINAPI sleep(DWORD milliseconds)
		{
			++s_pCurrent->pauses;
			s_pCurrent->now += milliseconds;
		}
		static ULONGLONG WINAPI tickCount()
		{
			return s_pCurrent->now;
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

		// A host descriptor: its handle and kind are looked up at each line,
		// so a case sets fake.type whenever it likes. No real one is touched.
		bool write(const std::string& line)
		{
			if (!m_pOutput)
				m_pOutput.reset(new DebugFileOutput(1000, DebugFileOutput::kHosts, std::string()));
			return m_pOutput->Write(line, 0);
		}

		FakeSystem fake;

	private:
		static const DebugSystemCalls kCalls;
		std::unique_ptr<DebugFileOutput> m_pOutput;
	};
	const DebugSystemCalls FakeOutput::kCalls = {
		&FakeSystem::getOsHandle, &FakeSystem::getFileType, &FakeSystem::writeFile, &FakeSystem::sleep, &FakeSystem::tickCount};

	struct WriteCase
	{
		const char* name;
		DWORD type;
		std::vector<Step> script;
		bool bFullAfterScript;
		bool bWritten; // the line is written whole (else it is lost)
		const char* pOutput; // what the output holds afterwards
	};

	void PrintTo(const WriteCase& c, std::ostream* pOut)
	{
		*pOut << c.name;
	}

	const char kLine[] = "0123456789\n";

	const WriteCase kWriteCases[] = {
		{"ShortWritesToAPipeAreContinued", FILE_TYPE_PIPE, {takes(3), takes(4)}, false, true, kLine},
		{"ShortWritesToAConsoleAreContinued", FILE_TYPE_CHAR, {takes(6)}, false, true, kLine},
		{"FullPipeIsTriedAgainUntilItTakesBytes", FILE_TYPE_PIPE, {takes(2), takes(0), takes(0)}, false, true, kLine},
		{"FullPipeThatStaysFullCutsTheLine", FILE_TYPE_PIPE, {takes(4)}, true, false, "0123"},
		{"ShortWriteToADiskFileLeavesItsPartForTheMarker", FILE_TYPE_DISK, {takes(4)}, false, false, "0123"},
		{"FullDiskLosesTheLine", FILE_TYPE_DISK, {fails(ERROR_DISK_FULL)}, false, false, ""},
		{"PipeWithoutReaderLosesTheLine", FILE_TYPE_PIPE, {takes(5), fails(ERROR_BROKEN_PIPE)}, false, false, "01234"},
		{"PipeBeingClosedLosesTheLine", FILE_TYPE_PIPE, {fails(ERROR_NO_DATA)}, false, false, ""},
		{"ConsoleThatRefusesLosesTheLine", FILE_TYPE_CHAR, {fails(ERROR_INVALID_HANDLE)}, false, false, ""},
	};

	class WriteCases: public FakeOutput, public testing::WithParamInterface<WriteCase>
	{
	};
}

TEST_P(WriteCases, LineIsWrittenWholeOrLost)
{
	const WriteCase& c = GetParam();
	fake.type = c.type;
	fake.script.assign(c.script.begin(), c.script.end());
	fake.bFullAfterScript = c.bFullAfterScript;

	EXPECT_EQ(write(kLine), c.bWritten);
	EXPECT_EQ(fake.output, c.pOutput);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WriteCases, testing::ValuesIn(kWriteCases),
	[](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(FakeOutput, CutLineEndsWithTheMarkerBeforeTheNextLine)
{
	fake.script = {takes(4), fails(ERROR_BROKEN_PIPE)};
	EXPECT_FALSE(write(kLine));
	fake.script = {takes(2), fails(ERROR_BROKEN_PIPE)}; // two bytes of the marker, then the line is lost
	EXPECT_FALSE(write("lost\n"));
	EXPECT_TRUE(write("next\n"));
	EXPECT_EQ(fake.output, std::string("0123") + DebugFileOutput::CutMarker() + "\nnext\n");
}

TEST_F(FakeOutput, StalledPipeCostsOneTryPerLineUntilALineGoesOutWhole)
{
	// The first line waits for the whole bound, in vain.
	fake.script = {takes(4)};
	fake.bFullAfterScript = true;
	EXPECT_FALSE(write(kLine));
	EXPECT_GE(fake.now, 500u);
	EXPECT_LT(fake.now, 600u);

	// Later lines are lost at once: one write each, no pause, even where the
	// pipe still takes the few bytes of the marker.
	const int pauses = fake.pauses;
	const int writes = fake.writes;
	EXPECT_FALSE(write(kLine));
	EXPECT_FALSE(write(kLine));
	EXPECT_EQ(fake.writes, writes + 2);
	fake.script = {takes(kAll)};
	EXPECT_FALSE(write(kLine));
	EXPECT_FALSE(write(kLine));
	EXPECT_EQ(fake.pauses, pauses);

	// A line that goes out whole ends the stall: a full pipe is waited for again.
	fake.script.clear();
	fake.bFullAfterScript = false;
	EXPECT_TRUE(write(kLine));
	fake.script = {takes(2), takes(0)};
	EXPECT_TRUE(write(kLine));
	EXPECT_EQ(fake.pauses, pauses + 1);
	EXPECT_EQ(fake.output, std::string("0123") + DebugFileOutput::CutMarker() + "\n" + kLine + kLine);
}

TEST_F(FakeOutput, PipeThatKeepsTakingAByteAtATimeIsCutAtTheBoundOfTheWholeLine)
{
	// Room for one byte after every pause, never for more: the line has the
	// same half second as a line to a pipe that stays full, counted from its
	// first wait, not from its last byte.
	const std::string line(2000, 'a');
	for (int i = 0; i < 2000; ++i)
	{
		fake.script.push_back(takes(1));
		fake.script.push_back(takes(0));
	}
	EXPECT_FALSE(write(line + "\n"));
	EXPECT_LT(fake.output.size(), line.size());
	EXPECT_LT(fake.now, 600u);
}

TEST_F(FakeOutput, LongLineGoesToAConsoleInPiecesItTakes)
{
	fake.type = FILE_TYPE_CHAR;
	fake.largestAccepted = 16384;
	const std::string line = std::string(100000, 'c') + "\n";
	EXPECT_TRUE(write(line));
	EXPECT_EQ(fake.output, line);
}

TEST_F(FakeOutput, HostDescriptorIsLookedAtAgainAtEachLine)
{
	// A file at first, whose short write would cut the line. Then the host
	// points it at a pipe, whose short writes are continued; then closes it.
	fake.type = FILE_TYPE_DISK;
	EXPECT_TRUE(write(kLine));
	fake.type = FILE_TYPE_PIPE;
	fake.script = {takes(3)};
	EXPECT_TRUE(write(kLine));
	fake.bHasHandle = false;
	EXPECT_FALSE(write(kLine));
	EXPECT_EQ(fake.writes, 3);
	EXPECT_EQ(fake.output, std::string(kLine) + kLine);
}

TEST_F(FakeOutput, FileOpenedByItsPathIsWrittenAtItsEndAndTheHostsAtItsPosition)
{
	fake.type = FILE_TYPE_DISK;
	{
		DebugFileOutput owned(::_dup(1), DebugFileOutput::kOwned, std::string());
		EXPECT_TRUE(owned.Write(kLine, 0));
	}
	EXPECT_TRUE(write(kLine));
	EXPECT_EQ(fake.atEnd, (std::vector<bool>{true, false}));
}

namespace
{
	std::string readFile(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	std::string fileNamed(const char* pWhat)
	{
		return std::string("DebugFileOutputWindowsTest-") + pWhat + "-" + std::to_string(::_getpid()) + ".log";
	}

	// Points descriptor fd of the process, with the stream on it, at a new
	// file in text mode, as the C runtime opens standard output and
	// standard error, and back again at the end.
	class DescriptorToTextFile
	{
	public:
		DescriptorToTextFile(FILE* pStream, const std::string& path):
			m_pStream(pStream),
			m_Fd(::_fileno(pStream)),
			m_Path(path)
		{
			std::fflush(m_pStream);
			m_Saved = ::_dup(m_Fd);
			const int file = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE);
			::_dup2(file, m_Fd);
			::_close(file);
		}
		~DescriptorToTextFile()
		{
			std::fflush(m_pStream);
			::_dup2(m_Saved, m_Fd);
			::_close(m_Saved);
			std::remove(m_Path.c_str());
		}
		int fd() const
		{
			return m_Fd;
		}

	private:
		FILE* const m_pStream;
		const int m_Fd;
		const std::string m_Path;
		int m_Saved;
	};
}

TEST(DebugFileOutputWindows, LinesToStandardOutputAndStandardErrorEndWithLfAndTheHostsKeepTheirOwnEnding)
{
	for (FILE* const pStream: {stdout, stderr})
	{
		SCOPED_TRACE(pStream == stdout ? "stdout" : "stderr");
		const std::string path = fileNamed(pStream == stdout ? "stdout" : "stderr");
		std::string text;
		{
			const DescriptorToTextFile redirected(pStream, path);
			DebugFileOutput output(redirected.fd(), DebugFileOutput::kHosts, std::string());
			EXPECT_TRUE(output.Write("line\n", 0));
			std::fputs("host\n", pStream);
			std::fflush(pStream);
			EXPECT_TRUE(output.Write("line\n", 0));
			std::fflush(pStream);
			text = readFile(path);
		}
		EXPECT_EQ(text, "line\nhost\r\nline\n");
	}
}

namespace
{
	// Bounds a wait for a thread that may wait for a lock for good. The
	// report goes to standard error with no stream: the lock held may be
	// standard output's, which the watchdog's report would wait for too.
	void awaitOrEnd(Poco::Event& done, const char* pWhat)
	{
		if (done.tryWait(10000))
			return;
		const std::string report = std::string("\ntimed out after 10000 ms waiting for ") + pWhat + "\n";
		::_write(2, report.data(), static_cast<unsigned>(report.size()));
		::TerminateProcess(::GetCurrentProcess(), 1);
	}
}

TEST(DebugFileOutputWindows, LineNeverLandsInsideWhatTheHostWritesUnderItsStreamsLock)
{
	// The host's printf() of a long text writes it in parts, under the
	// stream's lock; here the host holds the lock itself across two writes.
	// A line written meanwhile waits for the lock (at most the second the
	// host gives it before it goes on), rather than go between the parts.
	// The host then writes a line of its own while it still holds the lock:
	// the waiting line must not hold the output's own lock meanwhile.
	const std::string path = fileNamed("mixed");
	std::string text;
	{
		const DescriptorToTextFile redirected(stdout, path);
		DebugFileOutput output(redirected.fd(), DebugFileOutput::kHosts, std::string());
		// Set once and left set: the host and this thread both wait for the line.
		Poco::Event inside(Poco::Event::EVENT_MANUALRESET);
		Poco::Event lineWritten(Poco::Event::EVENT_MANUALRESET);
		Poco::Event hostDone(Poco::Event::EVENT_MANUALRESET);
		bool bLineWritten = false;
		bool bHostsLineWritten = false;
		std::thread host([&] {
			::_lock_file(stdout);
			std::fputs("host: first part, ", stdout);
			std::fflush(stdout);
			inside.set();
			lineWritten.tryWait(1000);
			std::fputs("second part\n", stdout);
			std::fflush(stdout);
			bHostsLineWritten = output.Write("host's line\n", 0);
			::_unlock_file(stdout);
			hostDone.set();
		});
		awaitOrEnd(inside, "the host to write the first part");
		std::thread line([&] {
			bLineWritten = output.Write("line\n", 0);
			lineWritten.set();
		});
		awaitOrEnd(hostDone, "the host's writes to stdout");
		awaitOrEnd(lineWritten, "the line to stdout");
		host.join();
		line.join();
		EXPECT_TRUE(bLineWritten);
		EXPECT_TRUE(bHostsLineWritten);
		text = readFile(path);
	}
	EXPECT_EQ(text, "host: first part, second part\r\nhost's line\nline\n");
}

TEST(DebugFileOutputWindows, FileNamedByItsPathIsAppendedToWhateverElseWritesIt)
{
	// Two outputs on one file, as two processes that share a DEBUGSTREAM
	// file have: each line goes after everything already in it.
	const std::string path = fileNamed("appended");
	{
		std::ofstream(path, std::ios::binary) << "before\n";
	}
	ASSERT_EQ(::_putenv(("DEBUGSTREAM=" + path).c_str()), 0);
	{
		std::string notice;
		const std::unique_ptr<DebugOutput> first(DebugDestination::Open(notice));
		const std::unique_ptr<DebugOutput> second(DebugDestination::Open(notice));
		ASSERT_TRUE(first && second);
		EXPECT_EQ(notice, "");
		EXPECT_TRUE(first->Write("first 1\n", 0));
		EXPECT_TRUE(second->Write("second 1\n", 0));
		EXPECT_TRUE(first->Write("first 2\n", 0));
		EXPECT_EQ(readFile(path), "before\nfirst 1\nsecond 1\nfirst 2\n");
	}
	::_putenv("DEBUGSTREAM=");
	std::remove(path.c_str());
}
