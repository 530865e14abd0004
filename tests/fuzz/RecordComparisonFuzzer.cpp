//
// RecordComparisonFuzzer.cpp
//
// Feeds arbitrary records to the container record comparison: the result must
// follow the global-or-session rule, and every comparison must hand exactly
// one line, holding both records' bytes, to the sink.
//

#include <C_ContainerNotificationData.h>
#include <DebugStream.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
	// Holds the lines of the current input only: the sink hook appends to it and each run empties
	// it first.
	std::vector<std::string> g_Lines;

	C_ContainerNotificationData consumeRecord(FuzzedDataProvider& input)
	{
		// One statement for each read fixes the order in which the input is used up; as
		// constructor arguments the reads could run in any order.
		const std::string name = input.ConsumeRandomLengthString(4096);
		const int type = input.ConsumeIntegral<int>();
		const bool global = input.ConsumeBool();
		const std::string session = input.ConsumeRandomLengthString(4096);
		return C_ContainerNotificationData(name, type, global, session);
	}

	// Only the left record's global flag waives the session, so the rule is not symmetric: a
	// global left with session "a" equals a non-global right with session "b", but not the other
	// way round.
	bool expected(const C_ContainerNotificationData& left, const C_ContainerNotificationData& right)
	{
		if (left.GetName() != right.GetName() || left.GetType() != right.GetType())
			return false;
		return left.IsGlobal() || left.GetSessionName() == right.GetSessionName();
	}

	std::string expectedLine(const C_ContainerNotificationData& left, const C_ContainerNotificationData& right)
	{
		return "[C_ContainerNotificationData::operator ==] name[" + left.GetName() + "]=[" + right.GetName()
			+ "] type[" + std::to_string(left.GetType()) + "]=[" + std::to_string(right.GetType())
			+ "] session[" + left.GetSessionName() + "]=[" + right.GetSessionName()
			+ "] global[" + (left.IsGlobal() ? "1" : "0") + "]=[" + (right.IsGlobal() ? "1" : "0") + "]";
	}

	void check(bool condition)
	{
		// Unlike assert(), this still stops the run when NDEBUG is defined.
		if (!condition)
			std::abort();
	}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	// Installed once, before the first input. The lambda captures nothing and reaches g_Lines as a
	// namespace variable.
	DebugStream::SetSinkHook([](const char*, const std::string& items) { g_Lines.push_back(items); });
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t size)
{
	FuzzedDataProvider input(pData, size);
	const C_ContainerNotificationData left = consumeRecord(input);
	// Two records read separately would seldom match, so one input bit picks a plain copy to reach
	// the equal case.
	const C_ContainerNotificationData right = input.ConsumeBool() ? left : consumeRecord(input);

	g_Lines.clear();
	check((left == right) == expected(left, right));
	check((right == left) == expected(right, left));

	// The size comes first, as the two index reads below need both lines to exist.
	check(g_Lines.size() == 2);
	check(g_Lines[0] == expectedLine(left, right));
	check(g_Lines[1] == expectedLine(right, left));
	return 0;
}
