//
// StderrToFile.cpp
//

#include "StderrToFile.h"

#include "ReadLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

StderrToFile::StderrToFile():
	m_SavedFd(::dup(2))
{
	const int fd = ::open(m_File.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd < 0 || m_SavedFd < 0)
		throw std::runtime_error("cannot send standard error to " + m_File.path());
	::dup2(fd, 2);
	::close(fd);
}

StderrToFile::~StderrToFile()
{
	::dup2(m_SavedFd, 2);
	::close(m_SavedFd);
}

std::vector<std::string> StderrToFile::Lines() const
{
	return ReadLines(m_File.path());
}
