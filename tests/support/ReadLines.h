//
// ReadLines.h
//
// Reads back what an output received: a file's bytes, split into lines.
//

#ifndef ReadLines_INCLUDED
#define ReadLines_INCLUDED

#include <Poco/Exception.h>
#include <Poco/FileStream.h>
#include <Poco/StreamCopier.h>

#include <string>
#include <vector>

inline std::string ReadText(const std::string& path)
	/// Returns every byte of the file at path; nothing when it cannot be read.
{
	std::string text;
	try
	{
		Poco::FileInputStream in(path, std::ios::in | std::ios::binary);
		Poco::StreamCopier::copyToString(in, text);
	}
	catch (const Poco::Exception&)
	{
	}
	return text;
}

inline std::vector<std::string> SplitLines(const std::string& text)
	/// Returns text split at LF, without the LFs; a last line without LF is kept.
{
	std::vector<std::string> lines;
	std::size_t start = 0;
	while (start < text.size())
	{
		std::size_t end = text.find('\n', start);
		if (end == std::string::npos)
			end = text.size();
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}

inline std::vector<std::string> ReadLines(const std::string& path)
	/// Returns the lines of the file at path (SplitLines(ReadText(path))).
{
	return SplitLines(ReadText(path));
}

#endif // ReadLines_INCLUDED
