//
// ChildWait.h
//
// Waits for a child process with a bound: a child that hangs is killed and
// reaped, never left behind and never waited for without end.
//
// Header only: the memory tests, which replace operator new, use it too.
//

#ifndef ChildWait_INCLUDED
#define ChildWait_INCLUDED

#include <sys/types.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

inline bool WaitForChild(pid_t child, std::chrono::milliseconds bound, int& status)
	/// Waits until child ends, at most bound, and stores its wait status in
	/// status. Returns false if child was still running at the bound: it has
	/// been killed with SIGKILL and reaped then. Also false, with status -1,
	/// if child is not a child of this process.
{
	status = -1;
	const auto deadline = std::chrono::steady_clock::now() + bound;
	for (;;)
	{
		const pid_t waited = ::waitpid(child, &status, WNOHANG);
		if (waited == child)
			return true;
		if (waited < 0 && errno != EINTR)
		{
			status = -1;
			return false;
		}
		if (std::chrono::steady_clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	::kill(child, SIGKILL);
	while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
		continue;
	return false;
}

inline bool ChildExitedWith(int status, int code)
	/// True if a wait status says the child exited normally with code.
{
	return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

inline int StatusOfChild(std::chrono::milliseconds bound, const std::function<int()>& body)
	/// Runs body in a child process made with fork(), which exits with what
	/// body returns and runs no exit handlers, and returns the child's wait
	/// status; -1 when it did not end within bound (it is killed then) or
	/// could not be made.
{
	const pid_t child = ::fork();
	if (child == 0)
		std::_Exit(body());
	if (child < 0)
		return -1;
	int status = -1;
	return WaitForChild(child, bound, status) ? status : -1;
}

#endif // ChildWait_INCLUDED
