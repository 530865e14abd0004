//
// DebugStreamLineTest.cpp
//
// The debug stream's lines as a reader gets them: the written line's form
// and escaping, where lines go, the sink hook, threads that write at once.
//
// The destination is read once per process, so every test here sets
// DEBUGSTREAM before its first line, each in a process of its own.
//

#include "ChildWait.h"
#include "FreshTemporaryFile.h"
#include "LineCapture.h"
#include "LineTally.h"
#include "LineWriters.h"
#include "OwnProcess.h"
#include "ReadLines.h"
#include "SignalHandlerScope.h"
#include "StderrToFile.h"
#include "Watchdog.h"
#include "WrittenLine.h"

#include <C_ContainerNotificationData.h>
#include <DebugStream.h>

#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <signal.h>

TEST(DebugStream, FileLineHoldsUtcTimeThreadTagTabAndItems)
{
	if (!InOwnProcess())
		return;
	FreshTemporaryFile file;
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
	if (!InOwnProcess())
		return;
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
	FreshTemporaryFile file;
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
	if (!InOwnProcess())
		return;
	FreshTemporaryFile file;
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

namespace
{
	// An item that writes lines of its own, depth deep, and returns depth.
	int writesNestedLines(int depth)
	{
		if (depth > 0)
			DebugStream::acqFlux("inner") << "depth " << depth << " holds " << writesNestedLines(depth - 1) << endl;
		return depth;
	}

	int throwsMidLine()
	{
		throw std::runtime_error("thrown between two items");
	}

	// The captured lines but the stream's own notices.
	std::vector<CapturedLine> linesOfHost(const LineCapture& capture)
	{
		std::vector<CapturedLine> lines;
		for (const CapturedLine& line: capture.Lines())
		{
			if (line.tag != "DebugStream")
				lines.push_back(line);
		}
		return lines;
	}
}

TEST(DebugStream, LineStartedInsideAnotherLineLeavesBothWhole)
{
	if (!InOwnProcess())
		return;
	const LineCapture capture;
	const C_ContainerNotificationData left("box", 3, true, "one");
	const C_ContainerNotificationData right("box", 3, false, "two");

	DebugStream::acqFlux("host") << "match=" << (left == right) << " nested=" << writesNestedLines(2) << " end" << endl;

	const std::vector<CapturedLine> lines = capture.Lines();
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_EQ(lines[0].tag, ".\\src\\C_ContainerNotificationData.cpp");
	EXPECT_EQ(lines[0].items, "[C_ContainerNotificationData::operator ==] name[box]=[box] type[3]=[3] session[one]=[two] global[1]=[0]");
	EXPECT_EQ(lines[1].items, "depth 1 holds 0");
	EXPECT_EQ(lines[2].items, "depth 2 holds 1");
	EXPECT_EQ(lines[3].tag, "host");
	EXPECT_EQ(lines[3].items, "match=1 nested=2 end");
	EXPECT_EQ(DebugStream::LostLines(), 0u);
}

TEST(DebugStream, UnfinishedLinesKeepNoLaterLineAndAreCountedLostWhenTheirThreadEnds)
{
	if (!InOwnProcess())
		return;
	// More lines left unfinished than one thread keeps open: the oldest go
	// as new lines need their place, the rest when the thread ends.
	const int kUnfinished = 11;
	const LineCapture capture;
	std::uint64_t lostWhileRunning = 0;

	std::thread([&lostWhileRunning] {
		for (int i = 0; i < kUnfinished; ++i)
		{
			try
			{
				DebugStream::acqFlux("broken") << "line " << i << throwsMidLine() << endl;
			}
			catch (const std::runtime_error&)
			{
			}
			DebugStream::acqFlux("whole") << "line " << i << endl;
		}
		DebugStream& stream = DebugStream::acqFlux("last") << "kept";
		stream << endl;
		stream << "stray" << endl;
		lostWhileRunning = DebugStream::LostLines();
	}).join();

	const std::vector<CapturedLine> lines = linesOfHost(capture);
	ASSERT_EQ(lines.size(), static_cast<std::size_t>(kUnfinished + 1));
	for (int i = 0; i < kUnfinished; ++i)
	{
		EXPECT_EQ(lines[i].tag, "whole");
		EXPECT_EQ(lines[i].items, "line " + std::to_string(i));
	}
	EXPECT_EQ(lines.back().items, "kept");
	// Eight stay open; each whole line after the eighth unfinished one takes
	// the place of the oldest.
	EXPECT_EQ(lostWhileRunning, static_cast<std::uint64_t>(kUnfinished - 7));
	EXPECT_EQ(DebugStream::LostLines(), static_cast<std::uint64_t>(kUnfinished));
}

TEST(DebugStream, NinthOpenLineOfAThreadTakesThePlaceOfTheOldest)
{
	if (!InOwnProcess())
		return;
	const LineCapture capture;
	std::vector<DebugStream*> open;
	for (int i = 1; i <= 9; ++i)
		open.push_back(&(DebugStream::acqFlux("nested") << "line " << i));
	for (DebugStream* pStream: open)
		*pStream << endl;

	// The first line went; the ninth took its stream, so it is written at
	// the first endl, and the ninth endl finds no line open.
	std::vector<std::string> written;
	for (const CapturedLine& line: linesOfHost(capture))
		written.push_back(line.items);
	const std::vector<std::string> expected = {"line 9", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8"};
	EXPECT_EQ(written, expected);
	EXPECT_EQ(DebugStream::LostLines(), 1u);
}

TEST(DebugStream, NumbersOfEveryTypeAreWrittenExactly)
{
	if (!InOwnProcess())
		return;
	struct Case
	{
		std::function<void(DebugStream&)> write;
		const char* pText;
	};
	const Case cases[] = {
		{[](DebugStream& s) { s << std::size_t(5000000000u); }, "5000000000"},
		{[](DebugStream& s) { s << 2147483649u; }, "2147483649"},
		{[](DebugStream& s) { s << std::numeric_limits<long long>::min(); }, "-9223372036854775808"},
		{[](DebugStream& s) { s << std::numeric_limits<unsigned long long>::max(); }, "18446744073709551615"},
		{[](DebugStream& s) { s << std::numeric_limits<unsigned long>::max(); }, std::numeric_limits<unsigned long>::digits > 32 ? "18446744073709551615" : "4294967295"},
		{[](DebugStream& s) { s << std::numeric_limits<unsigned int>::max(); }, "4294967295"},
		{[](DebugStream& s) { s << std::numeric_limits<long>::min(); }, std::numeric_limits<long>::digits > 31 ? "-9223372036854775808" : "-2147483648"},
		{[](DebugStream& s) { s << std::int64_t(-5000000000); }, "-5000000000"},
		{[](DebugStream& s) { s << static_cast<short>(-32768) << " " << static_cast<unsigned short>(65535); }, "-32768 65535"},
		{[](DebugStream& s) { s << true << false; }, "10"},
		{[](DebugStream& s) { s << 'A' << static_cast<signed char>(-5) << static_cast<unsigned char>(200); }, "65-5200"},
		{[](DebugStream& s) { s << 0.75; }, "0.75"},
		{[](DebugStream& s) { s << 0.1 << " " << 0.1f << " " << 0.1L; }, "0.1 0.1 0.1"},
		{[](DebugStream& s) { s << 1e300 << " " << 5e-324 << " " << -0.0 << " " << 100.0; }, "1e+300 5e-324 -0 100"},
		{[](DebugStream& s) { s << 16777217.0f << " " << 9007199254740993.0; }, "16777216 9007199254740992"},
		{[](DebugStream& s) { s << std::numeric_limits<double>::infinity() << " " << -std::numeric_limits<float>::infinity(); }, "inf -inf"},
		{[](DebugStream& s) { s << std::numeric_limits<double>::quiet_NaN(); }, "nan"},
	};
	const LineCapture capture;

	for (const Case& c: cases)
	{
		DebugStream& stream = DebugStream::acqFlux("number");
		c.write(stream);
		stream << endl;
	}

	const std::vector<CapturedLine> lines = capture.Lines();
	ASSERT_EQ(lines.size(), sizeof(cases) / sizeof(cases[0]));
	for (std::size_t i = 0; i < lines.size(); ++i)
		EXPECT_EQ(lines[i].items, cases[i].pText) << "case " << i;
}

TEST(DebugStream, FloatingValuesReadBackAsThemselves)
{
	if (!InOwnProcess())
		return;
	// Values from every part of the range, by their bits.
	std::mt19937_64 random(15);
	std::vector<double> doubles;
	std::vector<float> floats;
	while (doubles.size() < 2000)
	{
		const std::uint64_t bits = random();
		double value;
		std::memcpy(&value, &bits, sizeof(value));
		if (std::isfinite(value))
			doubles.push_back(value);
		const std::uint32_t floatBits = static_cast<std::uint32_t>(bits >> 32);
		float floatValue;
		std::memcpy(&floatValue, &floatBits, sizeof(floatValue));
		if (std::isfinite(floatValue))
			floats.push_back(floatValue);
	}
	const LineCapture capture;

	for (const double value: doubles)
		DebugStream::acqFlux("double") << value << endl;
	for (const float value: floats)
		DebugStream::acqFlux("float") << value << endl;

	const std::vector<CapturedLine> lines = capture.Lines();
	ASSERT_EQ(lines.size(), doubles.size() + floats.size());
	for (std::size_t i = 0; i < doubles.size(); ++i)
		ASSERT_EQ(std::strtod(lines[i].items.c_str(), nullptr), doubles[i]) << lines[i].items;
	for (std::size_t i = 0; i < floats.size(); ++i)
	{
		const std::string& text = lines[doubles.size() + i].items;
		ASSERT_EQ(std::strtof(text.c_str(), nullptr), floats[i]) << text;
		// Shortest: the text of a float is never longer than its double's would be.
		char doubleText[64];
		const std::to_chars_result end = std::to_chars(doubleText, doubleText + sizeof(doubleText), static_cast<double>(floats[i]));
		EXPECT_LE(text.size(), static_cast<std::size_t>(end.ptr - doubleText)) << text;
	}
}

TEST(DebugStream, ConcurrentThreadsNeverMixTheirLines)
{
	if (!InOwnProcess())
		return;
	FreshTemporaryFile file;
	UseDestination(file.path());

	// Each line in eight items: another thread's line between two shows.
	LineWriters writers(8, 2000, {64}, 8);
	writers.Join();

	const std::vector<std::string> lines = ReadLines(file.path());
	const LineTally tally(writers, lines);
	EXPECT_EQ(lines.size(), std::size_t(8 * 2000));
	EXPECT_EQ(tally.Whole(), 8 * 2000) << tally.FirstFault();
}

TEST(DebugStream, OffDropsEveryLineButAHookStillReceivesThem)
{
	if (!InOwnProcess())
		return;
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

namespace
{
	// The DEBUGSTREAM settings that mean standard error: none, the keyword,
	// and "debugger", which no platform here has a channel of its own for.
	class StandardErrorSetting: public testing::TestWithParam<const char*>
	{
	};
	const char* const kStandardErrorSettings[] = {nullptr, "", "stderr", "debugger"};

	std::string standardErrorCaseName(const testing::TestParamInfo<const char*>& info)
	{
		if (!info.param)
			return "unset";
		return *info.param ? info.param : "empty";
	}
}

TEST_P(StandardErrorSetting, WritesToStandardError)
{
	if (!InOwnProcess())
		return;
	if (GetParam())
		UseDestination(GetParam());
	else
		::unsetenv("DEBUGSTREAM");
	const StderrToFile err;

	DebugStream::acqFlux("tag") << "to stderr" << endl;

	const std::vector<std::string> lines = err.Lines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "to stderr"));
}

INSTANTIATE_TEST_SUITE_P(Settings, StandardErrorSetting, testing::ValuesIn(kStandardErrorSettings), &standardErrorCaseName);

TEST(DebugStream, LineWrittenFromInsideTheHookIsDroppedWithoutDeadlock)
{
	if (!InOwnProcess())
		return;
	std::vector<std::string> seen;
	DebugStream::SetSinkHook([&seen](const char*, const std::string& items) {
		DebugStream::acqFlux("inner") << "from the hook" << endl;
		seen.push_back(items);
	});

	{
		const Watchdog watchdog("a line written from inside the hook to be dropped", std::chrono::seconds(3));
		DebugStream::acqFlux("outer") << "line" << endl;
	}
	DebugStream::SetSinkHook(DebugStream::SinkHook());

	EXPECT_EQ(seen, std::vector<std::string>{"line"});
	EXPECT_EQ(DebugStream::LostLines(), 1u) << "the line the hook wrote went nowhere, and counts as lost";
}

namespace
{
	std::atomic<int> g_HandlerLines(0);

	void writeHandlerLine(int)
	{
		const int savedErrno = errno;
		g_HandlerLines.fetch_add(1);
		DebugStream::acqFlux("handler") << "during install" << endl;
		errno = savedErrno;
	}
}

TEST(DebugStream, SignalHandlerLinesWhileHooksAreInstalledAreWrittenOnceOrCountedWithoutDeadlock)
{
	if (!InOwnProcess())
		return;
	// The handler's lines land anywhere in SetSinkHook(), its first call
	// (which builds the sink) and its lock included; those that come before
	// the first hook go to the file.
	const int kHandlerCalls = 3000;
	FreshTemporaryFile file;
	UseDestination(file.path());
	std::atomic<int> delivered(0);
	const DebugStream::SinkHook countHandlerLines = [&delivered](const char* pTag, const std::string&) {
		if (pTag && std::strcmp(pTag, "handler") == 0)
			delivered.fetch_add(1);
	};
	{
		const SignalHandlerScope handler(SIGUSR1, &writeHandlerLine, SA_RESTART);
		const Watchdog watchdog("hooks installed while signal handlers write lines", std::chrono::seconds(30));
		std::atomic<bool> bStarted(false);
		std::atomic<bool> bDone(false);
		std::thread installer([&bStarted, &bDone, &countHandlerLines] {
			bStarted = true;
			while (g_HandlerLines.load() < kHandlerCalls)
				DebugStream::SetSinkHook(countHandlerLines);
			bDone = true;
		});
		// Not before the installer runs its own code: a signal that lands
		// while its thread is still being set up would find the allocator,
		// which the handler's first line needs, in the middle of that.
		const pthread_t target = installer.native_handle();
		while (!bStarted)
			std::this_thread::yield();
		handler.SignalOneAfterAnother(target, g_HandlerLines, [&bDone] { return bDone.load(); });
		installer.join();
	}
	DebugStream::SetSinkHook(DebugStream::SinkHook());

	for (const std::string& line: ReadLines(file.path()))
		delivered += IsWrittenLine(line, "handler", "during install") ? 1 : 0;
	EXPECT_EQ(static_cast<std::uint64_t>(delivered.load()) + DebugStream::LostLines(), static_cast<std::uint64_t>(g_HandlerLines.load()))
		<< "every handler line delivered once or counted lost";
}

TEST(DebugStream, LostLinesAsTheFirstCallLetsASignalHandlerWriteItsLine)
{
	if (!InOwnProcess())
		return;
	// The first call into the stream is LostLines(), while signals whose
	// handlers write lines keep coming. Each child is a fresh process, so
	// its first call is still to come.
	const int kChildren = 20;
	FreshTemporaryFile file;
	UseDestination(file.path());
	std::vector<pid_t> children;
	for (int i = 0; i < kChildren; ++i)
	{
		const pid_t child = ::fork();
		if (child == 0)
		{
			const SignalHandlerScope handler(SIGUSR1, &writeHandlerLine, SA_RESTART);
			std::atomic<bool> bDone(false);
			const pthread_t target = ::pthread_self();
			const auto signal = [&bDone, target] {
				while (!bDone)
					::pthread_kill(target, SIGUSR1);
			};
			// The signals wait while the threads are made: a handler's first
			// line allocates, and must not land inside the allocator that
			// making a thread uses.
			sigset_t usr1;
			sigemptyset(&usr1);
			sigaddset(&usr1, SIGUSR1);
			::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
			std::thread first(signal);
			std::thread second(signal);
			std::thread third(signal);
			::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
			const std::uint64_t lost = DebugStream::LostLines();
			bDone = true;
			first.join();
			second.join();
			third.join();
			static_cast<void>(lost);
			std::_Exit(0);
		}
		ASSERT_GT(child, 0);
		children.push_back(child);
	}

	// One bound for them all: a child waited for later has had longer.
	int hung = 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	for (const pid_t child: children)
	{
		int status = -1;
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (!WaitForChild(child, std::max(left, std::chrono::milliseconds(0)), status) || !ChildExitedWith(status, 0))
			++hung;
	}
	EXPECT_EQ(hung, 0) << "children that never returned from LostLines()";
}
