//
// HostileStringsTest.cpp
//
// Strings that could break or forge a diagnostic line: each comparison still
// writes exactly one physical line, its control bytes escaped, and the
// record gives the bytes back unchanged.
//

#include "FreshTemporaryFile.h"
#include "EscapeText.h"
#include "OwnProcess.h"
#include "ReadLines.h"
#include "WrittenLine.h"

#include <C_ContainerNotificationData.h>

#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	const std::string kTag = ".\\src\\C_ContainerNotificationData.cpp";

	std::string allBytes(std::size_t size)
	{
		std::string bytes(size, '\0');
		for (std::size_t i = 0; i < size; ++i)
			bytes[i] = static_cast<char>(i % 256);
		return bytes;
	}
}

TEST(ContainerNotificationData, HostileNamesStillWriteOnePhysicalLineEachEscaped)
{
	if (!InOwnProcess())
		return;
	const std::string hostile[] = {
		"line\nfeed",
		"carriage\rreturn",
		std::string("nul\0byte", 8),
		"tab\there",
		"high \x80\xFE\xFF",
		"invalid utf-8 \xC3\x28 \xE2\x82",
		"fake\n2026-01-01T00:00:00.000000Z 1 .\\src\\x.cpp\tforged",
		allBytes(1 << 20),
	};
	const FreshTemporaryFile file;
	UseDestination(file.path());

	for (const std::string& text: hostile)
	{
		const C_ContainerNotificationData left(text, 1, false, text);
		const C_ContainerNotificationData right(text + "!", 1, true, "s");
		EXPECT_FALSE(left == right);
		EXPECT_EQ(left.GetName(), text);
		EXPECT_EQ(left.GetSessionName(), text);
	}

	const std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_EQ(lines.size(), sizeof(hostile) / sizeof(hostile[0]));
	for (std::size_t i = 0; i < lines.size(); ++i)
	{
		const std::string& text = hostile[i];
		const std::string items = "[C_ContainerNotificationData::operator ==] name[" + text + "]=[" + text
			+ "!] type[1]=[1] session[" + text + "]=[s] global[0]=[1]";
		const std::string expectedEnd = kTag + "\t" + EscapeText(items);
		ASSERT_GE(lines[i].size(), expectedEnd.size()) << "case " << i;
		EXPECT_EQ(lines[i].compare(lines[i].size() - expectedEnd.size(), expectedEnd.size(), expectedEnd), 0) << "case " << i;
	}
}
