//
// OwnProcess.h
//
// Runs the current test case in a process of its own, for cases that need
// what a process sets up once: the debug stream reads DEBUGSTREAM and opens
// its output at its first line. The case starts this binary again with a
// filter for itself alone and CORVNOTIF_TEST_OWN_PROCESS naming it; that
// child runs the body, and the parent takes the child's result as its own.
// So a whole binary run as one process, in any order and repeated, sees what
// CTest sees when it runs each case by itself.
//
// Header only: the memory tests, which replace operator new, use it too.
//

#ifndef OwnProcess_INCLUDED
#define OwnProcess_INCLUDED

#include "ChildWait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

inline bool InOwnProcess(std::chrono::seconds bound = std::chrono::seconds(45))
	/// True in the child that runs the current case: the body goes on.
	/// Elsewhere starts that child, waits for it at most bound (CTest's own
	/// limit per case is longer, so a hang is reported here), kills it if it
	/// hangs, records its failure or skip as the current case's, and returns
	/// false: the body returns at once.
{
	const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
	const std::string name = std::string(test.test_suite_name()) + "." + test.name();
	const char* pMarker = std::getenv("CORVNOTIF_TEST_OWN_PROCESS");
	if (pMarker != nullptr && name == pMarker)
		return true;

	// The child's report goes where every temporary file of the tests goes.
	const char* pTemporary = std::getenv("TMPDIR");
	std::string reportPath = std::string(pTemporary != nullptr && *pTemporary != '\0' ? pTemporary : "/tmp")
		+ "/corvnotif-own-process-XXXXXX";
	const int reportFd = ::mkstemp(&reportPath[0]);
	if (reportFd < 0)
	{
		ADD_FAILURE() << "cannot create the child's report file: errno " << errno;
		return false;
	}
	::close(reportFd);

	// The child is started from this binary's own path, not /proc/self/exe,
	// so that a tool that runs the binary (valgrind) can run the child too.
	char self[4096];
	const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
	if (selfLength <= 0)
	{
		::unlink(reportPath.c_str());
		ADD_FAILURE() << "cannot find this test binary's path: errno " << errno;
		return false;
	}
	self[selfLength] = '\0';

	// The flags win over GTEST_REPEAT and the like in the environment: the
	// child runs its case once. A shard setting would move that one case
	// into another shard's share, so the child takes none.
	std::vector<std::string> args = {self, "--gtest_filter=" + name, "--gtest_repeat=1",
		std::string("--gtest_output=xml:") + reportPath, "--gtest_brief=1"};
	std::vector<std::string> env = {"CORVNOTIF_TEST_OWN_PROCESS=" + name};
	for (char** pEntry = environ; *pEntry != nullptr; ++pEntry)
	{
		const std::string entry(*pEntry);
		if (entry.rfind("CORVNOTIF_TEST_OWN_PROCESS=", 0) != 0 && entry.rfind("GTEST_TOTAL_SHARDS=", 0) != 0
			&& entry.rfind("GTEST_SHARD_INDEX=", 0) != 0 && entry.rfind("GTEST_SHARD_STATUS_FILE=", 0) != 0)
			env.push_back(entry);
	}
	std::vector<char*> argv, envp;
	for (std::string& arg: args)
		argv.push_back(&arg[0]);
	argv.push_back(nullptr);
	for (std::string& entry: env)
		envp.push_back(&entry[0]);
	envp.push_back(nullptr);

	// Between fork() and exec the child makes only calls that are safe in a
	// child of a process with threads. It dies with this thread, so a test
	// run that is killed leaves no child running unbounded; and it gets
	// /dev/null for a standard descriptor that this process has closed, so
	// that the case's own pipes and files never take the number 0, 1 or 2.
	const pid_t parent = ::getpid();
	const pid_t child = ::fork();
	if (child == 0)
	{
		::prctl(PR_SET_PDEATHSIG, SIGKILL);
		if (::getppid() != parent)
			::_exit(127);
		for (int fd = 0; fd <= 2; ++fd)
			if (::fcntl(fd, F_GETFD) < 0)
				::open("/dev/null", O_RDWR);
		::execve(argv[0], argv.data(), envp.data());
		::_exit(127);
	}
	if (child < 0)
	{
		::unlink(reportPath.c_str());
		ADD_FAILURE() << "cannot start " << name << " in a process of its own: errno " << errno;
		return false;
	}

	int status = 0;
	if (!WaitForChild(child, bound, status))
	{
		::unlink(reportPath.c_str());
		ADD_FAILURE() << name << " hung: its process was killed after " << bound.count() << " s";
		return false;
	}

	std::ifstream reportFile(reportPath);
	const std::string report((std::istreambuf_iterator<char>(reportFile)), std::istreambuf_iterator<char>());
	::unlink(reportPath.c_str());
	if (!WIFEXITED(status))
		ADD_FAILURE() << name << "'s process ended by signal " << WTERMSIG(status);
	else if (report.find("<testsuites tests=\"1\"") == std::string::npos)
		ADD_FAILURE() << name << "'s process did not run it (exit status " << WEXITSTATUS(status) << ")";
	else if (WEXITSTATUS(status) != 0 || report.find("failures=\"0\"") == std::string::npos)
		ADD_FAILURE() << name << " failed in its own process (exit status " << WEXITSTATUS(status) << "; its output is above)";
	else if (report.find("result=\"skipped\"") != std::string::npos)
		[] { GTEST_SKIP() << "skipped in its own process"; }();
	return false;
}

#endif // OwnProcess_INCLUDED
