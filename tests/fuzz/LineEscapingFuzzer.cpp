//
// LineEscapingFuzzer.cpp
//
// Formats arbitrary tags and items with the debug stream's line format and
// checks the line: exactly one physical line, its only control bytes the TAB
// after the tag and the closing LF, a head of exactly three fields split by
// blanks, every control byte of the tag and items escaped as \xHH and every
// other byte unchanged, and reading the tag and decoding every \xHH of the
// items gives back exactly the bytes passed.
//

#include "EscapeText.h"

#include <DebugLineFormat.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
	void check(bool condition)
	{
		if (!condition)
			std::abort();
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t size)
{
	static DebugLineFormat format(12345);
	FuzzedDataProvider input(pData, size);
	const bool nullTag = input.ConsumeBool();
	const std::int64_t microseconds = input.ConsumeIntegralInRange<std::int64_t>(0, 253402300799999999);
	const std::string tag = input.ConsumeRandomLengthString(256);
	const std::string items = input.ConsumeBytesAsString(input.remaining_bytes());
	// A C string tag ends at its first NUL byte.
	const std::string cTag(tag.c_str());

	const std::string written = format.Format(microseconds, nullTag ? nullptr : cTag.c_str(), items);

	check(!written.empty() && written.back() == '\n');
	check(written.find('\n') == written.size() - 1);
	const std::size_t tab = written.find('\t');
	check(tab != std::string::npos);
	for (std::size_t i = 0; i + 1 < written.size(); ++i)
	{
		const unsigned char byte = static_cast<unsigned char>(written[i]);
		check(i == tab || (byte >= 0x20 && byte != 0x7F));
	}
	check(std::count(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(tab), ' ') == 2);
	const std::string shownTag = nullTag ? "-" : EscapeTag(cTag);
	const std::string expectedEnd = " " + shownTag + "\t" + EscapeText(items) + "\n";
	check(written.size() >= expectedEnd.size()
		&& written.compare(written.size() - expectedEnd.size(), expectedEnd.size(), expectedEnd) == 0);

	// The tag starts after the date and the thread id, the items after the TAB.
	const std::size_t tagStart = written.size() - expectedEnd.size() + 1;
	std::string readTag;
	check(DecodeTag(written.substr(tagStart, tab - tagStart), readTag) == !nullTag);
	if (!nullTag)
		check(readTag == cTag);
	check(DecodeText(written.substr(tab + 1, written.size() - tab - 2)) == items);
	return 0;
}
