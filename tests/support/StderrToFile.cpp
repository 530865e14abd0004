//
// StderrToFile.cpp
//

#include "StderrToFile.h"

#include "ReadLines.h"

#include <fcntl.h>
#include <unistd.h>

// Redirects standard error by member order: the file's path, its descriptor, then the redirection,
// which is undone first.
StderrToFile::StderrToFile():
	m_Fd(::open(m_File.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)),
	m_Redirect(2, m_Fd)
{
	::close(m_Fd);
}

StderrToFile::~StderrToFile()
{
}

std::vector<std::string> StderrToFile::Lines() const
{
	return ReadLines(m_File.path());
}
