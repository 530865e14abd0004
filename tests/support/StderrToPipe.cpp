//
// StderrToPipe.cpp
//

#include "StderrToPipe.h"

#include "ReadUntil.h"
#include "Watchdog.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>

namespace
{
	// Longer than any case that reads a pipe runs: its own bounds end it first.
	const std::chrono::seconds kReaderBound(60);
}

StderrToPipe::StderrToPipe(bool bNonBlocking)
{
	int fds[2];
	if (::pipe(fds) != 0)
		throw std::runtime_error("pipe failed");
	m_ReadFd = fds[0];
	if (bNonBlocking)
		::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
	// Standard error holds the only write end: the reader sees the end of
	// the pipe when standard error is pointed back.
	m_pRedirect.reset(new RedirectDescriptor(2, fds[1]));
	::close(fds[1]);
}

StderrToPipe::~StderrToPipe()
{
	Finish();
	::close(m_ReadFd);
}

void StderrToPipe::StartReading(std::chrono::microseconds pause)
{
	m_Reader = std::thread([this, pause] { m_Received = ReadUntil(m_ReadFd, std::string(), kReaderBound, pause); });
}

std::size_t StderrToPipe::Unread() const
{
	int queued = 0;
	return ::ioctl(m_ReadFd, FIONREAD, &queued) == 0 ? static_cast<std::size_t>(queued) : 0;
}

std::string StderrToPipe::Finish()
{
	m_pRedirect.reset();
	if (m_Reader.joinable())
	{
		const Watchdog watchdog("the reader of standard error's pipe to see its end", std::chrono::seconds(5));
		m_Reader.join();
	}
	return m_Received;
}
