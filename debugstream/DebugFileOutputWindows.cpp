//
// DebugFileOutputWindows.cpp
//
// DebugFileOutput on Windows.
//

#include "DebugFileOutput.h"

#include <new>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

DebugFileOutput::DebugFileOutput(int fd, Descriptor descriptor, const std::string& rotatedPath):
	m_Fd(fd),
	m_Descriptor(descriptor),
	m_RotatedPath(rotatedPath),
	m_Kind(0),
	m_NextCheck(0),
	m_CutPending(0),
	m_bStalled(false)
{
}

DebugFileOutput::~DebugFileOutput()
{
	if (m_Descriptor == kOwned)
		::_close(m_Fd);
}

bool DebugFileOutput::Write(const std::string& line, std::int64_t)
{
	// The C runtime emulates appending with a seek before each write, which
	// two threads could interleave: every write is serialised. An open file
	// cannot be renamed on Windows, so there is no rotation to notice.
	std::lock_guard<std::mutex> lock(m_WriteMutex);
	return writeLine(line, 0);
}

void DebugFileOutput::AfterFork()
{
}

bool DebugFileOutput::writeAll(const char* pData, std::size_t size, int, std::size_t& written)
{
	while (written < size)
	{
		const int result = ::_write(m_Fd, pData + written, static_cast<unsigned>(size - written));
		if (result <= 0)
			return false;
		written += static_cast<std::size_t>(result);
	}
	return true;
}

void DebugFileOutput::checkRotation(std::int64_t)
{
}
