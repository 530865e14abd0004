//
// RedirectDescriptor.cpp
//

#include "RedirectDescriptor.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

RedirectDescriptor::RedirectDescriptor(int fd, int target):
	m_Fd(fd),
	m_Saved(::dup(fd))
{
	// What the C streams buffered so far belongs to the old file.
	std::fflush(nullptr);
	if (m_Saved < 0 || ::dup2(target, fd) < 0)
	{
		if (m_Saved >= 0)
			::close(m_Saved);
		throw std::runtime_error("cannot point descriptor " + std::to_string(fd) + " elsewhere");
	}
}

RedirectDescriptor::~RedirectDescriptor()
{
	std::fflush(nullptr);
	::dup2(m_Saved, m_Fd);
	::close(m_Saved);
}
