//
// DebugStreamTest.cpp
//
// The debug stream: the written line's form and escaping, where lines go,
// the sink hook, threads that write at once, and outputs that fail.
//
// The destination is read once per process, so every test here sets
// DEBUGSTREAM before its first line; CTest runs each test in its own process.
//

#include "TempFile.h"

#include <DebugStream.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// The signal handler test writes lines from a handler on purpose.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options()
{
	return "report_signal_unsafe=0";
}
#endif

namespace
{
	const char* const kPrefix = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z \d+ )";

	void useDestination(const std::string& setting)
	{
		::setenv("DEBUGSTREAM", setting.c_str(), 1);
	}

	// Matches a whole written line: prefix, tag, TAB, items.
	bool isLine(const std::string& line, const std::string& tagPattern, const std::string& itemsPattern)
	{
		return std::regex_match(line, std::regex(std::string(kPrefix) + tagPattern + "\t" + itemsPattern));
	}

	struct HookedLine
	{
		bool bNullTag;
		std::string tag;
		std::string items;
	};

	// Installs a hook collecting lines for the test's lifetime.
	class Hooked
	{
	public:
		Hooked()
		{
			DebugStream::SetSinkHook([this](const char* pTag, const std::string& items) { lines.push_back(HookedLine{pTag == nullptr, pTag ? pTag : "", items}); });
		}
		~Hooked()
		{
			DebugStream::SetSinkHook(DebugStream::SinkHook());
		}

		std::vector<HookedLine> lines;
	};
}

TEST(DebugStream, FileLineHoldsUtcTimeThreadTagTabAndItems)
{
	TempFile file;
	useDestination(file.Path());
	const char* pNull = nullptr;

	DebugStream::acqFlux(".\\src\\Tag.cpp") << "Op::Name" << std::string(" value=") << 42 << " " << -7
											<< " " << INT_MIN << " " << pNull << endl;
	DebugStream::acqFlux(nullptr) << "untagged" << endl;

	const std::vector<std::string> lines = file.Lines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(isLine(lines[0], R"(\.\\src\\Tag\.cpp)", R"(Op::Name value=42 -7 -2147483648 \(null\))")) << lines[0];
	EXPECT_TRUE(isLine(lines[1], "-", "untagged")) << lines[1];
	EXPECT_EQ(file.Contents().back(), '\n');
}

TEST(DebugStream, ControlBytesAreEscapedSoEveryStatementIsOneLine)
{
	struct Case
	{
		std::string items;
		std::string written;
	};
	const Case cases[] = {
		{"plain text", "plain text"},
		{"forged\n2026-01-01T00:00:00.000000Z 1 x\tline", "forged\\x0A2026-01-01T00:00:00.000000Z 1 x\\x09line"},
		{"cr\rlf", "cr\\x0Dlf"},
		{std::string("nul\0byte", 8), "nul\\x00byte"},
		{"\x1F\x7F", "\\x1F\\x7F"},
		{"caf\xC3\xA9 \xFF\xFE", "caf\xC3\xA9 \xFF\xFE"},
		{"back\\slash", "back\\slash"},
		{"\n", "\\x0A"},
		{"\\x0A", "\\x5Cx0A"},
		{"\\\\x41\\", "\\\\x5Cx41\\"},
	};
	TempFile file;
	useDestination(file.Path());

	for (const Case& c: cases)
		DebugStream::acqFlux("tag\nx") << c.items << endl;

	const std::vector<std::string> lines = file.Lines();
	ASSERT_EQ(lines.size(), sizeof(cases) / sizeof(cases[0]));
	for (std::size_t i = 0; i < lines.size(); ++i)
	{
		const std::string expectedEnd = std::string("tag\\x0Ax\t") + cases[i].written;
		ASSERT_GE(lines[i].size(), expectedEnd.size());
		EXPECT_EQ(lines[i].substr(lines[i].size() - expectedEnd.size()), expectedEnd) << "case " << i;
	}
}

TEST(DebugStream, HookReceivesTagAndItemsUnescapedUntilEmptyHookRestoresTheOutput)
{
	TempFile file;
	useDestination(file.Path());
	{
		Hooked hooked;
		DebugStream::acqFlux("tag") << "a\nb" << 1 << endl;
		DebugStream::acqFlux(nullptr) << "no tag" << endl;

		ASSERT_EQ(hooked.lines.size(), 2u);
		EXPECT_FALSE(hooked.lines[0].bNullTag);
		EXPECT_EQ(hooked.lines[0].tag, "tag");
		EXPECT_EQ(hooked.lines[0].items, "a\nb1");
		EXPECT_TRUE(hooked.lines[1].bNullTag);
		EXPECT_EQ(hooked.lines[1].items, "no tag");
	}
	EXPECT_TRUE(file.Lines().empty());

	DebugStream::acqFlux("tag") << "to the file" << endl;
	ASSERT_EQ(file.Lines().size(), 1u);
	EXPECT_TRUE(isLine(file.Lines()[0], "tag", "to the file"));
}

TEST(DebugStream, NewLineDropsAnUnfinishedOneAndASecondEndlWritesNothing)
{
	Hooked hooked;

	DebugStream::acqFlux("first") << "never finished";
	DebugStream& stream = DebugStream::acqFlux("second") << "kept";
	stream << endl;
	stream << "stray" << endl;

	ASSERT_EQ(hooked.lines.size(), 1u);
	EXPECT_EQ(hooked.lines[0].tag, "second");
	EXPECT_EQ(hooked.lines[0].items, "kept");
}

TEST(DebugStream, ConcurrentThreadsNeverMixTheirLines)
{
	const int kThreads = 8;
	const int kLines = 2000;
	TempFile file;
	useDestination(file.Path());

	std::vector<std::thread> writers;
	for (int t = 0; t < kThreads; ++t)
	{
		writers.emplace_back([t] {
			for (int i = 0; i < kLines; ++i)
			{
				DebugStream& stream = DebugStream::acqFlux("w") << "thread " << t << " line " << i;
				for (int part = 0; part < 8; ++part)
					stream << " part" << part;
				stream << endl;
			}
		});
	}
	for (std::thread& writer: writers)
		writer.join();

	std::vector<int> nextLine(kThreads, 0);
	const std::regex form(std::string(kPrefix) + "w\tthread (\\d+) line (\\d+)( part[0-7]){8}");
	const std::vector<std::string> lines = file.Lines();
	ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
	for (const std::string& line: lines)
	{
		std::smatch match;
		ASSERT_TRUE(std::regex_match(line, match, form)) << line;
		const int t = std::stoi(match[1]);
		EXPECT_EQ(std::stoi(match[2]), nextLine[t]++);
	}
}

TEST(DebugStream, OffDropsEveryLineButAHookStillReceivesThem)
{
	useDestination("off");
	StderrToFile err;

	DebugStream::acqFlux("tag") << "dropped" << 1 << endl;
	EXPECT_TRUE(err.Lines().empty());

	Hooked hooked;
	DebugStream::acqFlux("tag") << "hooked" << endl;
	ASSERT_EQ(hooked.lines.size(), 1u);
	EXPECT_EQ(hooked.lines[0].items, "hooked");
}

TEST(DebugStream, UnsetDestinationWritesToStandardError)
{
	::unsetenv("DEBUGSTREAM");
	StderrToFile err;

	DebugStream::acqFlux("tag") << "to stderr" << endl;

	ASSERT_EQ(err.Lines().size(), 1u);
	EXPECT_TRUE(isLine(err.Lines()[0], "tag", "to stderr"));
}

TEST(DebugStream, UnopenableFileFallsBackToStandardErrorAndTheFirstLineSaysWhy)
{
	useDestination("/nonexistent-folder/debug.log");
	StderrToFile err;

	DebugStream::acqFlux("tag") << "one" << endl;
	DebugStream::acqFlux("tag") << "two" << endl;

	const std::vector<std::string> lines = err.Lines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_NE(lines[0].find("cannot open DEBUGSTREAM file /nonexistent-folder/debug.log"), std::string::npos) << lines[0];
	EXPECT_TRUE(isLine(lines[1], "tag", "one"));
	EXPECT_TRUE(isLine(lines[2], "tag", "two"));
}

TEST(DebugStream, FullDiskDropsTheLineQuietly)
{
	useDestination("/dev/full");

	DebugStream::acqFlux("tag") << "lost" << endl;
	DebugStream::acqFlux("tag") << "lost too" << endl;

	SUCCEED() << "the process is still running";
}

TEST(DebugStream, StandardErrorPipeWithoutReaderRaisesNoSignal)
{
	::unsetenv("DEBUGSTREAM");
	int pipeFds[2];
	ASSERT_EQ(::pipe(pipeFds), 0);
	::close(pipeFds[0]);
	const int savedErr = ::dup(2);
	::dup2(pipeFds[1], 2);
	::close(pipeFds[1]);

	DebugStream::acqFlux("tag") << "into a closed pipe" << endl;

	::dup2(savedErr, 2);
	::close(savedErr);
	sigset_t pending;
	sigpending(&pending);
	EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(DebugStream, InterruptedAndPartialWritesStillWriteTheWholeLineOnce)
{
	::unsetenv("DEBUGSTREAM");
	int pipeFds[2];
	ASSERT_EQ(::pipe(pipeFds), 0);

	// A timer signal without SA_RESTART keeps interrupting the writer while
	// it blocks on the full pipe: its write returns EINTR or a partial count.
	struct sigaction interrupt = {};
	struct sigaction previous = {};
	interrupt.sa_handler = [](int) {};
	sigemptyset(&interrupt.sa_mask);
	ASSERT_EQ(::sigaction(SIGALRM, &interrupt, &previous), 0);

	// The reader drains slowly, on a thread that never takes the signal.
	sigset_t alarmSet;
	sigemptyset(&alarmSet);
	sigaddset(&alarmSet, SIGALRM);
	pthread_sigmask(SIG_BLOCK, &alarmSet, nullptr);
	std::string received;
	std::thread reader([&received, readFd = pipeFds[0]] {
		char buffer[4096];
		long got;
		while ((got = ::read(readFd, buffer, sizeof(buffer))) != 0)
		{
			if (got > 0)
				received.append(buffer, static_cast<std::size_t>(got));
			std::this_thread::sleep_for(std::chrono::microseconds(50));
		}
	});
	pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);

	const int savedErr = ::dup(2);
	::dup2(pipeFds[1], 2);
	::close(pipeFds[1]);
	const struct itimerval every200us = {{0, 200}, {0, 200}};
	::setitimer(ITIMER_REAL, &every200us, nullptr);

	const std::string big(1 << 20, 'x');
	DebugStream::acqFlux("big") << big << endl;

	const struct itimerval stop = {};
	::setitimer(ITIMER_REAL, &stop, nullptr);
	::dup2(savedErr, 2); // the last writer goes: the reader sees the end
	::close(savedErr);
	reader.join();
	::close(pipeFds[0]);
	::sigaction(SIGALRM, &previous, nullptr);

	ASSERT_FALSE(received.empty());
	EXPECT_EQ(received.find('\n'), received.size() - 1);
	const std::string expectedEnd = "big\t" + big + "\n";
	ASSERT_GE(received.size(), expectedEnd.size());
	EXPECT_EQ(received.compare(received.size() - expectedEnd.size(), expectedEnd.size(), expectedEnd), 0);
	EXPECT_TRUE(std::regex_search(received.substr(0, 64), std::regex(std::string("^") + kPrefix + "big\t")));
}

TEST(DebugStream, ThrowingHookLosesItsLineAndTheNextLineSaysSo)
{
	DebugStream::SetSinkHook([](const char*, const std::string&) { throw std::runtime_error("sink down"); });
	EXPECT_NO_THROW(DebugStream::acqFlux("tag") << "lost" << endl);
	EXPECT_NO_THROW(DebugStream::acqFlux("tag") << "lost too" << endl);
	EXPECT_EQ(DebugStream::LostLines(), 2u);

	Hooked hooked;
	DebugStream::acqFlux("tag") << "after" << endl;
	DebugStream::acqFlux("tag") << "and after" << endl;
	ASSERT_EQ(hooked.lines.size(), 3u);
	EXPECT_EQ(hooked.lines[0].tag, "DebugStream");
	EXPECT_EQ(hooked.lines[0].items, "lost 2 lines that could not be written");
	EXPECT_EQ(hooked.lines[1].items, "after");
	EXPECT_EQ(hooked.lines[2].items, "and after");
	EXPECT_EQ(DebugStream::LostLines(), 2u);
}

TEST(DebugStream, LineWrittenFromInsideTheHookIsDroppedWithoutDeadlock)
{
	std::vector<std::string> seen;
	DebugStream::SetSinkHook([&seen](const char*, const std::string& items) {
		DebugStream::acqFlux("inner") << "from the hook" << endl;
		seen.push_back(items);
	});

	DebugStream::acqFlux("outer") << "line" << endl;
	DebugStream::SetSinkHook(DebugStream::SinkHook());

	EXPECT_EQ(seen, std::vector<std::string>{"line"});
}

//
// Outputs that are slow, full, shared or replaced, and lines that come from
// places a line does not expect: a signal handler, a thread's exit, a child
// after fork().
//

namespace
{
	// Runs work on a thread of its own and says whether it ended in time. A
	// test whose work hangs reports that and ends its process at once.
	void expectFinishesWithin(std::chrono::seconds bound, std::function<void()> work)
	{
		auto pDone = std::make_shared<std::promise<void>>();
		std::future<void> done = pDone->get_future();
		std::thread([work, pDone] {
			work();
			pDone->set_value();
		}).detach();
		if (done.wait_for(bound) != std::future_status::ready)
		{
			ADD_FAILURE() << "still running after " << bound.count() << " s: hangs";
			std::fflush(nullptr);
			std::_Exit(1);
		}
	}

	std::vector<std::string> splitLines(const std::string& text)
	{
		std::vector<std::string> lines;
		std::size_t start = 0;
		while (start < text.size())
		{
			std::size_t end = text.find('\n', start);
			if (end == std::string::npos)
				end = text.size();
			lines.push_back(text.substr(start, end - start));
			start = end + 1;
		}
		return lines;
	}

	// Points standard error at the write end of a pipe and collects what
	// comes out of the read end, pausing between reads as a slow reader does.
	class StderrToPipe
	{
	public:
		explicit StderrToPipe(bool bNonBlocking = false):
			m_SavedFd(::dup(2))
		{
			int fds[2];
			if (::pipe(fds) != 0)
				throw std::runtime_error("pipe failed");
			m_ReadFd = fds[0];
			if (bNonBlocking)
				::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
			::dup2(fds[1], 2);
			::close(fds[1]);
		}
		~StderrToPipe()
		{
			Finish();
			::close(m_ReadFd);
			::close(m_SavedFd);
		}
		StderrToPipe(const StderrToPipe&) = delete;
		StderrToPipe& operator=(const StderrToPipe&) = delete;

		void StartReading(std::chrono::microseconds pause)
		{
			m_Reader = std::thread([this, pause] {
				char buffer[4096];
				long got;
				while ((got = ::read(m_ReadFd, buffer, sizeof(buffer))) != 0)
				{
					if (got > 0)
						m_Received.append(buffer, static_cast<std::size_t>(got));
					else if (errno != EINTR)
						break;
					std::this_thread::sleep_for(pause);
				}
			});
		}

		std::string Finish()
		{
			if (m_SavedFd >= 0 && ::fcntl(2, F_GETFD) >= 0)
				::dup2(m_SavedFd, 2); // the last writer goes: the reader sees the end
			if (m_Reader.joinable())
				m_Reader.join();
			return m_Received;
		}

	private:
		int m_SavedFd;
		int m_ReadFd;
		std::thread m_Reader;
		std::string m_Received;
	};

	std::string fifoPath(const TempFile& file)
	{
		::unlink(file.Path().c_str());
		if (::mkfifo(file.Path().c_str(), 0600) != 0)
			throw std::runtime_error("mkfifo failed");
		return file.Path();
	}

	unsigned long threadIdOf(const std::string& line)
	{
		return std::stoul(line.substr(line.find(' ') + 1));
	}
}

TEST(DebugStream, FifoWithoutReaderFallsBackToStandardErrorAtOnce)
{
	TempFile file;
	const std::string fifo = fifoPath(file);
	useDestination(fifo);
	StderrToFile err;

	expectFinishesWithin(std::chrono::seconds(10), [] { DebugStream::acqFlux("tag") << "one" << endl; });

	const std::vector<std::string> lines = err.Lines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(isLine(lines[0], "DebugStream", "cannot open DEBUGSTREAM file " + fifo + ": no process reads it; writing to standard error")) << lines[0];
	EXPECT_TRUE(isLine(lines[1], "tag", "one")) << lines[1];
}

TEST(DebugStream, FifoWithReaderTakesTheLines)
{
	TempFile file;
	const std::string fifo = fifoPath(file);
	useDestination(fifo);
	const int readFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(readFd, 0);

	expectFinishesWithin(std::chrono::seconds(10), [] {
		DebugStream::acqFlux("tag") << "one" << endl;
		DebugStream::acqFlux("tag") << "two" << endl;
	});

	std::string received;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::count(received.begin(), received.end(), '\n') < 2 && std::chrono::steady_clock::now() < deadline)
	{
		struct pollfd input = {readFd, POLLIN, 0};
		char buffer[4096];
		if (::poll(&input, 1, 100) == 1)
		{
			const long got = ::read(readFd, buffer, sizeof(buffer));
			if (got > 0)
				received.append(buffer, static_cast<std::size_t>(got));
		}
	}
	::close(readFd);
	const std::vector<std::string> lines = splitLines(received);
	ASSERT_EQ(lines.size(), 2u) << received;
	EXPECT_TRUE(isLine(lines[0], "tag", "one")) << lines[0];
	EXPECT_TRUE(isLine(lines[1], "tag", "two")) << lines[1];
}

TEST(DebugStream, LongLinesFromManyThreadsNeverMixOnAPipe)
{
	::unsetenv("DEBUGSTREAM");
	const int kThreads = 8;
	const int kLines = 12;
	const std::size_t kSizes[] = {10 * 1024, 200 * 1024};
	StderrToPipe err;
	err.StartReading(std::chrono::microseconds(20));

	std::vector<std::thread> writers;
	for (int t = 0; t < kThreads; ++t)
	{
		writers.emplace_back([t, &kSizes] {
			for (int i = 0; i < kLines; ++i)
				DebugStream::acqFlux("w") << "thread " << t << " line " << i << " " << std::string(kSizes[i % 2], static_cast<char>('a' + t)) << endl;
		});
	}
	for (std::thread& writer: writers)
		writer.join();

	const std::vector<std::string> lines = splitLines(err.Finish());
	ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
	int whole = 0;
	for (const std::string& line: lines)
	{
		int t = -1;
		int i = -1;
		const std::size_t tab = line.find('\t');
		ASSERT_NE(tab, std::string::npos);
		ASSERT_EQ(std::sscanf(line.c_str() + tab + 1, "thread %d line %d ", &t, &i), 2) << line.substr(0, 80);
		const std::string fill = line.substr(line.find(' ', line.find(" line ") + 6) + 1);
		if (t >= 0 && t < kThreads && i >= 0 && fill == std::string(kSizes[i % 2], static_cast<char>('a' + t)))
			++whole;
	}
	EXPECT_EQ(whole, kThreads * kLines);
}

TEST(DebugStream, NonBlockingOutputThatStaysFullLosesTheLineAndTheNextStartsALine)
{
	::unsetenv("DEBUGSTREAM");
	StderrToPipe err(true);

	// Nobody reads yet: the pipe takes a part of the line, then stays full.
	DebugStream::acqFlux("big") << std::string(1 << 20, 'x') << endl;
	EXPECT_EQ(DebugStream::LostLines(), 1u);

	err.StartReading(std::chrono::microseconds(0));
	DebugStream::acqFlux("next") << "after the fragment" << endl;

	const std::vector<std::string> lines = splitLines(err.Finish());
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_LT(lines[0].size(), std::size_t(1 << 20));
	EXPECT_TRUE(std::regex_search(lines[0].substr(0, 80), std::regex(std::string("^") + kPrefix + "big\txxx")));
	EXPECT_TRUE(isLine(lines[1], "DebugStream", "lost 1 line that could not be written")) << lines[1];
	EXPECT_TRUE(isLine(lines[2], "next", "after the fragment")) << lines[2];
	EXPECT_EQ(DebugStream::LostLines(), 1u);
}

TEST(DebugStream, DevStdoutSharesTheHostsFileOffset)
{
	TempFile out;
	std::fflush(stdout);
	const int savedOut = ::dup(1);
	const int fd = ::open(out.Path().c_str(), O_WRONLY | O_TRUNC);
	::dup2(fd, 1);
	::close(fd);
	useDestination("/dev/stdout");

	const char kHostOne[] = "host one\n";
	const char kHostTwo[] = "host two\n";
	EXPECT_EQ(::write(1, kHostOne, sizeof(kHostOne) - 1), static_cast<long>(sizeof(kHostOne) - 1));
	DebugStream::acqFlux("tag") << "line one" << endl;
	EXPECT_EQ(::write(1, kHostTwo, sizeof(kHostTwo) - 1), static_cast<long>(sizeof(kHostTwo) - 1));
	DebugStream::acqFlux("tag") << "line two" << endl;
	::dup2(savedOut, 1);
	::close(savedOut);

	const std::vector<std::string> lines = out.Lines();
	ASSERT_EQ(lines.size(), 4u) << out.Contents();
	EXPECT_EQ(lines[0], "host one");
	EXPECT_TRUE(isLine(lines[1], "tag", "line one")) << lines[1];
	EXPECT_EQ(lines[2], "host two");
	EXPECT_TRUE(isLine(lines[3], "tag", "line two")) << lines[3];
}

TEST(DebugStream, FileRenamedAwayIsCreatedAgainAndTruncationKeepsWorking)
{
	TempFile file;
	const std::string rotated = file.Path() + ".1";
	useDestination(file.Path());
	DebugStream::acqFlux("tag") << "before" << endl;

	// A rotator renames the file and expects the writer to create a new one,
	// which it does within about a second.
	ASSERT_EQ(::rename(file.Path().c_str(), rotated.c_str()), 0);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	int written = 0;
	while (file.Contents().empty() && std::chrono::steady_clock::now() < deadline)
	{
		DebugStream::acqFlux("tag") << "after " << written++ << endl;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	std::ifstream old(rotated);
	std::string firstOld;
	std::getline(old, firstOld);
	::unlink(rotated.c_str());
	EXPECT_TRUE(isLine(firstOld, "tag", "before")) << firstOld;
	ASSERT_FALSE(file.Lines().empty()) << "the lines still go into the renamed file";
	EXPECT_TRUE(isLine(file.Lines()[0], "tag", "after \\d+")) << file.Lines()[0];

	// Copy and truncate: the next line starts the file.
	ASSERT_EQ(::truncate(file.Path().c_str(), 0), 0);
	DebugStream::acqFlux("tag") << "truncated" << endl;
	ASSERT_EQ(file.Lines().size(), 1u) << file.Contents();
	EXPECT_TRUE(isLine(file.Lines()[0], "tag", "truncated"));
}

namespace
{
	struct LateWriter
	{
		~LateWriter()
		{
			DebugStream::acqFlux("late") << "from a thread_local destructor" << endl;
		}
	};
}

TEST(DebugStream, LineWrittenAtThreadExitLeavesNoStreamBehind)
{
	const int kThreads = 1000;
	TempFile file;
	useDestination(file.Path());
	DebugStream::acqFlux("main") << "first" << endl;
	// Every thread allocates from one arena, which mallinfo2() reports on.
	::mallopt(M_ARENA_MAX, 1);
	const std::size_t before = ::mallinfo2().uordblks;

	for (int t = 0; t < kThreads; ++t)
	{
		std::thread([] {
			// Built before the thread's first line, so destroyed after
			// whatever that line left for the thread's exit.
			thread_local LateWriter t_Late;
			static_cast<void>(&t_Late);
			DebugStream::acqFlux("thread") << "early" << endl;
		}).join();
	}

	EXPECT_EQ(file.Lines().size(), static_cast<std::size_t>(1 + 2 * kThreads));
#if defined(__SANITIZE_ADDRESS__)
	EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
	const std::size_t after = ::mallinfo2().uordblks;
	EXPECT_LT(after > before ? after - before : 0, std::size_t(16 * kThreads)) << "bytes left behind by " << kThreads << " threads";
#endif
}

namespace
{
	void writeFromHandler(int)
	{
		const int savedErrno = errno;
		DebugStream::acqFlux("handler") << "from the handler" << endl;
		errno = savedErrno;
	}
}

TEST(DebugStream, SignalHandlerLineNeverDeadlocksNorChangesTheInterruptedLine)
{
	const int kLines = 50000;
	TempFile file;
	useDestination(file.Path());
	struct sigaction handler = {};
	struct sigaction previous = {};
	handler.sa_handler = &writeFromHandler;
	handler.sa_flags = SA_RESTART;
	sigemptyset(&handler.sa_mask);
	ASSERT_EQ(::sigaction(SIGUSR1, &handler, &previous), 0);

	expectFinishesWithin(std::chrono::seconds(30), [] {
		std::atomic<bool> bDone(false);
		std::thread writer([&bDone] {
			for (int i = 0; i < kLines; ++i)
				DebugStream::acqFlux("main") << "line " << i << " of the main loop" << endl;
			bDone = true;
		});
		const pthread_t target = writer.native_handle();
		while (!bDone)
		{
			::pthread_kill(target, SIGUSR1);
			std::this_thread::yield();
		}
		writer.join();
	});
	::sigaction(SIGUSR1, &previous, nullptr);

	const std::regex mainLine(std::string(kPrefix) + "main\tline \\d+ of the main loop");
	const std::regex handlerLine(std::string(kPrefix) + "handler\tfrom the handler");
	int fromHandler = 0;
	for (const std::string& line: file.Lines())
	{
		const bool bHandler = std::regex_match(line, handlerLine);
		fromHandler += bHandler ? 1 : 0;
		ASSERT_TRUE(bHandler || std::regex_match(line, mainLine)) << line;
	}
	EXPECT_GT(fromHandler, 0) << "no signal came between two lines";
}

TEST(DebugStream, ChildAfterForkWritesItsOwnThreadId)
{
	TempFile file;
	useDestination(file.Path());
	DebugStream::acqFlux("parent") << "before fork" << endl;

	const pid_t child = ::fork();
	if (child == 0)
	{
		DebugStream::acqFlux("child") << "in the child" << endl;
		std::_Exit(0);
	}
	ASSERT_GT(child, 0);
	int status = -1;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	ASSERT_TRUE(WIFEXITED(status));

	const std::vector<std::string> lines = file.Lines();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(isLine(lines[1], "child", "in the child")) << lines[1];
	EXPECT_EQ(threadIdOf(lines[0]), static_cast<unsigned long>(::syscall(SYS_gettid)));
	EXPECT_EQ(threadIdOf(lines[1]), static_cast<unsigned long>(child));
}
