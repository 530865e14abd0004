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

#include <pthread.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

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

TEST(DebugStream, ThrowingHookLosesOnlyItsLine)
{
	DebugStream::SetSinkHook([](const char*, const std::string&) { throw std::runtime_error("sink down"); });
	EXPECT_NO_THROW(DebugStream::acqFlux("tag") << "lost" << endl);

	Hooked hooked;
	DebugStream::acqFlux("tag") << "after" << endl;
	ASSERT_EQ(hooked.lines.size(), 1u);
	EXPECT_EQ(hooked.lines[0].items, "after");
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
