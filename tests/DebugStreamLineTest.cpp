//
// DebugStreamLineTest.cpp
//
// The debug stream's lines as a reader gets them: the written line's form
// and escaping, where lines go, the sink hook, threads that write at once.
//
// The destination is read once per process, so every test here sets
// DEBUGSTREAM before its first line; CTest runs each test in its own process.
//

#include "LineCapture.h"
#include "ReadLines.h"
#include "StderrToFile.h"
#include "Watchdog.h"
#include "WrittenLine.h"

#include <DebugStream.h>

#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

TEST(DebugStream, FileLineHoldsUtcTimeThreadTagTabAndItems)
{
	Poco::TemporaryFile file;
	UseDestination(file.path());
	const char* pNull = nullptr;

	DebugStream::acqFlux(".\\src\\Tag.cpp") << "Op::Name" << std::string(" value=") << 42 << " " << -7
											<< " " << INT_MIN << " " << pNull << endl;
	DebugStream::acqFlux(nullptr) << "untagged" << endl;

	const std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(IsWrittenLine(lines[0], R"(\.\\src\\Tag\.cpp)", R"(Op::Name value=42 -7 -2147483648 \(null\))")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "-", "untagged")) << lines[1];
	EXPECT_EQ(ReadText(file.path()).back(), '\n');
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
	Poco::TemporaryFile file;
	UseDestination(file.path());

	for (const Case& c: cases)
		DebugStream::acqFlux("tag\nx") << c.items << endl;

	const std::vector<std::string> lines = ReadLines(file.path());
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
	Poco::TemporaryFile file;
	UseDestination(file.path());
	{
		const LineCapture capture;
		DebugStream::acqFlux("tag") << "a\nb" << 1 << endl;
		DebugStream::acqFlux(nullptr) << "no tag" << endl;

		const std::vector<CapturedLine> lines = capture.Lines();
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_FALSE(lines[0].bNullTag);
		EXPECT_EQ(lines[0].tag, "tag");
		EXPECT_EQ(lines[0].items, "a\nb1");
		EXPECT_TRUE(lines[1].bNullTag);
		EXPECT_EQ(lines[1].items, "no tag");
	}
	EXPECT_TRUE(ReadLines(file.path()).empty());

	DebugStream::acqFlux("tag") << "to the file" << endl;
	const std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "to the file"));
}

TEST(DebugStream, NewLineDropsAnUnfinishedOneAndASecondEndlWritesNothing)
{
	const LineCapture capture;

	DebugStream::acqFlux("first") << "never finished";
	DebugStream& stream = DebugStream::acqFlux("second") << "kept";
	stream << endl;
	stream << "stray" << endl;

	const std::vector<CapturedLine> lines = capture.Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].tag, "second");
	EXPECT_EQ(lines[0].items, "kept");
}

TEST(DebugStream, ConcurrentThreadsNeverMixTheirLines)
{
	const int kThreads = 8;
	const int kLines = 2000;
	Poco::TemporaryFile file;
	UseDestination(file.path());

	{
		const Watchdog watchdog("8 threads to write 2000 lines each", std::chrono::seconds(30));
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
	}

	std::vector<int> nextLine(kThreads, 0);
	const std::regex form(std::string(kWrittenLinePrefix) + "w\tthread (\\d+) line (\\d+)( part[0-7]){8}");
	const std::vector<std::string> lines = ReadLines(file.path());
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
	UseDestination("off");
	const StderrToFile err;

	DebugStream::acqFlux("tag") << "dropped" << 1 << endl;
	EXPECT_TRUE(err.Lines().empty());

	const LineCapture capture;
	DebugStream::acqFlux("tag") << "hooked" << endl;
	const std::vector<CapturedLine> lines = capture.Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0].items, "hooked");
}

TEST(DebugStream, UnsetDestinationWritesToStandardError)
{
	::unsetenv("DEBUGSTREAM");
	const StderrToFile err;

	DebugStream::acqFlux("tag") << "to stderr" << endl;

	const std::vector<std::string> lines = err.Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "to stderr"));
}

TEST(DebugStream, LineWrittenFromInsideTheHookIsDroppedWithoutDeadlock)
{
	std::vector<std::string> seen;
	DebugStream::SetSinkHook([&seen](const char*, const std::string& items) {
		DebugStream::acqFlux("inner") << "from the hook" << endl;
		seen.push_back(items);
	});

	{
		const Watchdog watchdog("a line written from inside the hook to be dropped");
		DebugStream::acqFlux("outer") << "line" << endl;
	}
	DebugStream::SetSinkHook(DebugStream::SinkHook());

	EXPECT_EQ(seen, std::vector<std::string>{"line"});
}
