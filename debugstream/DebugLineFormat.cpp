//
// DebugLineFormat.cpp
//

#include "DebugLineFormat.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <functional>
#include <thread>
#endif

namespace
{
	const std::int64_t kMicrosPerSecond = 1000000;
	const std::int64_t kSecondsPerDay = 86400;

	// Floor division, so that times before 1970 fall into the right day.
	std::int64_t floorDiv(std::int64_t value, std::int64_t divisor)
	{
		const std::int64_t quotient = value / divisor;
		return (value % divisor < 0) ? quotient - 1 : quotient;
	}

	void putDigits(char* pOut, unsigned value, int count)
	{
		for (int i = count - 1; i >= 0; --i)
		{
			pOut[i] = static_cast<char>('0' + value % 10);
			value /= 10;
		}
	}

	enum ByteClass
	{
		kPlain,
		kControl, // 0x00 to 0x1F and 0x7F: always escaped
		kBackslash // escaped before x
	};

	struct ByteClasses
	{
		constexpr ByteClasses():
			of()
		{
			for (int byte = 0; byte < 0x20; ++byte)
				of[byte] = kControl;
			of[0x7F] = kControl;
			of[static_cast<unsigned char>('\\')] = kBackslash;
		}
		unsigned char of[256];
	};

	constexpr ByteClasses kClasses;
}

DebugLineFormat::DebugLineFormat(unsigned long threadId):
	m_Second(std::numeric_limits<std::int64_t>::min()),
	m_Date(),
	m_ThreadId(),
	m_ThreadIdSize(0)
{
	SetThreadId(threadId);
}

void DebugLineFormat::SetThreadId(unsigned long threadId)
{
	const std::to_chars_result end = std::to_chars(m_ThreadId, m_ThreadId + sizeof(m_ThreadId) - 1, threadId);
	*end.ptr = ' ';
	m_ThreadIdSize = static_cast<std::size_t>(end.ptr + 1 - m_ThreadId);
}

const std::string& DebugLineFormat::Format(const char* pTag, const std::string& items)
{
	using namespace std::chrono;
	const std::int64_t now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
	return Format(now, pTag, items);
}

const std::string& DebugLineFormat::Format(std::int64_t microseconds, const char* pTag, const std::string& items)
{
	const std::int64_t second = floorDiv(microseconds, kMicrosPerSecond);
	if (second != m_Second)
		formatDate(second);

	// The prefix: the cached date, the microseconds, the cached thread id.
	char prefix[sizeof(m_Date) + 8 + sizeof(m_ThreadId)];
	std::memcpy(prefix, m_Date, sizeof(m_Date));
	putDigits(prefix + sizeof(m_Date), static_cast<unsigned>(microseconds - second * kMicrosPerSecond), 6);
	prefix[sizeof(m_Date) + 6] = 'Z';
	prefix[sizeof(m_Date) + 7] = ' ';
	std::memcpy(prefix + sizeof(m_Date) + 8, m_ThreadId, m_ThreadIdSize);

	m_Line.clear();
	m_Line.append(prefix, sizeof(m_Date) + 8 + m_ThreadIdSize);
	if (pTag)
		AppendEscaped(m_Line, pTag, std::strlen(pTag));
	else
		m_Line += '-';
	m_Line += '\t';
	AppendEscaped(m_Line, items.data(), items.size());
	m_Line += '\n';
	return m_Line;
}

std::int64_t DebugLineFormat::Second() const
{
	return m_Second;
}

unsigned long DebugLineFormat::CurrentThreadId()
{
#ifdef _WIN32
	return static_cast<unsigned long>(::GetCurrentThreadId());
#elif defined(__linux__)
	return static_cast<unsigned long>(::syscall(SYS_gettid));
#else
	return static_cast<unsigned long>(std::hash<std::thread::id>()(std::this_thread::get_id()));
#endif
}

void DebugLineFormat::AppendEscaped(std::string& out, const char* pData, std::size_t size)
{
	// Runs of plain bytes are copied whole. Decoding every \xHH of the
	// result gives back the bytes exactly.
	static const char kHex[] = "0123456789ABCDEF";
	std::size_t runStart = 0;
	for (std::size_t i = 0; i < size; ++i)
	{
		const unsigned char byte = static_cast<unsigned char>(pData[i]);
		const unsigned char byteClass = kClasses.of[byte];
		if (byteClass == kPlain)
			continue;
		// A backslash is escaped where it would start an escape: before x.
		if (byteClass == kBackslash && (i + 1 == size || pData[i + 1] != 'x'))
			continue;
		out.append(pData + runStart, i - runStart);
		const char escape[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
		out.append(escape, sizeof(escape));
		runStart = i + 1;
	}
	out.append(pData + runStart, size - runStart);
}

void DebugLineFormat::formatDate(std::int64_t second)
{
	// The civil date of a day count since 1970-01-01, by whole eras of 400
	// years (146097 days) counted from 0000-03-01, so that a leap day ends
	// its year.
	const std::int64_t days = floorDiv(second, kSecondsPerDay) + 719468;
	const unsigned secondOfDay = static_cast<unsigned>(second - floorDiv(second, kSecondsPerDay) * kSecondsPerDay);
	const std::int64_t era = floorDiv(days, 146097);
	const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
	const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
	const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
	const unsigned monthFromMarch = (5 * dayOfYear + 2) / 153;
	const unsigned day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
	const unsigned month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
	const std::int64_t year = era * 400 + yearOfEra + (month <= 2 ? 1 : 0);

	// Four digits of the year, as the line's form has them.
	putDigits(m_Date, static_cast<unsigned>(((year % 10000) + 10000) % 10000), 4);
	m_Date[4] = '-';
	putDigits(m_Date + 5, month, 2);
	m_Date[7] = '-';
	putDigits(m_Date + 8, day, 2);
	m_Date[10] = 'T';
	putDigits(m_Date + 11, secondOfDay / 3600, 2);
	m_Date[13] = ':';
	putDigits(m_Date + 14, secondOfDay / 60 % 60, 2);
	m_Date[16] = ':';
	putDigits(m_Date + 17, secondOfDay % 60, 2);
	m_Date[19] = '.';
	m_Second = second;
}
