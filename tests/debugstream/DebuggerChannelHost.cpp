//
// DebuggerChannelHost.cpp
//
// A Windows host that writes one diagnostic line, to show where it goes. The
// mode is the first argument; the process exits with 0 when all went well.
//
//   write                  writes the line wherever DEBUGSTREAM sends it, and
//                          says on standard output whether it has a standard error
//   launch-without-stderr  starts this program again in mode write with no
//                          standard error handle at all, as a GUI host that has
//                          no console and no redirection, and waits for it
//   wide-path              names a file with characters outside any code page in
//                          DEBUGSTREAM, writes the line, and checks it is in that file
//

#include <DebugStream.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
	const char* const kItems = "line through the debugger channel";

	void writeLine()
	{
		DebugStream::acqFlux("DebuggerChannelHost") << kItems << endl;
	}

	int write()
	{
		const HANDLE standardError = ::GetStdHandle(STD_ERROR_HANDLE);
		std::printf("standard error: %s\n", standardError == nullptr || standardError == INVALID_HANDLE_VALUE ? "none" : "present");
		std::fflush(stdout);
		writeLine();
		return 0;
	}

	int launchWithoutStandardError()
	{
		wchar_t path[MAX_PATH];
		if (::GetModuleFileNameW(nullptr, path, MAX_PATH) == 0)
			return 2;
		std::wstring command = L"\"" + std::wstring(path) + L"\" write";
		STARTUPINFOW startup = {};
		startup.cb = sizeof(startup);
		startup.dwFlags = STARTF_USESTDHANDLES;
		startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
		startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
		startup.hStdError = nullptr;
		PROCESS_INFORMATION child = {};
		if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
			return 2;
		DWORD status = 2;
		if (::WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0)
		{
			std::fprintf(stderr, "the child did not end within 30 s\n");
			::TerminateProcess(child.hProcess, 2);
		}
		else
			::GetExitCodeProcess(child.hProcess, &status);
		::CloseHandle(child.hThread);
		::CloseHandle(child.hProcess);
		return static_cast<int>(status);
	}

	int widePath()
	{
		wchar_t folder[MAX_PATH];
		if (::GetTempPathW(MAX_PATH, folder) == 0)
			return 2;
		const std::wstring file = std::wstring(folder) + L"corvnotif-\u00FC\u65E5\u672C\u0416.log";
		::_wremove(file.c_str());
		const std::wstring setting = L"DEBUGSTREAM=" + file;
		::_wputenv(setting.c_str());
		writeLine();

		FILE* pFile = ::_wfopen(file.c_str(), L"rb");
		if (!pFile)
		{
			std::fprintf(stderr, "no file was written under the wide name\n");
			return 3;
		}
		char text[512] = {};
		const std::size_t size = std::fread(text, 1, sizeof(text) - 1, pFile);
		std::fclose(pFile);
		::_wremove(file.c_str());
		if (size == 0 || std::strstr(text, kItems) == nullptr)
		{
			std::fprintf(stderr, "the file holds no line: '%s'\n", text);
			return 4;
		}
		return 0;
	}
}

int main(int argc, char** argv)
{
	const char* pMode = argc > 1 ? argv[1] : "";
	if (std::strcmp(pMode, "write") == 0)
		return write();
	if (std::strcmp(pMode, "launch-without-stderr") == 0)
		return launchWithoutStandardError();
	if (std::strcmp(pMode, "wide-path") == 0)
		return widePath();
	std::fprintf(stderr, "usage: DebuggerChannelHost write|launch-without-stderr|wide-path\n");
	return 2;
}
