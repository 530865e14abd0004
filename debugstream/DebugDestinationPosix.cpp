//
// DebugDestinationPosix.cpp
//
// DebugDestination on POSIX systems.
//

#include "DebugDestination.h"

#include "DebugFileOutput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
	const int kStandardOutput = 1;
	const int kStandardError = 2;

	std::string errorText(int error)
	{
		return std::error_code(error, std::generic_category()).message();
	}

	// The descriptor that "/dev/stdout", "/dev/stderr" or "/dev/fd/N" names,
	// or -1 for any other path.
	int hostDescriptor(const char* pPath)
	{
		if (std::strcmp(pPath, "/dev/stdout") == 0)
			return kStandardOutput;
		if (std::strcmp(pPath, "/dev/stderr") == 0)
			return kStandardError;
		const char kFdFolder[] = "/dev/fd/";
		if (std::strncmp(pPath, kFdFolder, sizeof(kFdFolder) - 1) != 0)
			return -1;
		const char* pNumber = pPath + sizeof(kFdFolder) - 1;
		if (*pNumber < '0' || *pNumber > '9' || std::strlen(pNumber) > 9)
			return -1;
		char* pEnd = nullptr;
		const long fd = std::strtol(pNumber, &pEnd, 10);
		return *pEnd == '\0' ? static_cast<int>(fd) : -1;
	}

	// Why opening path failed with ENXIO: a FIFO that no process reads, a
	// socket, which no open() takes, whether a process listens or not, or a
	// device that is not there (/dev/tty in a process without a terminal).
	std::string openedWithoutReader(const std::string& path)
	{
		struct stat info;
		if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
			return "it is a socket";
		if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
			return "no process reads it";
		return errorText(ENXIO);
	}

	DebugOutput* standardError()
	{
		return new DebugFileOutput(kStandardError, DebugFileOutput::kHosts, std::string());
	}

	DebugOutput* openPath(const std::string& setting, std::string& failure)
	{
		// The host's own descriptor, written to itself: the host's writes
		// and the lines share one file offset, and a dup2() of the host's
		// onto it takes the lines along.
		const int host = hostDescriptor(setting.c_str());
		if (host >= 0)
		{
			if (::fcntl(host, F_GETFD) < 0)
			{
				failure = errorText(errno);
				return nullptr;
			}
			return new DebugFileOutput(host, DebugFileOutput::kHosts, std::string());
		}

		// Opened as the setting names it: a relative path is short however
		// deep the current folder lies, where its absolute form may be too
		// long for open(). The output holds the file's folder, found the same
		// way, for its rotation check, whatever folder the host moves to.
		const int fd = DebugFileOutput::OpenForAppend(setting.c_str());
		if (fd < 0)
		{
			failure = errno == ENXIO ? openedWithoutReader(setting) : errorText(errno);
			return nullptr;
		}
		struct stat info;
		const bool bRegular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
		return new DebugFileOutput(fd, DebugFileOutput::kOwned, bRegular ? setting : std::string());
	}
}

DebugOutput* DebugDestination::Open(std::string& notice)
{
	const char* pSetting = std::getenv("DEBUGSTREAM"); // NOLINT(concurrency-mt-unsafe): read once, by the sink's constructor
	const std::string setting = pSetting ? pSetting : "";
	// No platform here has a debugger's output channel: "debugger" means
	// standard error, as does the default.
	if (setting.empty() || setting == "stderr" || setting == "debugger")
		return standardError();
	if (setting == "off")
		return nullptr;
	std::string failure;
	if (DebugOutput* const pOutput = openPath(setting, failure))
		return pOutput;
	// Fixed text, as the reason "no process reads it" above: hosts and tests
	// match the notice exactly. It must not change.
	notice = "cannot open DEBUGSTREAM file " + setting + ": " + failure + "; writing to standard error";
	return standardError();
}
