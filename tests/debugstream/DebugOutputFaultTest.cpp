//
// DebugOutputFaultTest.cpp
//
// Where the debug stream's lines go when the host changes things under it:
// descriptors pointed elsewhere with dup2(), a file-size limit, a fork()
// while another thread holds a lock, rotation, a change of folder; and the
// calls of the sink hook.
//
// The destination is read once per process, so every test here sets
// DEBUGSTREAM before its first line, each in a process of its own.
//

#include "ChildWait.h"
#include "FreshTemporaryFile.h"
#include "LineWriters.h"
#include "OwnProcess.h"
#include "ReadLines.h"
#include "ReadUntil.h"
#include "RedirectDescriptor.h"
#include "StderrToPipe.h"
#include "TemporaryFolder.h"
#include "Watchdog.h"
#include "WrittenLine.h"

#include <DebugFileOutput.h>
#include <DebugStream.h>

#include <Poco/Event.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
	// A forked child's few lines take milliseconds; one that waits for a
	// lock that its parent's thread held never ends.
	const std::chrono::seconds kForkedChildBound(5);

	int openTruncated(const std::string& path)
	{
		return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	}

	// Every rotation check is at least a second after the previous one.
	void awaitNextRotationCheck()
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	}
}

namespace
{
	// How DEBUGSTREAM names a descriptor of the host.
	class HostDescriptorFollowsDup2: public testing::TestWithParam<const char*>
	{
	};
}

TEST_P(HostDescriptorFollowsDup2, LinesGoWhereTheHostPointsIt)
{
	if (!InOwnProcess())
		return;
	const std::string setting = GetParam();
	const FreshTemporaryFile first;
	const FreshTemporaryFile second;
	const int firstFd = openTruncated(first.path());
	const int secondFd = openTruncated(second.path());
	ASSERT_GE(firstFd, 0);
	ASSERT_GE(secondFd, 0);
	// /dev/fd/N names a descriptor of its own, kept apart from both files.
	int host = setting == "/dev/stdout" ? 1 : 2;
	if (setting == "/dev/fd/N")
		host = ::dup(firstFd);
	UseDestination(setting == "/dev/fd/N" ? "/dev/fd/" + std::to_string(host) : setting);
	{
		const RedirectDescriptor toFirst(host, firstFd);
		DebugStream::acqFlux("tag") << "one" << endl;
		const RedirectDescriptor toSecond(host, secondFd);
		DebugStream::acqFlux("tag") << "two" << endl;
	}
	::close(firstFd);
	::close(secondFd);
	if (host > 2)
		::close(host);

	const std::vector<std::string> one = ReadLines(first.path());
	const std::vector<std::string> two = ReadLines(second.path());
	ASSERT_EQ(one.size(), 1u) << ReadText(first.path());
	ASSERT_EQ(two.size(), 1u) << "the second line did not follow the host's dup2(): " << ReadText(first.path());
	EXPECT_TRUE(IsWrittenLine(one[0], "tag", "one")) << one[0];
	EXPECT_TRUE(IsWrittenLine(two[0], "tag", "two")) << two[0];
}

INSTANTIATE_TEST_SUITE_P(Names, HostDescriptorFollowsDup2, testing::ValuesIn(kHostDescriptorSettings),
	[](const testing::TestParamInfo<const char*>& info) { return HostDescriptorCaseName(info.param); });

TEST(DebugOutput, FileSizeLimitCutsTheCrossingLineAndTheHostLivesOn)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("tag") << "before the limit" << endl;
	const std::string before = ReadText(file.path());
	ASSERT_FALSE(before.empty());

	// In a child: a limit a little above the file's size, which the next
	// line crosses; then one at the file's size, which every line is beyond.
	const int status = StatusOfChild(kForkedChildBound, [&before] {
		for (const rlim_t room: {rlim_t(20), rlim_t(0)})
		{
			const struct rlimit limit = {before.size() + room, RLIM_INFINITY};
			if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
				return 2;
			DebugStream::acqFlux("tag") << "a line longer than what is left under the limit" << endl;
		}
		const struct rlimit none = {RLIM_INFINITY, RLIM_INFINITY};
		if (::setrlimit(RLIMIT_FSIZE, &none) != 0)
			return 2;
		DebugStream::acqFlux("tag") << "after the limit" << endl;
		return DebugStream::LostLines() == 2 ? 0 : 1;
	});
	EXPECT_TRUE(ChildExitedWith(status, 0)) << "status " << status << (WIFSIGNALED(status) ? " (signal)" : "");
	// The crossing line's first 20 bytes stay, ended with the marker by the
	// next line that fits, after the notice of the two lines lost.
	const std::string text = ReadText(file.path());
	ASSERT_EQ(text.compare(0, before.size(), before), 0);
	const std::vector<std::string> lines = SplitLines(text.substr(before.size()));
	ASSERT_EQ(lines.size(), 3u) << text;
	EXPECT_EQ(lines[0].size(), 20 + std::strlen(DebugFileOutput::CutMarker())) << lines[0];
	EXPECT_EQ(lines[0].substr(20), DebugFileOutput::CutMarker());
	EXPECT_TRUE(IsWrittenLine(lines[1], "DebugStream", "lost 2 lines that could not be written")) << lines[1];
	EXPECT_TRUE(IsWrittenLine(lines[2], "tag", "after the limit")) << lines[2];
}

namespace
{
	// Sets the soft file-size limit to the size of the file at path, so that
	// every further write to it goes past the limit. False if it cannot.
	bool limitFileSizeTo(const std::string& path)
	{
		struct stat info;
		struct rlimit limit;
		if (::stat(path.c_str(), &info) != 0 || ::getrlimit(RLIMIT_FSIZE, &limit) != 0)
			return false;
		limit.rlim_cur = static_cast<rlim_t>(info.st_size);
		return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
	}

	// The host's own write past the limit, to a descriptor of its own.
	bool hostWritesPastTheLimit(const std::string& path)
	{
		const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
		const bool bWritten = fd >= 0 && ::write(fd, "host\n", 5) == 5;
		if (fd >= 0)
			::close(fd);
		return bWritten;
	}

	volatile sig_atomic_t g_bHostHandlerCalled = 0;

	void hostFileSizeHandler(int)
	{
		g_bHostHandlerCalled = 1;
	}

	void* writeIntoTheFullPipe(void*)
	{
		DebugStream::acqFlux("tag") << "waits for the full pipe" << endl;
		return nullptr;
	}

	// In a child: the limit at the file's end, a line past it, which is
	// dropped and counted, then the host's own write past it. Returns 0 once
	// the host's handler has been called.
	int lineThenHostWritePastTheLimit(const std::string& path)
	{
		if (!limitFileSizeTo(path))
			return 2;
		DebugStream::acqFlux("tag") << "a line past the limit is dropped" << endl;
		if (DebugStream::LostLines() != 1)
			return 3;
		g_bHostHandlerCalled = 0;
		hostWritesPastTheLimit(path);
		return g_bHostHandlerCalled ? 0 : 4;
	}
}

TEST(DebugOutput, FileSizeLimitThatMovesWhileThreadsWriteTouchesNoLineCountedAsWritten)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("main") << "the first line" << endl;

	// The soft limit goes a little above the file's end and back, again and
	// again, as room on a disk comes and goes, while eight threads write.
	std::atomic<bool> bDone(false);
	std::thread mover([&file, &bDone] {
		struct rlimit limit;
		::getrlimit(RLIMIT_FSIZE, &limit);
		const rlim_t open = limit.rlim_cur;
		for (int round = 0; !bDone; ++round)
		{
			struct stat info;
			::stat(file.path().c_str(), &info);
			limit.rlim_cur = round % 2 == 0 ? static_cast<rlim_t>(info.st_size) + 150 : open;
			::setrlimit(RLIMIT_FSIZE, &limit);
			std::this_thread::yield();
		}
		limit.rlim_cur = open;
		::setrlimit(RLIMIT_FSIZE, &limit);
	});
	LineWriters writers(8, 400, {40, 90, 200}, 3);
	writers.Join();
	bDone = true;
	mover.join();
	DebugStream::acqFlux("main") << "the last line ends a cut line, if one was left" << endl;

	// Every line is whole, or a part of a line ended with the marker; every
	// line of the writers is in the file once and whole, in its thread's
	// order, or counted as lost.
	const std::string marker = DebugFileOutput::CutMarker();
	const std::regex writersLine(std::string(kWrittenLinePrefix) + LineWriters::kTag + "\t(thread (\\d+) line (\\d+) .*)");
	const std::regex otherLine(std::string(kWrittenLinePrefix) + "(main|DebugStream)\t.*");
	std::vector<int> nextOf(static_cast<std::size_t>(writers.Threads()), 0);
	int whole = 0;
	int cut = 0;
	for (const std::string& line: ReadLines(file.path()))
	{
		std::smatch match;
		if (line.size() >= marker.size() && line.compare(line.size() - marker.size(), marker.size(), marker) == 0)
			++cut;
		else if (std::regex_match(line, match, writersLine))
		{
			const int thread = std::stoi(match[2].str());
			const int index = std::stoi(match[3].str());
			ASSERT_EQ(match[1].str(), writers.Items(thread, index)) << line;
			ASSERT_GE(index, nextOf.at(static_cast<std::size_t>(thread))) << "written twice or out of order: " << line;
			nextOf[static_cast<std::size_t>(thread)] = index + 1;
			++whole;
		}
		else
			ASSERT_TRUE(std::regex_match(line, otherLine)) << "neither whole nor ended with the marker: " << line;
	}
	EXPECT_EQ(static_cast<std::uint64_t>(whole) + DebugStream::LostLines(), 8u * 400u) << cut << " cut lines";
}

TEST(DebugOutput, LostLineNoticeThatCannotGoOutEitherCountsEveryLineLostMeanwhile)
{
	if (!InOwnProcess())
		return;
	// The host's descriptor is a pipe whose reader has gone: every line is
	// lost, and so is each notice of the lines before it.
	int gone[2];
	ASSERT_EQ(::pipe(gone), 0);
	::close(gone[0]);
	UseDestination("/dev/fd/" + std::to_string(gone[1]));
	for (int i = 0; i < 3; ++i)
		DebugStream::acqFlux("tag") << "lost " << i << endl;
	EXPECT_EQ(DebugStream::LostLines(), 3u);

	// A reader comes: the notice counts all three.
	int live[2];
	ASSERT_EQ(::pipe(live), 0);
	ASSERT_EQ(::dup2(live[1], gone[1]), gone[1]);
	::close(live[1]);
	DebugStream::acqFlux("tag") << "after" << endl;
	::close(gone[1]);
	const std::vector<std::string> lines = SplitLines(ReadUntil(live[0], std::string(), kShortWait));
	::close(live[0]);
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "DebugStream", "lost 3 lines that could not be written")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "tag", "after")) << lines[1];
}

TEST(DebugOutput, ForkedChildLeavesTheParentsNoticesToTheParent)
{
	if (!InOwnProcess())
		return;
	// The file cannot be opened, so lines go to standard error, a pipe
	// whose reader has gone: the notice of why and three lines are lost,
	// not reported yet when a reader comes and the process forks.
	const int savedStderr = ::dup(2);
	int gone[2];
	ASSERT_EQ(::pipe(gone), 0);
	::close(gone[0]);
	ASSERT_EQ(::dup2(gone[1], 2), 2);
	::close(gone[1]);
	const std::string setting = "/nonexistent-folder-of-the-test/lines.log";
	UseDestination(setting);
	for (int i = 0; i < 3; ++i)
		DebugStream::acqFlux("tag") << "lost " << i << endl;
	int live[2];
	ASSERT_EQ(::pipe(live), 0);
	ASSERT_EQ(::dup2(live[1], 2), 2);
	::close(live[1]);

	const int status = StatusOfChild(kForkedChildBound, [] {
		DebugStream::acqFlux("child") << "after fork" << endl;
		return 0;
	});
	DebugStream::acqFlux("parent") << "after fork" << endl;
	::dup2(savedStderr, 2);
	::close(savedStderr);
	const std::vector<std::string> lines = SplitLines(ReadUntil(live[0], std::string(), kShortWait));
	::close(live[0]);
	EXPECT_TRUE(ChildExitedWith(status, 0)) << "status " << status;
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "child", "after fork")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "DebugStream", "cannot open DEBUGSTREAM file " + setting + ": No such file or directory; writing to standard error")) << lines[1];
	EXPECT_TRUE(IsWrittenLine(lines[2], "DebugStream", "lost 3 lines that could not be written")) << lines[2];
	EXPECT_TRUE(IsWrittenLine(lines[3], "parent", "after fork")) << lines[3];
}

TEST(DebugOutput, ThreadCancelledWhileItsLineWaitsForAFullPipeEndsAndTheStreamGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
	// This compiler's AddressSanitizer fails its own check while a cancelled
	// thread unwinds (in __asan_handle_no_return).
	GTEST_SKIP() << "a cancelled thread's unwinding is not supported by AddressSanitizer here";
#endif
	if (!InOwnProcess())
		return;
	// A pipe that nobody reads, full, as the host's descriptor: a line
	// waits there, and pthread_cancel() ends the thread inside the write.
	int full[2];
	ASSERT_EQ(::pipe(full), 0);
	::fcntl(full[1], F_SETFL, O_NONBLOCK);
	const std::string filler(4096, 'x');
	while (::write(full[1], filler.data(), filler.size()) > 0)
	{
	}
	::fcntl(full[1], F_SETFL, 0);
	UseDestination("/dev/fd/" + std::to_string(full[1]));
	pthread_t thread;
	ASSERT_EQ(::pthread_create(&thread, nullptr, &writeIntoTheFullPipe, nullptr), 0);
	::pthread_cancel(thread);
	void* result = nullptr;
	{
		const Watchdog watchdog("the cancelled thread to end", kShortWait);
		ASSERT_EQ(::pthread_join(thread, &result), 0);
	}
	EXPECT_EQ(result, PTHREAD_CANCELED);

	// The write lock went with the thread: once a reader drains the pipe,
	// lines go on.
	::fcntl(full[0], F_SETFL, O_NONBLOCK);
	char buffer[4096];
	while (::read(full[0], buffer, sizeof(buffer)) > 0)
	{
	}
	DebugStream::acqFlux("tag") << "after" << endl;
	const std::string received = ReadUntil(full[0], "after\n", kShortWait);
	::close(full[0]);
	::close(full[1]);
	EXPECT_NE(received.find("\tafter\n"), std::string::npos) << received;
}

TEST(DebugOutput, HostsOwnWritePastTheFileSizeLimitStillEndsItWithSIGXFSZ)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("tag") << "the first line guards the library's writes" << endl;

	// The library's guard turns only its own lines' SIGXFSZ into a failed
	// write; the host's write past the limit does what the default does.
	const int status = StatusOfChild(kForkedChildBound, [&file] { return lineThenHostWritePastTheLimit(file.path()); });
	EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
}

TEST(DebugOutput, HostsOwnSIGXFSZHandlerInstalledFirstStaysInPlace)
{
	if (!InOwnProcess())
		return;
	struct sigaction host = {};
	host.sa_handler = &hostFileSizeHandler;
	sigemptyset(&host.sa_mask);
	ASSERT_EQ(::sigaction(SIGXFSZ, &host, nullptr), 0);
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("tag") << "the first line" << endl;

	struct sigaction current = {};
	ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &current), 0);
	EXPECT_EQ(current.sa_handler, &hostFileSizeHandler);
	const int status = StatusOfChild(kForkedChildBound, [&file] { return lineThenHostWritePastTheLimit(file.path()); });
	EXPECT_TRUE(ChildExitedWith(status, 0)) << "status " << status << (WIFSIGNALED(status) ? " (signal)" : "");
}

TEST(DebugOutput, ChildForkedWhileAnotherThreadHoldsThePipeLockWritesItsLines)
{
	if (!InOwnProcess())
		return;
	::unsetenv("DEBUGSTREAM");
	StderrToPipe err;

	// A long line fills the pipe, which nobody reads yet: its writer blocks
	// holding the pipe lock.
	std::thread writer([] { DebugStream::acqFlux("long") << std::string(1 << 20, 'x') << endl; });
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (err.Unread() < 65536 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	EXPECT_GE(err.Unread(), 65536u) << "the long line did not fill the pipe within 10 s";

	const pid_t child = ::fork();
	if (child == 0)
	{
		DebugStream::acqFlux("child") << "after fork" << endl;
		std::_Exit(0);
	}
	// Now the parent reads, to the end: making room for both.
	err.StartReading(std::chrono::microseconds(0));
	int status = -1;
	if (child > 0 && !WaitForChild(child, kForkedChildBound, status))
		status = -1;
	{
		const Watchdog watchdog("the long line to reach its reader", std::chrono::seconds(5));
		writer.join();
	}
	const std::string received = err.Finish();
	EXPECT_TRUE(ChildExitedWith(status, 0)) << "the child's line waited for a lock its parent's thread held";
	EXPECT_NE(received.find("child\tafter fork\n"), std::string::npos);
}

TEST(DebugOutput, ChildForkedWhileAnotherThreadIsInTheHookWritesItsLines)
{
	if (!InOwnProcess())
		return;
	int results[2];
	ASSERT_EQ(::pipe(results), 0);
	Poco::Event entered;
	Poco::Event release;
	DebugStream::SetSinkHook([&](const char* pTag, const std::string& items) {
		if (std::strcmp(pTag, "block") == 0)
		{
			entered.set();
			release.wait(10000);
			return;
		}
		const std::string line = items + "\n";
		static_cast<void>(::write(results[1], line.data(), line.size()));
	});
	std::thread blocked([] { DebugStream::acqFlux("block") << "held in the hook" << endl; });
	entered.wait(10000);
	// Another thread replaces the hook meanwhile: it waits, holding the
	// install lock, until the hook call under way returns. Giving it a
	// moment to get there can only make the test miss, never fail wrongly.
	std::atomic<bool> bReplacing(false);
	std::thread replacer([&bReplacing, &results] {
		bReplacing = true;
		DebugStream::SetSinkHook([&results](const char*, const std::string& items) {
			const std::string line = items + "\n";
			static_cast<void>(::write(results[1], line.data(), line.size()));
		});
	});
	while (!bReplacing)
		std::this_thread::yield();
	std::this_thread::sleep_for(std::chrono::milliseconds(50));

	const int status = StatusOfChild(kForkedChildBound, [] {
		DebugStream::acqFlux("child") << "after fork" << endl;
		DebugStream::SetSinkHook(DebugStream::SinkHook());
		return 0;
	});
	release.set();
	blocked.join();
	replacer.join();
	const std::string received = ReadUntil(results[0], "after fork\n", std::chrono::seconds(1));
	DebugStream::SetSinkHook(DebugStream::SinkHook());
	::close(results[0]);
	::close(results[1]);
	EXPECT_TRUE(ChildExitedWith(status, 0)) << "the child's line or its SetSinkHook() waited for a lock of the parent's threads";
	EXPECT_EQ(received, "after fork\n");
}

TEST(DebugOutput, HookCallsNeverOverlapAndAReplacedHookHasStopped)
{
	if (!InOwnProcess())
		return;
	std::atomic<int> inside(0);
	std::atomic<bool> bOverlapped(false);
	std::atomic<int> oldCalls(0);
	DebugStream::SetSinkHook([&](const char*, const std::string&) {
		if (inside.fetch_add(1) != 0)
			bOverlapped = true;
		++oldCalls;
		for (int i = 0; i < 20; ++i)
			std::this_thread::yield();
		inside.fetch_sub(1);
	});

	int inOldHook = -1;
	int oldCallsThen = -1;
	std::atomic<int> newCalls(0);
	{
		const Watchdog watchdog("4 threads to give each of two hooks 2000 lines", std::chrono::seconds(5));
		std::atomic<bool> bStop(false);
		std::vector<std::thread> writers;
		for (int t = 0; t < 4; ++t)
			writers.emplace_back([&bStop] {
				while (!bStop)
					DebugStream::acqFlux("tag") << "line" << endl;
			});
		while (oldCalls < 2000)
			std::this_thread::yield();

		DebugStream::SetSinkHook([&newCalls](const char*, const std::string&) { ++newCalls; });
		inOldHook = inside.load();
		oldCallsThen = oldCalls.load();
		while (newCalls < 2000)
			std::this_thread::yield();
		bStop = true;
		for (std::thread& writer: writers)
			writer.join();
	}
	DebugStream::SetSinkHook(DebugStream::SinkHook());

	EXPECT_FALSE(bOverlapped) << "two threads were inside the hook at once";
	EXPECT_EQ(inOldHook, 0) << "the replaced hook was still running when SetSinkHook() returned";
	EXPECT_EQ(oldCalls.load(), oldCallsThen) << "the replaced hook was called afterwards";
}

TEST(DebugOutput, RotationIsJudgedByEachLinesOwnTime)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	const std::string rotated = file.path() + ".1";
	UseDestination(file.path());
	DebugStream::acqFlux("main") << "before" << endl;
	ASSERT_EQ(::rename(file.path().c_str(), rotated.c_str()), 0);
	awaitNextRotationCheck();

	// The first line of a new thread, and a line of a thread idle since the
	// rename, both belong to the new file.
	std::thread([] { DebugStream::acqFlux("new-thread") << "after" << endl; }).join();
	DebugStream::acqFlux("main") << "after" << endl;

	const std::vector<std::string> old = ReadLines(rotated);
	const std::vector<std::string> lines = ReadLines(file.path());
	::unlink(rotated.c_str());
	ASSERT_EQ(old.size(), 1u) << ReadText(rotated);
	ASSERT_EQ(lines.size(), 2u) << ReadText(file.path());
	EXPECT_TRUE(IsWrittenLine(lines[0], "new-thread", "after")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "main", "after")) << lines[1];
}

TEST(DebugOutput, RelativePathNamesTheFileInTheFolderOfTheFirstLine)
{
	if (!InOwnProcess())
		return;
	const TemporaryFolder first;
	const TemporaryFolder second;
	char saved[4096];
	ASSERT_NE(::getcwd(saved, sizeof(saved)), nullptr);
	ASSERT_EQ(::chdir(first.Path().c_str()), 0);
	UseDestination("app.log");
	DebugStream::acqFlux("tag") << "first" << endl;

	// The host moves to another folder, and the file is rotated away.
	ASSERT_EQ(::chdir(second.Path().c_str()), 0);
	const std::string log = first.Path() + "/app.log";
	ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
	awaitNextRotationCheck();
	DebugStream::acqFlux("tag") << "after the rotation" << endl;
	ASSERT_EQ(::chdir(saved), 0);

	EXPECT_FALSE(Poco::File(second.Path() + "/app.log").exists()) << "the file was created again in the host's new folder";
	const std::vector<std::string> lines = ReadLines(log);
	ASSERT_EQ(lines.size(), 1u) << ReadText(log);
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "after the rotation")) << lines[0];
}

TEST(DebugOutput, FifoBlocksOnceItsReaderHasCome)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	UseDestination(file.MakeFifo());
	const int readFd = ::open(file.path().c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(readFd, 0);

	// The reader stays away for longer than a non-blocking output is waited
	// for; a blocking FIFO keeps the line whole.
	const std::string big(1 << 20, 'x');
	std::thread writer([&big] { DebugStream::acqFlux("big") << big << endl; });
	std::this_thread::sleep_for(std::chrono::seconds(1));
	const std::string received = ReadUntil(readFd, big + "\n", std::chrono::seconds(5));
	{
		const Watchdog watchdog("a 1 MiB line to pass through a FIFO once its reader has come", std::chrono::seconds(5));
		writer.join();
	}
	::close(readFd);

	EXPECT_EQ(DebugStream::LostLines(), 0u);
	EXPECT_EQ(received.find('\n'), received.size() - 1);
	EXPECT_TRUE(std::regex_search(received.substr(0, 64), std::regex(std::string("^") + kWrittenLinePrefix + "big\txxx")));
	EXPECT_EQ(received.size() - received.find('\t') - 1, big.size() + 1);
}
