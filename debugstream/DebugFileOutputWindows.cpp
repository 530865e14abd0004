//
// DebugFileOutputWindows.cpp
//
// DebugFileOutput on Windows.
//

#include "DebugFileOutput.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace
{
	const int kStandardError = 2;

	std::string errorText(int error)
	{
		return std::error_code(error, std::generic_category()).message();
	}
}

DebugFileOutput* DebugFileOutput::StandardError()
{
	return new DebugFileOutput(kStandardError, false, true, std::string());
}

DebugFileOutput* DebugFileOutput::Open(const char* pPath, std::string& failure)
{
	// The host's own descriptors, shared with it rather than opened again.
	int inherited = -1;
	if (std::strcmp(pPath, "/dev/stdout") == 0)
		inherited = 1;
	else if (std::strcmp(pPath, "/dev/stderr") == 0)
		inherited = 2;
	const int fd = inherited >= 0 ? ::_dup(inherited)
								  : ::_open(pPath, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
	if (fd < 0)
	{
		failure = errorText(errno);
		return nullptr;
	}
	return new DebugFileOutput(fd, true, false, std::string());
}

DebugFileOutput::DebugFileOutput(int fd, bool bOwned, bool bStandardError, const std::string& rotatedPath):
	m_Fd(fd),
	m_bOwned(bOwned),
	m_bStandardError(bStandardError),
	m_RotatedPath(rotatedPath),
	m_Kind(0),
	m_NextCheck(0),
	m_bInsideLine(false)
{
}

DebugFileOutput::~DebugFileOutput()
{
	if (m_bOwned)
		::_close(m_Fd);
}

bool DebugFileOutput::Write(const std::string& line, std::int64_t)
{
	// The C runtime emulates appending with a seek before each write, which
	// two threads could interleave: every write is serialised. An open file
	// cannot be renamed on Windows, so there is no rotation to notice.
	std::lock_guard<std::mutex> lock(m_PipeMutex);
	return writeLine(line, 0);
}

bool DebugFileOutput::writeLine(const std::string& line, int kind)
{
	bool bWroteSome = false;
	if (m_bInsideLine.load(std::memory_order_relaxed))
	{
		if (!writeAll("\n", 1, kind, bWroteSome))
			return false;
		m_bInsideLine.store(false);
		bWroteSome = false;
	}
	if (writeAll(line.data(), line.size(), kind, bWroteSome))
		return true;
	if (bWroteSome)
		m_bInsideLine.store(true);
	return false;
}

bool DebugFileOutput::writeAll(const char* pData, std::size_t size, int, bool& bWroteSome)
{
	while (size > 0)
	{
		const int written = ::_write(m_Fd, pData, static_cast<unsigned>(size));
		if (written <= 0)
			return false;
		bWroteSome = true;
		pData += written;
		size -= static_cast<std::size_t>(written);
	}
	return true;
}

void DebugFileOutput::checkRotation(std::int64_t)
{
}
