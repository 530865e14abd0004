//
// DebugStreamFaultTest.cpp
//
// The debug stream's outputs when they fail or change under it: files that
// cannot be opened, full disks, pipes and sockets whose reader has gone or
// that stay full, writes that signals interrupt, FIFOs, an output shared
// with the host, log rotation, a hook that throws; and lines that come from
// places a line does not expect: a signal handler, a thread's exit, a child
// after fork().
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
#include "ReadUntil.h"
#include "RedirectDescriptor.h"
#include "SignalHandlerScope.h"
#include "StderrToFile.h"
#include "StderrToPipe.h"
#include "Watchdog.h"
#include "WrittenLine.h"

#include <DebugStream.h>

#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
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
	// A DEBUGSTREAM setting that cannot be opened: what the case makes for
	// it, and the reason that the first line gives.
	struct FallbackCase
	{
		const char* pName;
		// Makes what the setting names, under file's name if it needs one,
		// and returns the setting; descriptors it opens go into keep.
		std::string (*pMake)(const FreshTemporaryFile& file, std::vector<int>& keep);
		std::string reason;
	};

	void PrintTo(const FallbackCase& c, std::ostream* pOut)
	{
		*pOut << c.pName;
	}

	std::string folderThatDoesNotExist(const FreshTemporaryFile&, std::vector<int>&)
	{
		return "/nonexistent-folder/debug.log";
	}

	std::string fifoWithoutReader(const FreshTemporaryFile& file, std::vector<int>&)
	{
		return file.MakeFifo();
	}

	// A listening socket: opening its path fails as a FIFO without reader
	// does, but a reader is there; the notice names the real cause.
	std::string listeningSocket(const FreshTemporaryFile& file, std::vector<int>& keep)
	{
		const std::string& path = file.path();
		const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
		struct sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		if (listener < 0 || path.size() >= sizeof(address.sun_path))
			throw std::runtime_error("cannot make a socket at " + path);
		keep.push_back(listener);
		std::strcpy(address.sun_path, path.c_str());
		if (::bind(listener, reinterpret_cast<const struct sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0)
			throw std::runtime_error("cannot listen at " + path);
		return path;
	}

	// The process's terminal in a process that has none: a session of its
	// own (the case runs in a process of its own) has no controlling
	// terminal, and opening /dev/tty fails with ENXIO as a FIFO without a
	// reader does; the notice says what it is.
	std::string terminalWithoutTerminal(const FreshTemporaryFile&, std::vector<int>&)
	{
		if (::setsid() < 0)
			throw std::runtime_error("cannot start a session without a terminal");
		return "/dev/tty";
	}

	// A descriptor number of the host that nothing has open.
	std::string closedHostDescriptor(const FreshTemporaryFile&, std::vector<int>&)
	{
		const int kClosed = 987;
		if (::fcntl(kClosed, F_GETFD) >= 0)
			throw std::runtime_error("descriptor 987 is open");
		return "/dev/fd/" + std::to_string(kClosed);
	}

	// A name that only begins like one of the host's descriptors is a path.
	std::string malformedHostDescriptor(const FreshTemporaryFile&, std::vector<int>&)
	{
		return "/dev/fd/2abc";
	}

	const FallbackCase kFallbackCases[] = {
		{"FolderThatDoesNotExist", &folderThatDoesNotExist, std::strerror(ENOENT)},
		{"FifoWithoutReader", &fifoWithoutReader, "no process reads it"},
		{"Socket", &listeningSocket, "it is a socket"},
		{"TerminalWithoutTerminal", &terminalWithoutTerminal, std::strerror(ENXIO)},
		{"ClosedHostDescriptor", &closedHostDescriptor, std::strerror(EBADF)},
		{"MalformedHostDescriptor", &malformedHostDescriptor, std::strerror(ENOENT)},
	};

	class FallbackDestination: public testing::TestWithParam<FallbackCase>
	{
	};
}

TEST_P(FallbackDestination, WritesToStandardErrorAndTheFirstLineSaysWhy)
{
	if (!InOwnProcess())
		return;
	const FallbackCase& c = GetParam();
	const FreshTemporaryFile file;
	std::vector<int> keep;
	const std::string setting = c.pMake(file, keep);
	UseDestination(setting);
	const StderrToFile err;

	{
		// A FIFO that nobody reads must not hold the first line back.
		const Watchdog watchdog("the first lines to a destination that cannot be opened", std::chrono::seconds(3));
		DebugStream::acqFlux("tag") << "one" << endl;
		DebugStream::acqFlux("tag") << "two" << endl;
	}

	const std::vector<std::string> lines = err.Lines();
	for (const int fd: keep)
		::close(fd);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "DebugStream", "cannot open DEBUGSTREAM file " + setting + ": " + c.reason + "; writing to standard error")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "tag", "one")) << lines[1];
	EXPECT_TRUE(IsWrittenLine(lines[2], "tag", "two")) << lines[2];
}

INSTANTIATE_TEST_SUITE_P(Settings, FallbackDestination, testing::ValuesIn(kFallbackCases),
	[](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.pName); });

TEST(Settings, RelativeFileUnderAFolderDeeperThanPathMaxIsWrittenAndRotated)
{
	if (!InOwnProcess())
		return;
	// Reached step by step: its whole path is longer than PATH_MAX, and
	// neither open(), stat() nor getcwd() into a buffer of that size takes it.
	const FreshTemporaryFile top;
	ASSERT_EQ(::mkdir(top.path().c_str(), 0700), 0);
	ASSERT_EQ(::chdir(top.path().c_str()), 0);
	const std::string step(250, 'd');
	const int kSteps = 20;
	for (int i = 0; i < kSteps; ++i)
		ASSERT_TRUE(::mkdir(step.c_str(), 0700) == 0 && ::chdir(step.c_str()) == 0) << "step " << i;
	UseDestination("lines.log");
	const StderrToFile err;

	DebugStream::acqFlux("tag") << "deep" << endl;
	// Rotated away: the next check, at least a second later, makes it anew.
	ASSERT_EQ(::rename("lines.log", "lines.log.1"), 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(1100));
	DebugStream::acqFlux("tag") << "rotated" << endl;

	const std::vector<std::string> lines = ReadLines("lines.log.1");
	const std::vector<std::string> rotated = ReadLines("lines.log");
	const std::vector<std::string> notices = err.Lines();
	::unlink("lines.log");
	::unlink("lines.log.1");
	for (int i = 0; i < kSteps; ++i)
		ASSERT_TRUE(::chdir("..") == 0 && ::rmdir(step.c_str()) == 0);
	ASSERT_EQ(::chdir("/"), 0);
	::rmdir(top.path().c_str());
	EXPECT_TRUE(notices.empty()) << notices[0];
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "deep")) << lines[0];
	ASSERT_EQ(rotated.size(), 1u) << "the file was not made anew";
	EXPECT_TRUE(IsWrittenLine(rotated[0], "tag", "rotated")) << rotated[0];
}

namespace
{
	// An output that takes no line: a full disk, or a pipe or socket whose
	// reader has gone, in place from the first line or pointed at by the
	// host's standard error after a line went to a file.
	struct LosingCase
	{
		const char* pName;
		const char* pSetting; // nullptr: DEBUGSTREAM unset, standard error
		int brokenKind; // 0, or the kind of output standard error points at: kPipe, SOCK_STREAM
		bool bAfterALine; // a line went to a file before
	};
	const int kPipe = -1;

	void PrintTo(const LosingCase& c, std::ostream* pOut)
	{
		*pOut << c.pName;
	}

	const LosingCase kLosingCases[] = {
		{"FullDisk", "/dev/full", 0, false},
		{"PipeWithoutReader", nullptr, kPipe, false},
		{"PipeWithoutReaderLater", nullptr, kPipe, true},
		{"SocketWithoutReaderLater", nullptr, SOCK_STREAM, true},
	};

	class LosingOutput: public testing::TestWithParam<LosingCase>
	{
	};
}

TEST_P(LosingOutput, CountsTheLinesLostAndRaisesNoSigpipe)
{
	if (!InOwnProcess())
		return;
	const LosingCase& c = GetParam();
	if (c.pSetting)
		UseDestination(c.pSetting);
	else
		::unsetenv("DEBUGSTREAM");
	if (c.bAfterALine)
	{
		const StderrToFile err;
		DebugStream::acqFlux("tag") << "to a file" << endl;
		ASSERT_EQ(err.Lines().size(), 1u);
	}

	std::unique_ptr<RedirectDescriptor> toBroken;
	if (c.brokenKind != 0)
	{
		int fds[2];
		ASSERT_EQ(c.brokenKind == kPipe ? ::pipe(fds) : ::socketpair(AF_UNIX, c.brokenKind, 0, fds), 0);
		::close(fds[0]);
		toBroken.reset(new RedirectDescriptor(2, fds[1]));
		::close(fds[1]);
	}
	{
		// SIGPIPE's default would end this process here.
		const Watchdog watchdog("two lines into an output that takes none", std::chrono::seconds(3));
		DebugStream::acqFlux("tag") << "lost" << endl;
		DebugStream::acqFlux("tag") << "lost too" << endl;
	}
	toBroken.reset();

	sigset_t pending;
	sigpending(&pending);
	EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
	EXPECT_EQ(DebugStream::LostLines(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LosingOutput, testing::ValuesIn(kLosingCases),
	[](const testing::TestParamInfo<LosingCase>& info) { return std::string(info.param.pName); });

namespace
{
	void interruptOnly(int)
	{
	}
}

TEST(DebugStream, InterruptedAndPartialWritesStillWriteTheWholeLineOnce)
{
	if (!InOwnProcess())
		return;
	::unsetenv("DEBUGSTREAM");
	StderrToPipe err;

	// A timer signal without SA_RESTART keeps interrupting the writer while
	// it blocks on the full pipe: its write returns EINTR or a partial count.
	const SignalHandlerScope interrupt(SIGALRM, &interruptOnly, 0);

	// The reader drains slowly, on a thread that never takes the signal.
	sigset_t alarmSet;
	sigemptyset(&alarmSet);
	sigaddset(&alarmSet, SIGALRM);
	pthread_sigmask(SIG_BLOCK, &alarmSet, nullptr);
	err.StartReading(std::chrono::microseconds(50));
	pthread_sigmask(SIG_UNBLOCK, &alarmSet, nullptr);

	const struct itimerval every200us = {{0, 200}, {0, 200}};
	::setitimer(ITIMER_REAL, &every200us, nullptr);
	const std::string big(1 << 20, 'x');
	{
		// The write blocks for as long as the pipe stays full.
		const Watchdog watchdog("a 1 MiB line to pass through a slowly read pipe");
		DebugStream::acqFlux("big") << big << endl;
	}
	const struct itimerval stop = {};
	::setitimer(ITIMER_REAL, &stop, nullptr);

	const std::string received = err.Finish();

	ASSERT_FALSE(received.empty());
	EXPECT_EQ(received.find('\n'), received.size() - 1);
	const std::string expectedEnd = "big\t" + big + "\n";
	ASSERT_GE(received.size(), expectedEnd.size());
	EXPECT_EQ(received.compare(received.size() - expectedEnd.size(), expectedEnd.size(), expectedEnd), 0);
	EXPECT_TRUE(std::regex_search(received.substr(0, 64), std::regex(std::string("^") + kWrittenLinePrefix + "big\t")));
}

TEST(DebugStream, ThrowingHookLosesItsLineAndTheNextLineSaysSo)
{
	if (!InOwnProcess())
		return;
	DebugStream::SetSinkHook([](const char*, const std::string&) { throw std::runtime_error("sink down"); });
	EXPECT_NO_THROW(DebugStream::acqFlux("tag") << "lost" << endl);
	EXPECT_NO_THROW(DebugStream::acqFlux("tag") << "lost too" << endl);
	EXPECT_EQ(DebugStream::LostLines(), 2u);

	const LineCapture capture;
	DebugStream::acqFlux("tag") << "after" << endl;
	DebugStream::acqFlux("tag") << "and after" << endl;
	const std::vector<CapturedLine> lines = capture.Lines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0].tag, "DebugStream");
	EXPECT_EQ(lines[0].items, "lost 2 lines that could not be written");
	EXPECT_EQ(lines[1].items, "after");
	EXPECT_EQ(lines[2].items, "and after");
	EXPECT_EQ(DebugStream::LostLines(), 2u);
}

TEST(DebugStream, FifoWithReaderTakesTheLines)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	const std::string fifo = file.MakeFifo();
	UseDestination(fifo);
	const int readFd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_GE(readFd, 0);

	{
		const Watchdog watchdog("two lines to a FIFO that a process reads", std::chrono::seconds(3));
		DebugStream::acqFlux("tag") << "one" << endl;
		DebugStream::acqFlux("tag") << "two" << endl;
	}

	const std::string received = ReadUntil(readFd, "\ttwo\n", std::chrono::seconds(3));
	::close(readFd);
	const std::vector<std::string> lines = SplitLines(received);
	ASSERT_EQ(lines.size(), 2u) << "read from the FIFO within 3 s: " << received;
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "one")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "tag", "two")) << lines[1];
}

TEST(DebugStream, LongLinesFromManyThreadsNeverMixOnAPipe)
{
	if (!InOwnProcess())
		return;
	::unsetenv("DEBUGSTREAM");
	StderrToPipe err;
	err.StartReading(std::chrono::microseconds(20));

	// Lines of 10 KiB and 200 KiB, longer than a pipe takes in one write.
	LineWriters writers(8, 12, {10 * 1024, 200 * 1024}, 1);
	writers.Join();

	const std::vector<std::string> lines = SplitLines(err.Finish());
	const LineTally tally(writers, lines);
	EXPECT_EQ(lines.size(), std::size_t(8 * 12));
	EXPECT_EQ(tally.Whole(), 8 * 12) << tally.FirstFault();
}

TEST(DebugStream, NonBlockingOutputThatStaysFullLosesTheLineMarkedAsCut)
{
	if (!InOwnProcess())
		return;
	::unsetenv("DEBUGSTREAM");
	StderrToPipe err(true);

	// Nobody reads yet: the pipe takes a part of the line, then stays full.
	{
		// It is given up after half a second.
		const Watchdog watchdog("a line to a non-blocking pipe that stays full to be given up", std::chrono::seconds(5));
		DebugStream::acqFlux("big") << std::string(1 << 20, 'x') << endl;
	}
	EXPECT_EQ(DebugStream::LostLines(), 1u);

	// A stalled output gets one attempt per line: the next line waits until
	// the reader has made room.
	err.StartReading(std::chrono::microseconds(0));
	struct pollfd room = {2, POLLOUT, 0};
	ASSERT_EQ(::poll(&room, 1, 10000), 1) << "the reader made no room within 10 s";
	DebugStream::acqFlux("next") << "after the fragment" << endl;

	const std::vector<std::string> lines = SplitLines(err.Finish());
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_LT(lines[0].size(), std::size_t(1 << 20));
	EXPECT_TRUE(std::regex_search(lines[0].substr(0, 80), std::regex(std::string("^") + kWrittenLinePrefix + "big\txxx")));
	EXPECT_EQ(lines[0].substr(lines[0].size() - 8), "xxx\\xCUT") << "a cut line ends with its marker";
	EXPECT_TRUE(IsWrittenLine(lines[1], "DebugStream", "lost 1 line that could not be written")) << lines[1];
	EXPECT_TRUE(IsWrittenLine(lines[2], "next", "after the fragment")) << lines[2];
	EXPECT_EQ(DebugStream::LostLines(), 1u);
}

namespace
{
	// How DEBUGSTREAM names a descriptor the host already has.
	class HostDescriptorDestination: public testing::TestWithParam<const char*>
	{
	};
}

TEST_P(HostDescriptorDestination, SharesTheHostsFileOffset)
{
	if (!InOwnProcess())
		return;
	const std::string setting = GetParam();
	const FreshTemporaryFile out;
	const int fd = ::open(out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(fd, 0);
	// The host writes to its standard output or error pointed at the file,
	// or to the file's own descriptor, named as /dev/fd/N.
	int host = fd;
	std::unique_ptr<RedirectDescriptor> toFile;
	if (setting != "/dev/fd/N")
	{
		host = setting == "/dev/stdout" ? 1 : 2;
		toFile.reset(new RedirectDescriptor(host, fd));
		::close(fd);
	}
	UseDestination(host == fd ? "/dev/fd/" + std::to_string(fd) : setting);

	const char kHostOne[] = "host one\n";
	const char kHostTwo[] = "host two\n";
	EXPECT_EQ(::write(host, kHostOne, sizeof(kHostOne) - 1), static_cast<long>(sizeof(kHostOne) - 1));
	DebugStream::acqFlux("tag") << "line one" << endl;
	EXPECT_EQ(::write(host, kHostTwo, sizeof(kHostTwo) - 1), static_cast<long>(sizeof(kHostTwo) - 1));
	DebugStream::acqFlux("tag") << "line two" << endl;
	if (toFile)
		toFile.reset();
	else
		::close(fd);

	const std::vector<std::string> lines = ReadLines(out.path());
	ASSERT_EQ(lines.size(), 4u) << ReadText(out.path());
	EXPECT_EQ(lines[0], "host one");
	EXPECT_TRUE(IsWrittenLine(lines[1], "tag", "line one")) << lines[1];
	EXPECT_EQ(lines[2], "host two");
	EXPECT_TRUE(IsWrittenLine(lines[3], "tag", "line two")) << lines[3];
}

INSTANTIATE_TEST_SUITE_P(Names, HostDescriptorDestination, testing::ValuesIn(kHostDescriptorSettings),
	[](const testing::TestParamInfo<const char*>& info) { return HostDescriptorCaseName(info.param); });

TEST(DebugStream, FileRenamedAwayIsCreatedAgainAndTruncationKeepsWorking)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	const std::string rotated = file.path() + ".1";
	UseDestination(file.path());
	DebugStream::acqFlux("tag") << "before" << endl;

	// A rotator renames the file and expects the writer to create a new one,
	// which it does within about a second.
	ASSERT_EQ(::rename(file.path().c_str(), rotated.c_str()), 0);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	int written = 0;
	while (ReadText(file.path()).empty() && std::chrono::steady_clock::now() < deadline)
	{
		DebugStream::acqFlux("tag") << "after " << written++ << endl;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	const std::vector<std::string> old = ReadLines(rotated);
	::unlink(rotated.c_str());
	ASSERT_FALSE(old.empty()) << "the renamed file lost its line";
	EXPECT_TRUE(IsWrittenLine(old[0], "tag", "before")) << old[0];
	std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_FALSE(lines.empty()) << "no line reached a new file within 5 s of the rename: they still go into the renamed one";
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "after \\d+")) << lines[0];

	// Copy and truncate: the next line starts the file.
	ASSERT_EQ(::truncate(file.path().c_str(), 0), 0);
	DebugStream::acqFlux("tag") << "truncated" << endl;
	lines = ReadLines(file.path());
	ASSERT_EQ(lines.size(), 1u) << ReadText(file.path());
	EXPECT_TRUE(IsWrittenLine(lines[0], "tag", "truncated"));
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
	if (!InOwnProcess())
		return;
	const int kThreads = 1000;
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("main") << "first" << endl;
	// Every thread allocates from one arena, which mallinfo2() reports on.
	::mallopt(M_ARENA_MAX, 1);
	[[maybe_unused]] const std::size_t before = ::mallinfo2().uordblks; // unused when the leak checker counts instead

	{
		const Watchdog watchdog("1000 threads, one after the other, to write two lines and end", std::chrono::seconds(30));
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
	}

	EXPECT_EQ(ReadLines(file.path()).size(), static_cast<std::size_t>(1 + 2 * kThreads));
#if defined(__SANITIZE_ADDRESS__)
	EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
	const std::size_t after = ::mallinfo2().uordblks;
	EXPECT_LT(after > before ? after - before : 0, std::size_t(16 * kThreads)) << "bytes left behind by " << kThreads << " threads";
#endif
}

namespace
{
	std::atomic<int> g_HandlerCalls(0);

	// Each handler line carries its own number, so that a line written twice
	// shows.
	void writeFromHandler(int)
	{
		const int savedErrno = errno;
		const int call = g_HandlerCalls.fetch_add(1);
		DebugStream::acqFlux("handler") << "call " << call << endl;
		errno = savedErrno;
	}
}

TEST(DebugStream, SignalHandlerLinesAreWrittenOnceOrCountedAndNeverCostTheInterruptedLine)
{
	if (!InOwnProcess())
		return;
	const int kLines = 50000;
	// However slowly the signals come, the file stays small: past this the
	// writer stops, and the signals with it.
	const int kMostLines = 500000;
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("main") << "first" << endl;
	const SignalHandlerScope handler(SIGUSR1, &writeFromHandler, SA_RESTART);

	int written = 0;
	{
		const Watchdog watchdog("50000 lines or more written while signal handlers write lines of their own", std::chrono::seconds(30));
		std::atomic<bool> bStarted(false);
		std::atomic<bool> bEnough(false);
		std::atomic<bool> bDone(false);
		// The writer goes on past its 50000 lines until enough signals have
		// come, up to ten times as many: on a loaded machine, or with other
		// processes of the tests beside it, the signals come slowly, and
		// 50000 lines alone may be written before a single handler line got
		// between two items.
		std::thread writer([&bStarted, &bEnough, &bDone, &written] {
			bStarted = true;
			// Many items, so that signals come between them as well as inside
			// the stream.
			int i = 0;
			for (; i < kMostLines && (i < kLines || !bEnough); ++i)
				DebugStream::acqFlux("main") << "line " << i << " of"
											 << " the"
											 << " main"
											 << " loop " << i << endl;
			written = i;
			bDone = true;
		});
		// One signal after another, each as soon as the previous handler
		// has begun, wherever they land, until enough have come or the
		// writer is done.
		// The first signal waits until the writer runs its own code: one that
		// lands while the thread is still being set up would find the
		// allocator, which its first line needs, in the middle of that.
		static const int kSignals = 5000;
		const pthread_t target = writer.native_handle();
		while (!bStarted)
			std::this_thread::yield();
		const auto enough = [&bEnough] {
			// Past the count, and at least one handler line got through (one
			// that came between two items), not all of them dropped; the last
			// handler may still be running, so it is not counted.
			const int calls = g_HandlerCalls.load();
			bEnough = calls >= kSignals && DebugStream::LostLines() < static_cast<std::uint64_t>(calls - 1);
			return bEnough.load();
		};
		handler.SignalOneAfterAnother(target, g_HandlerCalls, [&bDone, &enough] { return enough() || bDone; });
		writer.join();
	}

	const std::regex mainLine(std::string(kWrittenLinePrefix) + "main\tline (\\d+) of the main loop (\\d+)");
	const std::regex handlerLine(std::string(kWrittenLinePrefix) + "handler\tcall (\\d+)");
	const std::regex noticeLine(std::string(kWrittenLinePrefix) + "DebugStream\tlost \\d+ lines? that could not be written");
	std::vector<int> mainSeen(static_cast<std::size_t>(written), 0);
	std::vector<int> handlerSeen(static_cast<std::size_t>(g_HandlerCalls.load()), 0);
	int fromHandler = 0;
	std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_FALSE(lines.empty());
	lines.erase(lines.begin());
	for (const std::string& line: lines)
	{
		std::smatch match;
		if (std::regex_match(line, match, mainLine))
		{
			ASSERT_EQ(match[1].str(), match[2].str()) << line;
			++mainSeen.at(std::stoul(match[1].str()));
		}
		else if (std::regex_match(line, match, handlerLine))
		{
			++handlerSeen.at(std::stoul(match[1].str()));
			++fromHandler;
		}
		else
			ASSERT_TRUE(std::regex_match(line, noticeLine)) << line;
	}
	EXPECT_EQ(std::count(mainSeen.begin(), mainSeen.end(), 1), written) << "every line of main written once";
	EXPECT_EQ(std::count_if(handlerSeen.begin(), handlerSeen.end(), [](int n) { return n > 1; }), 0) << "a handler line written twice";
	EXPECT_GT(fromHandler, 0) << "no signal came between two items";
	EXPECT_EQ(static_cast<std::uint64_t>(fromHandler) + DebugStream::LostLines(), static_cast<std::uint64_t>(g_HandlerCalls.load()))
		<< "every handler line written or counted lost";
}

namespace
{
	unsigned long threadIdOf(const std::string& line)
	{
		return std::stoul(line.substr(line.find(' ') + 1));
	}
}

TEST(DebugStream, ChildAfterForkWritesItsOwnThreadId)
{
	if (!InOwnProcess())
		return;
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("parent") << "before fork" << endl;

	const pid_t child = ::fork();
	if (child == 0)
	{
		DebugStream::acqFlux("child") << "in the child" << endl;
		std::_Exit(0);
	}
	ASSERT_GT(child, 0);
	int status = -1;
	if (!WaitForChild(child, std::chrono::seconds(20), status))
		FAIL() << "the child did not exit within 20 s of its fork(): killed";
	ASSERT_TRUE(ChildExitedWith(status, 0)) << "the child's wait status " << status;

	const std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_TRUE(IsWrittenLine(lines[1], "child", "in the child")) << lines[1];
	EXPECT_EQ(threadIdOf(lines[0]), static_cast<unsigned long>(::syscall(SYS_gettid)));
	EXPECT_EQ(threadIdOf(lines[1]), static_cast<unsigned long>(child));
}
