//
// WrittenLine.h
//
// What a line of the debug stream looks like once written, for tests that
// read an output back, and how such a test picks the output.
//

#ifndef WrittenLine_INCLUDED
#define WrittenLine_INCLUDED

#include <cstdlib>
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

#endif // WrittenLine_INCLUDED
