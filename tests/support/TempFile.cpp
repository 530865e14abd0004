//
// TempFile.cpp
//

#include "TempFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Makes an empty file that is unlinked with its object, reads it back by path, and keeps
// descriptor 2 on such a file until the saved duplicate is put back.
TempFile::TempFile()
{
	std::string pattern = "/tmp/corvnotif-test-XXXXXX";
	const int fd = ::mkstemp(&pattern[0]);
	if (fd < 0)
		throw std::runtime_error("mkstemp failed");
	::close(fd);
	// mkstemp() has replaced the X's in place, so only now is pattern the real name.
	m_Path = pattern;
}

TempFile::~TempFile()
{
	::unlink(m_Path.c_str());
}

const std::string& TempFile::Path() const
{
	return m_Path;
}

std::string TempFile::Contents() const
{
	std::ifstream in(m_Path, std::ios::binary);
	std::ostringstream contents;
	contents << in.rdbuf();
	return contents.str();
}

std::vector<std::string> TempFile::Lines() const
{
	std::vector<std::string> lines;
	const std::string contents = Contents();
	std::size_t start = 0;
	while (start < contents.size())
	{
		std::size_t end = contents.find('\n', start);
		if (end == std::string::npos)
			end = contents.size();
		lines.push_back(contents.substr(start, end - start));
		// Steps past the LF: "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", as start
		// reaches the size, 2.
		start = end + 1;
	}
	return lines;
}

StderrToFile::StderrToFile():
	m_SavedFd(::dup(2))
{
	const int fd = ::open(m_File.Path().c_str(), O_WRONLY | O_TRUNC);
	::dup2(fd, 2);
	::close(fd);
}

// Descriptor 2 is restored before m_File's destructor unlinks the file.
StderrToFile::~StderrToFile()
{
	::dup2(m_SavedFd, 2);
	::close(m_SavedFd);
}

std::vector<std::string> StderrToFile::Lines() const
{
	return m_File.Lines();
}
