//
// DebugDestinationWindows.cpp
//
// DebugDestination on Windows.
//

#include "DebugDestination.h"

#include "DebugFileOutput.h"
#include "DebuggerOutput.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>
#include <windows.h>

namespace
{
	const int kStandardOutput = 1;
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

	// Read as wide characters and given in UTF-8, so that a path in any
	// language survives whatever the system's code page.
	std::string setting()
	{
		const wchar_t* pSetting = ::_wgetenv(L"DEBUGSTREAM");
		return pSetting ? toUtf8(pSetting) : std::string();
	}

	// Names on Windows match in any case: "OFF" and "Debugger" are keywords,
	// never files of those names.
	bool isKeyword(const std::string& text, const char* pKeyword)
	{
		return ::_stricmp(text.c_str(), pKeyword) == 0;
	}

	// A GUI host started without a console or a redirected handle has no
	// standard error handle, and the C runtime no descriptor 2 behind it.
	bool standardErrorUsable()
	{
		const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
		return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::_get_osfhandle(kStandardError) >= 0;
	}

	// Without a usable standard error every line would be lost there: they
	// go to the debugger's output instead.
	DebugOutput* fallback()
	{
		if (standardErrorUsable())
			return new DebugFileOutput(kStandardError, DebugFileOutput::kHosts, std::string());
		return new DebuggerOutput;
	}

	DebugOutput* openPath(const std::string& path, std::string& failure)
	{
		// The host's own descriptors, written to themselves.
		if (path == "/dev/stdout" || path == "/dev/stderr")
			return new DebugFileOutput(path == "/dev/stdout" ? kStandardOutput : kStandardError, DebugFileOutput::kHosts, std::string());
		if (path.compare(0, 8, "/dev/fd/") == 0)
		{
			failure = "not supported on Windows";
			return nullptr;
		}
		const int fd = ::_wopen(toWide(path.c_str()).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
		if (fd < 0)
		{
			failure = errorText(errno);
			return nullptr;
		}
		return new DebugFileOutput(fd, DebugFileOutput::kOwned, std::string());
	}
}

DebugOutput* DebugDestination::Open(std::string& notice)
{
	const std::string value = setting();
	if (value.empty())
		return fallback();
	if (isKeyword(value, "off"))
		return nullptr;
	if (isKeyword(value, "stderr"))
		return new DebugFileOutput(kStandardError, DebugFileOutput::kHosts, std::string());
	if (isKeyword(value, "debugger"))
		return new DebuggerOutput;
	std::string failure;
	if (DebugOutput* const pOutput = openPath(value, failure))
		return pOutput;
	// Fixed text: hosts and tests match the notice exactly. It must not change.
	notice = "cannot open DEBUGSTREAM file " + value + ": " + failure + "; writing to "
		+ (standardErrorUsable() ? "standard error" : "the debugger's output");
	return fallback();
}
