//
// ContainerNotificationDataTest.cpp
//
// The container record: its comparison rule and the one line each comparison
// writes, and copies that keep every field.
//

#include "LineCapture.h"

#include <C_ContainerNotificationData.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
	const std::string kTag = ".\\src\\C_ContainerNotificationData.cpp";

	struct Comparison
	{
		const char* pName;
		C_ContainerNotificationData left;
		C_ContainerNotificationData right;
		bool bEqual;
		std::string items; // the line the comparison writes
	};

	void PrintTo(const Comparison& comparison, std::ostream* pOut)
	{
		*pOut << comparison.pName;
	}

	typedef C_ContainerNotificationData Record;

	const std::string kNul("a\0b", 3);
	const std::string kNulOther("a\0c", 3);

	const Comparison kComparisons[] = {
		{"GlobalLeftIgnoresSessions", Record("A", 3, true, "s1"), Record("A", 3, false, "s2"), true,
			"[C_ContainerNotificationData::operator ==] name[A]=[A] type[3]=[3] session[s1]=[s2] global[1]=[0]"},
		{"SessionLeftNeedsEqualSessions", Record("A", 3, false, "s2"), Record("A", 3, true, "s1"), false,
			"[C_ContainerNotificationData::operator ==] name[A]=[A] type[3]=[3] session[s2]=[s1] global[0]=[1]"},
		{"RightFlagIsIgnored", Record("A", 3, false, "s"), Record("A", 3, true, "s"), true,
			"[C_ContainerNotificationData::operator ==] name[A]=[A] type[3]=[3] session[s]=[s] global[0]=[1]"},
		{"NamesDifferingInCase", Record("Box", 1, true, ""), Record("box", 1, true, ""), false,
			"[C_ContainerNotificationData::operator ==] name[Box]=[box] type[1]=[1] session[]=[] global[1]=[1]"},
		{"NamesOfDifferentLengths", Record("Box", 1, true, ""), Record("Box ", 1, true, ""), false,
			"[C_ContainerNotificationData::operator ==] name[Box]=[Box ] type[1]=[1] session[]=[] global[1]=[1]"},
		{"SessionsOfDifferentLengths", Record("A", 1, false, "s"), Record("A", 1, false, "s1"), false,
			"[C_ContainerNotificationData::operator ==] name[A]=[A] type[1]=[1] session[s]=[s1] global[0]=[0]"},
		{"TypesDiffer", Record("A", -1, true, "s"), Record("A", 2, true, "s"), false,
			"[C_ContainerNotificationData::operator ==] name[A]=[A] type[-1]=[2] session[s]=[s] global[1]=[1]"},
		{"EqualNamesWithNulBytes", Record(kNul, 0, false, kNul), Record(kNul, 0, false, kNul), true,
			"[C_ContainerNotificationData::operator ==] name[" + kNul + "]=[" + kNul + "] type[0]=[0] session["
				+ kNul + "]=[" + kNul + "] global[0]=[0]"},
		{"NamesDifferingAfterANulByte", Record(kNul, 0, true, ""), Record(kNulOther, 0, true, ""), false,
			"[C_ContainerNotificationData::operator ==] name[" + kNul + "]=[" + kNulOther
				+ "] type[0]=[0] session[]=[] global[1]=[1]"},
		{"NameCutAtANulByte", Record(kNul, 0, true, ""), Record("a", 0, true, ""), false,
			"[C_ContainerNotificationData::operator ==] name[" + kNul + "]=[a] type[0]=[0] session[]=[] global[1]=[1]"},
		{"TwoDefaultRecords", Record(), Record(), true,
			"[C_ContainerNotificationData::operator ==] name[]=[] type[0]=[0] session[]=[] global[0]=[0]"},
	};

	class ContainerComparison: public testing::TestWithParam<Comparison>
	{
	};
}

TEST_P(ContainerComparison, GivesTheRuleResultAndWritesOneLine)
{
	const Comparison& comparison = GetParam();
	LineCapture lines;

	EXPECT_EQ(comparison.left == comparison.right, comparison.bEqual);

	// The stream's own notice of lines lost before (when the host's output
	// refuses them) is not the comparison's line.
	std::vector<CapturedLine> written;
	for (const CapturedLine& line: lines.Lines())
		if (line.bNullTag || line.tag != "DebugStream")
			written.push_back(line);
	ASSERT_EQ(written.size(), 1u);
	EXPECT_FALSE(written[0].bNullTag);
	EXPECT_EQ(written[0].tag, kTag);
	EXPECT_EQ(written[0].items, comparison.items);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainerComparison, testing::ValuesIn(kComparisons),
	[](const testing::TestParamInfo<Comparison>& info) { return std::string(info.param.pName); });

TEST(ContainerNotificationData, CopyAndAssignmentKeepAllFourFields)
{
	const std::string name("crate\0\xFF", 7);
	const C_ContainerNotificationData original(name, -42, true, "session 1");

	const C_ContainerNotificationData copy(original);
	C_ContainerNotificationData assigned("other", 7, false, "other session");
	C_ContainerNotificationData& result = (assigned = original);

	EXPECT_EQ(&result, &assigned);
	const auto expectOriginal = [&name](const C_ContainerNotificationData& record) {
		EXPECT_EQ(record.GetName(), name);
		EXPECT_EQ(record.GetType(), -42);
		EXPECT_TRUE(record.IsGlobal());
		EXPECT_EQ(record.GetSessionName(), "session 1");
	};
	expectOriginal(copy);
	expectOriginal(assigned);

	const C_ContainerNotificationData empty;
	EXPECT_EQ(empty.GetName(), "");
	EXPECT_EQ(empty.GetType(), 0);
	EXPECT_FALSE(empty.IsGlobal());
	EXPECT_EQ(empty.GetSessionName(), "");
}
