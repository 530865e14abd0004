//
// ForkHost.cpp
//
// A host that forks while its other threads write their first lines, so
// that one of them may be setting the stream up at the fork. Exits with 0
// when the child wrote its own line and ended within its bound.
//
//   ForkHost fork-during-first-line
//

#include "ChildWait.h"

#include <DebugStream.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
	// The child's line takes milliseconds; one that waits for a lock that a
	// thread of the parent held never ends. The bound only tells the two
	// apart, so it is far above what a sanitizer's build on a loaded machine
	// takes; a child that ends sooner is reaped at once.
	const std::chrono::seconds kChildBound(60);
}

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
	if (!WaitForChild(child, kChildBound, status))
	{
		std::fprintf(stderr, "the child's first line did not end within %d s\n", static_cast<int>(kChildBound.count()));
		return 1;
	}
	return ChildExitedWith(status, 0) ? 0 : 1;
}
