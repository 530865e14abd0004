//
// DebugStreamMemoryTest.cpp
//
// What a long line costs in memory while it is written and afterwards, and
// a line for which memory runs out. This program replaces the global
// operator new, which the library's allocations go through as well, to
// count the bytes in use and to refuse large blocks on demand.
//

#include "FreshTemporaryFile.h"
#include "OwnProcess.h"
#include "ReadLines.h"
#include "WrittenLine.h"

#include <DebugStream.h>

#include <Poco/TemporaryFile.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace
{
	std::atomic<std::size_t> g_InUse(0);
	std::atomic<std::size_t> g_Peak(0);
	// Blocks of this size or more are refused while it is not zero.
	std::atomic<std::size_t> g_RefuseFrom(0);

	void* allocate(std::size_t size)
	{
		const std::size_t refuseFrom = g_RefuseFrom.load();
		if (refuseFrom != 0 && size >= refuseFrom)
			throw std::bad_alloc();
		void* const pBlock = std::malloc(size == 0 ? 1 : size);
		if (!pBlock)
			throw std::bad_alloc();
		const std::size_t inUse = g_InUse.fetch_add(::malloc_usable_size(pBlock)) + ::malloc_usable_size(pBlock);
		std::size_t peak = g_Peak.load();
		while (inUse > peak && !g_Peak.compare_exchange_weak(peak, inUse))
		{
		}
		return pBlock;
	}

	void release(void* pBlock)
	{
		if (!pBlock)
			return;
		g_InUse.fetch_sub(::malloc_usable_size(pBlock));
		std::free(pBlock);
	}

	// Bytes in use by the allocations made between its construction and
	// now, and at their highest.
	class Usage
	{
	public:
		Usage():
			m_Start(g_InUse.load())
		{
			g_Peak.store(m_Start);
		}
		std::size_t Now() const
		{
			const std::size_t now = g_InUse.load();
			return now > m_Start ? now - m_Start : 0;
		}
		std::size_t Peak() const
		{
			return g_Peak.load() - m_Start;
		}

	private:
		const std::size_t m_Start;
	};

	const std::size_t kLineSize = std::size_t(32) * 1024 * 1024;
	const std::size_t kKeptBuffer = std::size_t(64) * 1024;
}

void* operator new(std::size_t size)
{
	return allocate(size);
}

void* operator new[](std::size_t size)
{
	return allocate(size);
}

void operator delete(void* pBlock) noexcept
{
	release(pBlock);
}

void operator delete[](void* pBlock) noexcept
{
	release(pBlock);
}

void operator delete(void* pBlock, std::size_t) noexcept
{
	release(pBlock);
}

void operator delete[](void* pBlock, std::size_t) noexcept
{
	release(pBlock);
}

TEST(DebugStream, LongLineCostsAboutTwiceItsSizeAndLeavesNoLargeBufferBehind)
{
	if (!InOwnProcess())
		return;
	struct Case
	{
		const char* pName;
		std::size_t peakLimit; // in lines' sizes, quarters
		std::function<void(const std::string& item)> write;
	};
	// One item of the whole size, then many small ones: a buffer that grows
	// by doubling holds up to twice what is in it.
	const Case cases[] = {
		{"one item", 9, [](const std::string& item) { DebugStream::acqFlux("long") << item << endl; }},
		{"many items", 13, [](const std::string& item) {
			 DebugStream& stream = DebugStream::acqFlux("long");
			 for (std::size_t at = 0; at < item.size(); at += 4096)
				 stream << item.substr(at, 4096);
			 stream << endl;
		 }},
	};
	const FreshTemporaryFile file;
	UseDestination(file.path());
	DebugStream::acqFlux("short") << "first" << endl;
	const std::string item(kLineSize, 'a');

	for (const Case& c: cases)
	{
		const Usage usage;
		c.write(item);
		EXPECT_LE(usage.Peak(), c.peakLimit * kLineSize / 4) << c.pName << ": bytes in use while the line was written";
		EXPECT_LT(usage.Now(), kKeptBuffer) << c.pName << ": bytes the line left with its thread";
	}
	const std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[1].size(), lines[2].size());
	EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "aaa");
}

TEST(DebugStream, LineThatMemoryRunsOutForIsDroppedAndCounted)
{
	if (!InOwnProcess())
		return;
	struct Case
	{
		const char* pName;
		bool bRefuseBeforeItem; // else after the item, before endl: the formatting fails
	};
	const Case cases[] = {{"appending the item", true}, {"formatting the line", false}};
	const FreshTemporaryFile file;
	UseDestination(file.path());
	const std::string item(std::size_t(4) * 1024 * 1024, 'b');

	for (const Case& c: cases)
	{
		const std::uint64_t lostBefore = DebugStream::LostLines();
		if (c.bRefuseBeforeItem)
			g_RefuseFrom = item.size();
		DebugStream& stream = DebugStream::acqFlux("huge") << "before " << item;
		g_RefuseFrom = item.size();
		stream << endl;
		g_RefuseFrom = 0;
		EXPECT_EQ(DebugStream::LostLines(), lostBefore + 1) << c.pName;
		DebugStream::acqFlux("small") << c.pName << endl;
	}

	const std::vector<std::string> lines = ReadLines(file.path());
	ASSERT_EQ(lines.size(), 4u);
	EXPECT_TRUE(IsWrittenLine(lines[0], "DebugStream", "lost 1 line that could not be written")) << lines[0];
	EXPECT_TRUE(IsWrittenLine(lines[1], "small", "appending the item")) << lines[1];
	EXPECT_TRUE(IsWrittenLine(lines[2], "DebugStream", "lost 1 line that could not be written")) << lines[2];
	EXPECT_TRUE(IsWrittenLine(lines[3], "small", "formatting the line")) << lines[3];
}
