//
// DebugLineFormatTest.cpp
//
// The line's format on its own: the UTC date worked out by arithmetic
// against the C library's gmtime_r, the cached date and thread id, and
// escaping that decoding reverses.
//

#include "EscapeText.h"

#include <DebugLineFormat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace
{
	std::string expectedPrefix(std::int64_t microseconds, unsigned long threadId)
	{
		const std::time_t seconds = static_cast<std::time_t>(microseconds >= 0 ? microseconds / 1000000 : (microseconds - 999999) / 1000000);
		std::tm utc{};
		gmtime_r(&seconds, &utc);
		char buffer[64];
		std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ %lu ", utc.tm_year + 1900, utc.tm_mon + 1,
			utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
			static_cast<long long>(microseconds - static_cast<std::int64_t>(seconds) * 1000000), threadId);
		return buffer;
	}
}

TEST(DebugLineFormat, DateMatchesGmtimeAcrossLeapDaysCenturiesAndSecondBoundaries)
{
	const std::int64_t kSecond = 1000000;
	const std::int64_t cases[] = {
		0, // 1970-01-01T00:00:00
		kSecond - 1, // the last microsecond of the first second
		951782400 * kSecond, // 2000-02-29, a leap day of a 400-year century
		951868799 * kSecond + 999999, // 2000-02-29T23:59:59.999999
		4107542400 * kSecond, // 2100-03-01, after a century without a leap day
		1709164800 * kSecond + 123456, // 2024-02-29
		1798761599 * kSecond + 999999, // 2026-12-31T23:59:59.999999
		1798761600 * kSecond, // 2027-01-01T00:00:00
		253402300799 * kSecond, // 9999-12-31T23:59:59
		-1, // 1969-12-31T23:59:59.999999
		-86400 * 365 * kSecond, // 1969-01-01
	};
	DebugLineFormat format(4242);
	for (const std::int64_t microseconds: cases)
	{
		const std::string line = format.Format(microseconds, "tag", "items");
		EXPECT_EQ(line, expectedPrefix(microseconds, 4242) + "tag\titems\n") << microseconds;
	}
	// Every day of a leap year and the next, one format object, in order.
	for (std::int64_t second = 1704067200; second < 1704067200 + 2 * 366 * 86400; second += 86400 - 7)
		ASSERT_EQ(format.Format(second * kSecond + 5, nullptr, ""), expectedPrefix(second * kSecond + 5, 4242) + "-\t\n") << second;
}

TEST(DebugLineFormat, ThreadIdChangesFromTheNextLine)
{
	DebugLineFormat format(1);
	EXPECT_EQ(format.Format(0, "t", "a"), expectedPrefix(0, 1) + "t\ta\n");
	format.SetThreadId(4294967295ul);
	EXPECT_EQ(format.Format(0, "t", "a"), expectedPrefix(0, 4294967295ul) + "t\ta\n");
}

TEST(DebugLineFormat, EveryHeadSplitsIntoThreeFieldsAndItsTagReadsBackAsPassed)
{
	struct TagCase
	{
		const char* pTag; // null: the null tag
		const char* pWritten;
	};
	const TagCase cases[] = {
		{nullptr, "-"},
		{"", "\"\""},
		{"-", "\\x2D"},
		{"\"\"", "\\x22\""},
		{"new thread", "new\\x20thread"},
		{" ", "\\x20"},
		{"tag with  blanks and a\ttab", "tag\\x20with\\x20\\x20blanks\\x20and\\x20a\\x09tab"},
		{"--", "--"},
		{"\"", "\""},
		{"a\\ x", "a\\\\x20x"},
		{".\\src\\C_NotificationCenter.cpp", ".\\src\\C_NotificationCenter.cpp"},
	};
	DebugLineFormat format(7);
	for (const TagCase& c: cases)
	{
		const std::string line = format.Format(0, c.pTag, "items");
		const std::string head = line.substr(0, line.find('\t'));
		EXPECT_EQ(std::count(head.begin(), head.end(), ' '), 2) << line;
		const std::string field = head.substr(head.rfind(' ') + 1);
		EXPECT_EQ(field, c.pWritten);
		EXPECT_EQ(field, c.pTag ? EscapeTag(c.pTag) : "-");
		std::string tag;
		ASSERT_EQ(DecodeTag(field, tag), c.pTag != nullptr) << field;
		EXPECT_EQ(tag, c.pTag ? c.pTag : "");
	}
}

TEST(DebugLineFormat, DecodingTheEscapedTagAndItemsGivesBackTheirBytes)
{
	const std::string texts[] = {
		"plain",
		"\\x0A",
		"\n",
		"\\",
		"x\\",
		"\\\\x",
		"\\x",
		"\\xZZ",
		"\\x5C",
		std::string("\0\x1F\x7F\\x7F", 8),
		"caf\xC3\xA9",
		".\\src\\C_NotificationCenter.cpp",
		// A backslash at the end of one 8-byte word and its x in the next,
		// and one that starts a word.
		"1234567\\x41",
		"12345678\\x41",
		"1234567\\",
	};
	DebugLineFormat format(7);
	for (const std::string& text: texts)
	{
		const std::string line = format.Format(0, text.c_str(), text);
		const std::string body = line.substr(expectedPrefix(0, 7).size());
		const std::size_t tab = body.find('\t');
		ASSERT_NE(tab, std::string::npos);
		std::string tag;
		EXPECT_TRUE(DecodeTag(body.substr(0, tab), tag));
		EXPECT_EQ(tag, std::string(text.c_str())) << text;
		EXPECT_EQ(DecodeText(body.substr(tab + 1, body.size() - tab - 2)), text) << text;
		EXPECT_EQ(body.substr(tab + 1, body.size() - tab - 2), EscapeText(text));
	}
	// The library's own tags read as they are.
	EXPECT_NE(format.Format(0, ".\\src\\C_NotificationCenter.cpp", "").find("\t"), std::string::npos);
	EXPECT_NE(format.Format(0, ".\\src\\C_NotificationCenter.cpp", "").find(" .\\src\\C_NotificationCenter.cpp\t"), std::string::npos);
}

TEST(DebugLineFormat, EveryByteThatNeedsEscapingIsFoundAtEveryPositionOfEveryLength)
{
	// The plain-text check reads many bytes at once: each byte that must be
	// escaped, and a backslash that must not, at each place of texts that
	// end inside, at and one past its blocks.
	const std::string marks[] = {"\\x", std::string(1, '\0'), "\x1F", "\x7F", " ", "\\", "\\y", "\xC3\xA9"};
	DebugLineFormat format(7);
	const std::size_t prefix = expectedPrefix(0, 7).size();
	for (std::size_t size = 1; size <= 40; ++size)
	{
		for (const std::string& mark: marks)
		{
			for (std::size_t at = 0; at + mark.size() <= size; ++at)
			{
				std::string text(size, 'a');
				text.replace(at, mark.size(), mark);
				const std::string line = format.Format(0, text.c_str(), text);
				const std::string body = line.substr(prefix, line.size() - prefix - 1);
				const std::string tag = std::string(text.c_str());
				ASSERT_EQ(body, EscapeTag(tag) + "\t" + EscapeText(text)) << "size " << size << ", at " << at;
			}
		}
	}
}
