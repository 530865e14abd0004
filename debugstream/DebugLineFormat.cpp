//
// DebugLineFormat.cpp
//
// The line's format; the thread's id, which each platform gives its own way,
// is in DebugLineFormatPosix.cpp and DebugLineFormatWindows.cpp.
//

#include "DebugLineFormat.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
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

	// The six digits of the microseconds, two at a time.
	void putMicroseconds(char* pOut, unsigned value)
	{
		static const char kPairs[] =
			"00010203040506070809101112131415161718192021222324252627282930313233343536373839"
			"40414243444546474849505152535455565758596061626364656667686970717273747576777879"
			"8081828384858687888990919293949596979899";
		const std::size_t pairs[] = {value / 10000, value / 100 % 100, value % 100};
		for (std::size_t i = 0; i < 3; ++i)
			std::memcpy(pOut + 2 * i, kPairs + 2 * pairs[i], 2);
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

	// A line's buffer larger than this is given back after the line.
	const std::size_t kKeptBuffer = std::size_t(64) * 1024;

	bool needsEscape(const char* pData, std::size_t i, std::size_t size)
	{
		const unsigned char byteClass = kClasses.of[static_cast<unsigned char>(pData[i])];
		return byteClass == kControl || (byteClass == kBackslash && i + 1 < size && pData[i + 1] == 'x');
	}

	// The field a text is written as: the items, or the tag, whose blanks
	// are escaped too.
	enum Field
	{
		kItems,
		kTag
	};

#if defined(__SSE2__) && !defined(DEBUGLINEFORMAT_WORDS)
	// Most lines have nothing to escape: they are told so sixteen bytes at a
	// time, and copied whole.
	const std::size_t kBlock = 16;

	// A bit for each byte of block that needs escaping: a byte below 0x20
	// or 0x7F, a backslash whose next byte (the same byte of next) is x, a
	// blank in a tag.
	template <Field field>
	int escapedBytes(__m128i block, __m128i next)
	{
		const __m128i controls = _mm_or_si128(
			_mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block),
			_mm_cmpeq_epi8(block, _mm_set1_epi8(0x7F)));
		const __m128i backslashesBeforeX = _mm_and_si128(
			_mm_cmpeq_epi8(block, _mm_set1_epi8('\\')),
			_mm_cmpeq_epi8(next, _mm_set1_epi8('x')));
		__m128i escaped = _mm_or_si128(controls, backslashesBeforeX);
		if (field == kTag)
			escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(block, _mm_set1_epi8(' ')));
		return _mm_movemask_epi8(escaped);
	}

	__m128i loadBlock(const char* pData)
	{
		return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pData));
	}

	// The last block's last byte has no next byte: a backslash there is
	// written as it is.
	template <Field field>
	bool isPlainLastBlock(const char* pData)
	{
		const __m128i block = loadBlock(pData);
		return escapedBytes<field>(block, _mm_srli_si128(block, 1)) == 0;
	}

	// True when no byte of the text needs escaping. The blocks are read
	// with the block one byte on, so that a backslash at a block's end sees
	// its next byte; the last block ends with the text and may overlap the
	// one before it. A text shorter than a block is padded with plain
	// letters, which are never escaped nor make their neighbour escaped.
	template <Field field>
	bool isPlain(const char* pData, std::size_t size)
	{
		if (size < kBlock)
		{
			char padded[kBlock];
			std::memset(padded, 'a', sizeof(padded));
			std::memcpy(padded, pData, size);
			return isPlainLastBlock<field>(padded);
		}
		for (std::size_t i = 0; i + kBlock < size; i += kBlock)
		{
			if (escapedBytes<field>(loadBlock(pData + i), loadBlock(pData + i + 1)) != 0)
				return false;
		}
		return isPlainLastBlock<field>(pData + size - kBlock);
	}
#else
	// The same, eight bytes at a time where there is no SSE2.
	const std::uint64_t kOnes = 0x0101010101010101ull;
	const std::uint64_t kHighs = 0x8080808080808080ull;

	// The high bit of each byte that equals value.
	std::uint64_t bytesEqual(std::uint64_t word, unsigned char value)
	{
		const std::uint64_t other = word ^ (kOnes * value);
		return (other - kOnes) & ~other & kHighs;
	}

	// True when one of the eight bytes of word is below 0x20 or 0x7F, when a
	// backslash is followed by x inside the word, when the word ends with a
	// backslash (its x may begin the next word), or, in a tag, holds a
	// blank. Never false when a byte needs escaping; rarely true when none
	// does.
	template <Field field>
	bool mayNeedEscape(std::uint64_t word)
	{
		const std::uint64_t controls = ((word - kOnes * 0x20) & ~word & kHighs) | bytesEqual(word, 0x7F);
		// Byte i + 1 in memory is 8 bits above byte i in a little-endian
		// word, below it in a big-endian one.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
		const std::uint64_t backslashesBeforeX = bytesEqual(word, '\\') & (bytesEqual(word, 'x') << 8);
		const unsigned lastByte = static_cast<unsigned>(word & 0xFF);
#else
		const std::uint64_t backslashesBeforeX = bytesEqual(word, '\\') & (bytesEqual(word, 'x') >> 8);
		const unsigned lastByte = static_cast<unsigned>(word >> 56);
#endif
		const std::uint64_t blanks = field == kTag ? bytesEqual(word, ' ') : 0;
		return (controls | backslashesBeforeX | blanks) != 0 || lastByte == '\\';
	}

	std::uint64_t loadWord(const char* pData)
	{
		std::uint64_t word;
		std::memcpy(&word, pData, sizeof(word));
		return word;
	}

	// True when no byte of the text needs escaping. The bytes after the last
	// whole word are looked at in the word that ends with the text (a
	// backslash that ends a plain word is never followed by x), or padded
	// with plain letters when the text is shorter than a word.
	template <Field field>
	bool isPlain(const char* pData, std::size_t size)
	{
		if (size < sizeof(std::uint64_t))
		{
			std::uint64_t word = kOnes * 'a';
			std::memcpy(&word, pData, size);
			return !mayNeedEscape<field>(word);
		}
		std::size_t i = 0;
		while (i + sizeof(std::uint64_t) <= size && !mayNeedEscape<field>(loadWord(pData + i)))
			i += sizeof(std::uint64_t);
		return i == size || (i + sizeof(std::uint64_t) > size && !mayNeedEscape<field>(loadWord(pData + size - sizeof(std::uint64_t))));
	}
#endif

	// The size of the bytes once escaped: size, and three more for each byte
	// written as \xHH.
	std::size_t escapedSize(const char* pData, std::size_t size)
	{
		if (isPlain<kItems>(pData, size))
			return size;
		std::size_t escaped = size;
		for (std::size_t i = 0; i < size; ++i)
			escaped += needsEscape(pData, i, size) ? 3 : 0;
		return escaped;
	}

	// Writes the bytes to pOut with every control byte, and every backslash
	// followed by x, as \xHH, so that decoding every \xHH gives back the
	// bytes exactly. pOut has room for escapedSize(). Returns the end.
	char* escapeInto(char* pOut, const char* pData, std::size_t size)
	{
		static const char kHex[] = "0123456789ABCDEF";
		for (std::size_t i = 0; i < size; ++i)
		{
			if (!needsEscape(pData, i, size))
			{
				*pOut++ = pData[i];
				continue;
			}
			const unsigned char byte = static_cast<unsigned char>(pData[i]);
			*pOut++ = '\\';
			*pOut++ = 'x';
			*pOut++ = kHex[byte >> 4];
			*pOut++ = kHex[byte & 0x0F];
		}
		return pOut;
	}

	// The forms of the tags that are not bytes: the null tag, and the empty
	// one. A tag whose bytes are one of these forms has its first byte
	// escaped, so that every tag reads back as what was passed.
	const char kNullTag[] = "-";
	const char kEmptyTag[] = "\"\"";

	bool isTagForm(const char* pTag, std::size_t size)
	{
		return (size == 1 && pTag[0] == kNullTag[0]) || (size == 2 && pTag[0] == '"' && pTag[1] == '"');
	}

	// A tag is one field of the line's head: besides what any text escapes,
	// its blanks are written as \x20.
	bool tagByteNeedsEscape(const char* pTag, std::size_t i, std::size_t size)
	{
		return pTag[i] == ' ' || needsEscape(pTag, i, size) || (i == 0 && isTagForm(pTag, size));
	}

	std::size_t escapedTagSize(const char* pTag, std::size_t size)
	{
		if (size == 0)
			return sizeof(kEmptyTag) - 1;
		// The forms "-" and "" are shorter than a word: they are told by
		// their size and bytes.
		if (!isTagForm(pTag, size) && isPlain<kTag>(pTag, size))
			return size;
		std::size_t escaped = size;
		for (std::size_t i = 0; i < size; ++i)
			escaped += tagByteNeedsEscape(pTag, i, size) ? 3 : 0;
		return escaped;
	}

	char* putTag(char* pOut, const char* pTag, std::size_t size, std::size_t escaped)
	{
		static const char kHex[] = "0123456789ABCDEF";
		if (size == 0)
		{
			std::memcpy(pOut, kEmptyTag, sizeof(kEmptyTag) - 1);
			return pOut + sizeof(kEmptyTag) - 1;
		}
		if (escaped == size)
		{
			std::memcpy(pOut, pTag, size);
			return pOut + size;
		}
		for (std::size_t i = 0; i < size; ++i)
		{
			if (!tagByteNeedsEscape(pTag, i, size))
			{
				*pOut++ = pTag[i];
				continue;
			}
			const unsigned char byte = static_cast<unsigned char>(pTag[i]);
			*pOut++ = '\\';
			*pOut++ = 'x';
			*pOut++ = kHex[byte >> 4];
			*pOut++ = kHex[byte & 0x0F];
		}
		return pOut;
	}

	// Copies the bytes escaped, of which escaped is the size; most lines
	// have nothing to escape and are copied whole.
	char* putEscaped(char* pOut, const char* pData, std::size_t size, std::size_t escaped)
	{
		if (escaped == size)
		{
			std::memcpy(pOut, pData, size);
			return pOut + size;
		}
		return escapeInto(pOut, pData, size);
	}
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

	// The line's exact size, so that it is written in place into a buffer
	// no larger than itself.
	const std::size_t tagSize = pTag ? std::strlen(pTag) : 0;
	const std::size_t tagEscaped = pTag ? escapedTagSize(pTag, tagSize) : sizeof(kNullTag) - 1;
	const std::size_t itemsEscaped = escapedSize(items.data(), items.size());
	m_Line.resize(sizeof(m_Date) + 8 + m_ThreadIdSize + tagEscaped + 1 + itemsEscaped + 1);
	char* p = &m_Line[0];
	std::memcpy(p, m_Date, sizeof(m_Date));
	p += sizeof(m_Date);
	putMicroseconds(p, static_cast<unsigned>(microseconds - second * kMicrosPerSecond));
	p += 6;
	*p++ = 'Z';
	*p++ = ' ';
	std::memcpy(p, m_ThreadId, m_ThreadIdSize);
	p += m_ThreadIdSize;
	if (pTag)
		p = putTag(p, pTag, tagSize, tagEscaped);
	else
		*p++ = kNullTag[0];
	*p++ = '\t';
	p = putEscaped(p, items.data(), items.size(), itemsEscaped);
	*p = '\n';
	return m_Line;
}

void DebugLineFormat::Trim()
{
	if (m_Line.capacity() > kKeptBuffer)
		std::string().swap(m_Line);
}

std::int64_t DebugLineFormat::Second() const
{
	return m_Second;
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
