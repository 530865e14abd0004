//
// ProcessStatus.h
//
// Reads one figure of this process from /proc/self/status (Linux).
//

#ifndef ProcessStatus_INCLUDED
#define ProcessStatus_INCLUDED

#include <fstream>
#include <string>

inline long ProcessStatusField(const char* pName)
	/// The number behind pName ("VmRSS:", "VmHWM:", "Threads:"), or -1.
{
	std::ifstream status("/proc/self/status");
	std::string key;
	while (status >> key)
	{
		if (key == pName)
		{
			long value = 0;
			status >> value;
			return value;
		}
		status.ignore(1 << 12, '\n');
	}
	return -1;
}

#endif // ProcessStatus_INCLUDED
