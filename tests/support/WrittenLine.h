//
// WrittenLine.h
//
// What a line of the debug stream looks like once written, for tests that
// read an output back, and how such a test picks the output.
//

#ifndef WrittenLine_INCLUDED
#define WrittenLine_INCLUDED

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

// The time and the thread id in front of every written line, as a pattern.
const char* const kWrittenLinePrefix = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z \d+ )";

inline bool IsWrittenLine(const std::string& line, const std::string& tagPattern, const std::string& itemsPattern)
	/// Says whether line is a whole written line: prefix, a tag matching
	/// tagPattern, TAB, items matching itemsPattern.
{
	return std::regex_match(line, std::regex(std::string(kWrittenLinePrefix) + tagPattern + "\t" + itemsPattern));
}

inline void UseDestination(const std::string& setting)
	/// Sets DEBUGSTREAM; it counts only before the process's first line.
{
	::setenv("DEBUGSTREAM", setting.c_str(), 1);
}

// The DEBUGSTREAM settings that name a descriptor of the host, one table for
// the tests of each thing such an output promises; "/dev/fd/N" stands for a
// descriptor the test opens.
const char* const kHostDescriptorSettings[] = {"/dev/stdout", "/dev/stderr", "/dev/fd/N"};

inline std::string HostDescriptorCaseName(const char* pSetting)
	/// A test case's name for pSetting: stdout, stderr, fdN.
{
	std::string name(pSetting + std::strlen("/dev/"));
	name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
	return name;
}

#endif // WrittenLine_INCLUDED
