//
// DebugFileOutputWindows.cpp
//
// DebugFileOutput on Windows.
//

#include "DebugFileOutput.h"

#include "DebuggerOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace
{
	const int kStandardError = 2;

	std::string errorText(int error)
	{
		return std::error_code(error, std::generic_category()).message();
	}

	std::string toUtf8(const wchar_t* pText)
	{
		const int size = ::WideCharToMultiByte(CP_UTF8, 0, pText, -1, nullptr, 0, nullptr, nullptr);
		if (size <= 1)
			return std::string();
		std::string text(static_cast<std::size_t>(size), '\0');
		::WideCharToMultiByte(CP_UTF8, 0, pText, -1, &text[0], size, nullptr, nullptr);
		text.resize(static_cast<std::size_t>(size - 1));
		return text;
	}

	std::wstring toWide(const char* pText)
	{
		const int size = ::MultiByteToWideChar(CP_UTF8, 0, pText, -1, nullptr, 0);
		if (size <= 1)
			return std::wstring();
		std::wstring text(static_cast<std::size_t>(size), L'\0');
		::MultiByteToWideChar(CP_UTF8, 0, pText, -1, &text[0], size);
		text.resize(static_cast<std::size_t>(size - 1));
		return text;
	}
}

std::string DebugFileOutput::Setting()
{
	const wchar_t* pSetting = ::_wgetenv(L"DEBUGSTREAM");
	return pSetting ? toUtf8(pSetting) : std::string();
}

bool DebugFileOutput::StandardErrorUsable()
{
	// A GUI host started without a console or a redirected handle has no
	// standard error handle, and the C runtime no descriptor 2 behind it.
	const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
	return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::_get_osfhandle(kStandardError) >= 0;
}

DebugOutput* DebugFileOutput::Debugger()
{
	return new DebuggerOutput;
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
								  : ::_wopen(toWide(pPath).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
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
