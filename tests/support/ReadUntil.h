//
// ReadUntil.h
//
// Reads what arrives on a pipe, a FIFO or a socket, with a bound.
//

#ifndef ReadUntil_INCLUDED
#define ReadUntil_INCLUDED

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

inline std::string ReadUntil(int fd, const std::string& until, std::chrono::milliseconds bound,
	std::chrono::microseconds pause = std::chrono::microseconds(0))
	/// Reads fd until what arrived holds until (empty: until fd's end or a
	/// read error), or until bound has passed, and returns what arrived.
	/// Reads at most a page at a time and pauses for pause after each read,
	/// as a slow reader does. A read or wait that a signal interrupts goes on.
{
	std::string received;
	const auto deadline = std::chrono::steady_clock::now() + bound;
	for (;;)
	{
		if (!until.empty() && received.find(until) != std::string::npos)
			break;
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
		if (left.count() <= 0)
			break;
		struct pollfd input = {fd, POLLIN, 0};
		const int ready = ::poll(&input, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
		if (ready <= 0)
		{
			if (ready == 0 || errno == EINTR)
				continue;
			break;
		}
		char buffer[4096];
		const ssize_t got = ::read(fd, buffer, sizeof(buffer));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			break;
		received.append(buffer, static_cast<std::size_t>(got));
		if (pause.count() > 0)
			std::this_thread::sleep_for(pause);
	}
	return received;
}

#endif // ReadUntil_INCLUDED
