//
// DebugOutputFaultTest.cpp
//
// Where the debug stream's lines go when the host changes things under it:
// descriptors pointed elsewhere with dup2(), a reader that goes away, a
// file-size limit, a fork() while another thread holds a lock, rotation, a
// change of folder; and the calls of the sink hook.
//
// The destination is read once per process, so every test here sets
// DEBUGSTREAM before its first line, each in a process of its own.
//

#include "ChildWait.h"
#include "FreshTemporaryFile.h"
#include "LineCapture.h"
#include "OwnProcess.h"
#include "ReadLines.h"
#include "StderrToFile.h"
#include "Watchdog.h"
#include "WrittenLine.h"

#include <DebugStream.h>

#include <Poco/Event.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{
	// Runs body in a child process and returns its wait status, or -1 when
	// it did not end within bound (it is killed then).
	int statusOfChild(const std::function<int()>& body, std::chrono::seconds bound = std::chrono::seconds(20))
	{
		const pid_t child = ::fork();
		if (child == 0)
			std::_Exit(body());
		if (child < 0)
			return -1;
		int status = -1;
		return WaitForChild(child, bound, status) ? status : -1;
	}

	// Points descriptor fd at another file while it lives, then back.
	class Redirect
	{
	public:
		Redirect(int fd, int target):
			m_Fd(fd),
			m_Saved(::dup(fd))
		{
			std::fflush(nullptr);
			::dup2(target, fd);
		}
		~Redirect()
		{
			::dup2(m_Saved, m_Fd);
			::close(m_Saved);
		}
		Redirect(const Redirect&) = delete;
		Redirect& operator=(const Redirect&) = delete;

	private:
		int m_Fd;
		int m_Saved;
	};

	int openTruncated(const std::string& path)
	{
		return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	}

	// Everything read from fd until it holds `until` (empty: until its end)
	// or the bound passes.
	std::string readUntil(int fd, const std::string& until, std::chrono::seconds bound = std::chrono::seconds(20))
	{
		std::string received;
		const auto deadline = std::chrono::steady_clock::now() + bound;
		while ((until.empty() || received.find(until) == std::string::npos) && std::chrono::steady_clock::now() < deadline)
		{
			struct pollfd input = {fd, POLLIN, 0};
			char buffer[65536];
			if (::poll(&input, 1, 100) == 1)
			{
				const long got = ::read(fd, buffer, sizeof(buffer));
				if (got <= 0)
					break;
				received.append(buffer, static_cast<std::size_t>(got));
			}
		}
		return received;
	}

	// A folder of its own, removed with what it holds.
	class ScratchFolder
	{
	public:
		ScratchFolder():
			m_Path(Poco::TemporaryFile::tempName())
		{
			Poco::File(m_Path).createDirectories();
		}
		~ScratchFolder()
		{
			Poco::File(m_Path).remove(true);
		}
		ScratchFolder(const ScratchFolder&) = delete;
		ScratchFolder& operator=(const ScratchFolder&) = delete;
		const std::string& Path() const
		{
			return m_Path;
		}

	private:
		std::string m_Path;
	};

	// Every rotation check is at least a second after the previous one.
	void awaitNextRotationCheck()
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	}
}

namespace
{
	// What the host points standard error at after the first line: an
	// output whose reader has already gone.
	class BrokenOutputLater: public testing::TestWithParam<int>
	{
	};
}

TEST_P(BrokenOutputLater, RaisesNoSigpipe)
{
	if (!InOwnProcess())
		return;
	::unsetenv("DEBUGSTREAM");
	{
		const StderrToFile err;
		DebugStream::acqFlux("tag") << "to a file" << endl;
		ASSERT_EQ(err.Lines().size(), 1u);
	}

	int fds[2];
	ASSERT_EQ(GetParam() == AF_UNIX ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : ::pipe(fds), 0);
	::close(fds[0]);
	{
		const Redirect toBroken(2, fds[1]);
		::close(fds[1]);
		// SIGPIPE's default would end this process here.
		DebugStream::acqFlux("tag") << "into an output nobody reads" << endl;
	}
	sigset_t pending;
	sigpending(&pending);
	EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
	EXPECT_EQ(DebugStream::LostLines(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BrokenOutputLater, testing::Values(0, AF_UNIX),
	[](const testing::TestParamInfo<int>& info) { return std::string(info.param == AF_UNIX ? "socket" : "pipe"); });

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
		const Redirect toFirst(host, firstFd);
		DebugStream::acqFlux("tag") << "one" << endl;
		const Redirect toSecond(host, secondFd);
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

TEST(DebugOutput, FileSizeLimitDropsTheCrossingLineWholeAndTheHostLivesOn)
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
	const int status = statusOfChild([&before] {
		for (const rlim_t room: {rlim_t(20), rlim_t(0)})
		{
			const struct rlimit limit = {before.size() + room, RLIM_INFINITY};
			if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
				return 2;
			DebugStream::acqFlux("tag") << "a line longer than what is left under the limit" << endl;
		}
		return DebugStream::LostLines() == 2 ? 0 : 1;
	});
	EXPECT_TRUE(ChildExitedWith(status, 0)) << "status " << status << (WIFSIGNALED(status) ? " (signal)" : "");
	EXPECT_EQ(ReadText(file.path()), before) << "a part of the crossing line was left in the file";
}

TEST(DebugOutput, ChildForkedWhileAnotherThreadHoldsThePipeLockWritesItsLines)
{
	if (!InOwnProcess())
		return;
	::unsetenv("DEBUGSTREAM");
	int fds[2];
	ASSERT_EQ(::pipe(fds), 0);
	std::string received;
	std::thread reader;
	int status = -1;
	{
		const Redirect toPipe(2, fds[1]);
		::close(fds[1]);

		// A long line fills the pipe, which nobody reads yet: its writer
		// blocks holding the pipe lock.
		std::thread writer([] { DebugStream::acqFlux("long") << std::string(1 << 20, 'x') << endl; });
		int queued = 0;
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (queued < 65536 && std::chrono::steady_clock::now() < deadline && ::ioctl(fds[0], FIONREAD, &queued) == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		EXPECT_GE(queued, 65536) << "the long line did not fill the pipe within 10 s";

		const pid_t child = ::fork();
		if (child == 0)
		{
			DebugStream::acqFlux("child") << "after fork" << endl;
			std::_Exit(0);
		}
		// Now the parent reads, to the end: making room for both.
		reader = std::thread([&received, &fds] { received = readUntil(fds[0], std::string()); });
		if (child > 0 && !WaitForChild(child, std::chrono::seconds(20), status))
			status = -1;
		const Watchdog watchdog("the long line to reach its reader");
		writer.join();
	}
	{
		const Watchdog watchdog("the reader to see the end of standard error's pipe");
		reader.join(); // standard error is back: the pipe has no writer left
	}
	::close(fds[0]);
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

	const int status = statusOfChild([] {
		DebugStream::acqFlux("child") << "after fork" << endl;
		DebugStream::SetSinkHook(DebugStream::SinkHook());
		return 0;
	});
	release.set();
	blocked.join();
	replacer.join();
	const std::string received = readUntil(results[0], "after fork\n", std::chrono::seconds(1));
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

	std::atomic<bool> bStop(false);
	std::vector<std::thread> writers;
	for (int t = 0; t < 4; ++t)
		writers.emplace_back([&bStop] {
			while (!bStop)
				DebugStream::acqFlux("tag") << "line" << endl;
		});
	while (oldCalls < 2000)
		std::this_thread::yield();

	std::atomic<int> newCalls(0);
	DebugStream::SetSinkHook([&newCalls](const char*, const std::string&) { ++newCalls; });
	const int inOldHook = inside.load();
	const int oldCallsThen = oldCalls.load();
	while (newCalls < 2000)
		std::this_thread::yield();
	bStop = true;
	for (std::thread& writer: writers)
		writer.join();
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
	std::thread([] { DebugStream::acqFlux("new thread") << "after" << endl; }).join();
	DebugStream::acqFlux("main") << "after" << endl;

	const std::vector<std::string> old = ReadLines(rotated);
	const std::vector<std::string> lines = ReadLines(file.path());
	::unlink(rotated.c_str());
	ASSERT_EQ(old.size(), 1u) << ReadText(rotated);
	ASSERT_EQ(lines.size(), 2u) << ReadText(file.path());
	EXPECT_TRUE(IsWrittenLine(lines[0], "new thread", "after")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "main", "after")) << lines[1];
}

TEST(DebugOutput, RelativePathNamesTheFileInTheFolderOfTheFirstLine)
{
	if (!InOwnProcess())
		return;
	const ScratchFolder first;
	const ScratchFolder second;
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
	ASSERT_EQ(::mkfifo(file.path().c_str(), 0600), 0);
	UseDestination(file.path());
	const int readFd = ::open(file.path().c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(readFd, 0);

	// The reader stays away for longer than a non-blocking output is waited
	// for; a blocking FIFO keeps the line whole.
	const std::string big(1 << 20, 'x');
	std::thread writer([&big] { DebugStream::acqFlux("big") << big << endl; });
	std::this_thread::sleep_for(std::chrono::seconds(1));
	const std::string received = readUntil(readFd, big + "\n");
	{
		const Watchdog watchdog("a 1 MiB line to pass through a FIFO once its reader has come");
		writer.join();
	}
	::close(readFd);

	EXPECT_EQ(DebugStream::LostLines(), 0u);
	EXPECT_EQ(received.find('\n'), received.size() - 1);
	EXPECT_TRUE(std::regex_search(received.substr(0, 64), std::regex(std::string("^") + kWrittenLinePrefix + "big\txxx")));
	EXPECT_EQ(received.size() - received.find('\t') - 1, big.size() + 1);
}
