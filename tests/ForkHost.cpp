//
// ForkHost.cpp
//
// A host that forks while its other threads write their first lines, so
// that one of them may be setting the stream up at the fork. Exits with 0
// when the child wrote its own line and ended within its bound.
//
//   ForkHost fork-during-first-line
//

#include <DebugStream.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
	if (argc != 2 || std::strcmp(argv[1], "fork-during-first-line") != 0)
	{
		std::fprintf(stderr, "usage: ForkHost fork-during-first-line\n");
		return 2;
	}
	std::vector<std::thread> writers;
	for (int t = 0; t < 4; ++t)
		writers.emplace_back([] { DebugStream::acqFlux("writer") << "first line" << endl; });
	const pid_t child = ::fork();
	if (child == 0)
	{
		DebugStream::acqFlux("child") << "after fork" << endl;
		std::_Exit(0);
	}
	for (std::thread& writer: writers)
		writer.join();

	int status = -1;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (::waitpid(child, &status, WNOHANG) == 0)
	{
		if (std::chrono::steady_clock::now() > deadline)
		{
			std::fprintf(stderr, "the child's first line did not end within 5 s\n");
			::kill(child, SIGKILL);
			::waitpid(child, &status, 0);
			return 1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
