//
// LineEscapingFuzzer.cpp
//
// Writes arbitrary tags and items to a file through the debug stream and
// reads back what one statement wrote: exactly one physical line, its only
// control bytes the TAB after the tag and the closing LF, with every control
// byte of the tag and items escaped as \xHH and every other byte unchanged.
//

#include "EscapedText.h"

#include <DebugStream.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
	std::string g_Path;

	void check(bool condition)
	{
		if (!condition)
			std::abort();
	}

	void removeScratchFile()
	{
		::unlink(g_Path.c_str());
	}

	std::string readAndEmpty()
	{
		std::string contents;
		const int fd = ::open(g_Path.c_str(), O_RDWR);
		check(fd >= 0);
		char buffer[65536];
		long got;
		while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
			contents.append(buffer, static_cast<std::size_t>(got));
		check(::ftruncate(fd, 0) == 0);
		::close(fd);
		return contents;
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	char path[] = "/tmp/corvnotif-fuzz-XXXXXX";
	const int fd = ::mkstemp(path);
	check(fd >= 0);
	::close(fd);
	g_Path = path;
	std::atexit(removeScratchFile);
	::setenv("DEBUGSTREAM", path, 1);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t size)
{
	FuzzedDataProvider input(pData, size);
	const bool nullTag = input.ConsumeBool();
	const std::string tag = input.ConsumeRandomLengthString(256);
	std::string items;

	DebugStream& stream = DebugStream::acqFlux(nullTag ? nullptr : tag.c_str());
	while (input.remaining_bytes() > 0)
	{
		if (input.ConsumeBool())
		{
			const int value = input.ConsumeIntegral<int>();
			stream << value;
			items += std::to_string(value);
		}
		else
		{
			const std::string text = input.ConsumeRandomLengthString(1024);
			stream << text;
			items += text;
		}
	}
	stream << endl;

	const std::string written = readAndEmpty();
	check(!written.empty() && written.back() == '\n');
	check(written.find('\n') == written.size() - 1);
	const std::size_t tab = written.find('\t');
	check(tab != std::string::npos);
	for (std::size_t i = 0; i + 1 < written.size(); ++i)
	{
		const unsigned char byte = static_cast<unsigned char>(written[i]);
		check(i == tab || (byte >= 0x20 && byte != 0x7F));
	}
	// A C string tag ends at its first NUL byte.
	const std::string shownTag = nullTag ? "-" : EscapedText(std::string(tag.c_str()));
	const std::string expectedEnd = " " + shownTag + "\t" + EscapedText(items) + "\n";
	check(written.size() >= expectedEnd.size()
		&& written.compare(written.size() - expectedEnd.size(), expectedEnd.size(), expectedEnd) == 0);
	return 0;
}
