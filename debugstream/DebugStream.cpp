//
// DebugStream.cpp
//
// The public stream, and the per-thread lines behind it: created at a
// thread's first line, freed when the thread ends. A line travels one way:
// acqFlux() takes a stream of the thread with no line open, operator<<
// appends the items, endl hands tag and items to the sink, which sends them
// to the hook or formats and writes them.
//

#include "DebugStream.h"

#include "DebugLife.h"
#include "DebugLineFormat.h"
#include "DebugSink.h"
#include "DebugThreadExit.h"

#include <charconv>
#include <mutex>
#include <new>
#include <utility>

#ifdef __GLIBCXX__
#include <cxxabi.h>
#endif

std::atomic<DebugStream*> DebugStream::s_pDropAll(nullptr);

namespace
{
	// More lines open at once on one thread than any real nesting makes: the
	// oldest of them was left unfinished, and goes.
	const std::size_t kMaxOpenLines = 8;

	// A line's buffer larger than this is given back once the line is written.
	const std::size_t kKeptBuffer = std::size_t(64) * 1024;
}

struct DebugStream::Line
{
	// One line of the thread, open while its stream's m_bNoLineOpen is false.
	struct Open
	{
		bool bNullTag = true;
		std::string tag; // when it has one
		std::string items; // unescaped
		std::uint64_t order = 0; // the thread's count of opened lines when it opened
	};

	explicit Line(unsigned long threadId):
		opened(0),
		format(threadId)
	{
		for (DebugStream& stream: streams)
			stream.m_pLine = this;
	}

	Open& openOf(const DebugStream& stream)
	{
		return open[static_cast<std::size_t>(&stream - streams)];
	}

	std::uint64_t openCount() const
	{
		std::uint64_t count = 0;
		for (const DebugStream& stream: streams)
			count += stream.m_bNoLineOpen ? 0 : 1;
		return count;
	}

	// One stream per line that may be open at once: a nested line, or a
	// signal handler's, appends to a stream of its own while the outer
	// statement keeps the one it was given.
	DebugStream streams[kMaxOpenLines];
	Open open[kMaxOpenLines];
	std::uint64_t opened;
	DebugLineFormat format;
};

// The library is loaded with its host, so its few bytes of thread-local
// state fit the static TLS block: reaching them costs no call.
#if defined(__ELF__)
#define DEBUGSTREAM_TLS __attribute__((tls_model("initial-exec")))
#else
#define DEBUGSTREAM_TLS
#endif

namespace
{
	// The first stream of the calling thread's lines, which every stream of
	// them points to; a trivially destructible pointer stays usable while the
	// thread's other thread-local objects are destroyed.
	DEBUGSTREAM_TLS thread_local DebugStream* t_pStream = nullptr;

	// Set while this thread runs the stream's own code, the hook and the
	// first line's building of the sink included: a line started then comes
	// from a signal handler or from the hook, and is dropped and counted
	// rather than deadlocking or changing the line under way.
	DEBUGSTREAM_TLS thread_local bool t_bBusy = false;

	// Marks a stretch of the stream's code, so that a signal handler that
	// interrupts it sees the mark. The fences keep the compiler from moving
	// the stores across the work. A mark inside another (the thread-exit
	// watch of a line may free lines that the thread lost) leaves the outer
	// one in place.
	class BusyMark
	{
	public:
		BusyMark():
			m_bWasBusy(t_bBusy)
		{
			t_bBusy = true;
			std::atomic_signal_fence(std::memory_order_seq_cst);
		}
		~BusyMark()
		{
			std::atomic_signal_fence(std::memory_order_seq_cst);
			t_bBusy = m_bWasBusy;
		}
		BusyMark(const BusyMark&) = delete;
		BusyMark& operator=(const BusyMark&) = delete;

	private:
		const bool m_bWasBusy;
	};

	// A line lost before the sink is published (DebugLife::Sink(); a signal
	// handler that interrupts the building of the sink) waits in g_LostEarly,
	// and the sink takes it over when it is published.
	std::atomic<std::uint64_t> g_LostEarly(0);

	// Counts lines lost on the way to the sink. Lock-free, for signal handlers.
	void countLost(std::uint64_t lines)
	{
		if (DebugSink* const pSink = DebugLife::Sink())
		{
			pSink->CountLost(lines);
			return;
		}
		g_LostEarly.fetch_add(lines);
		// The sink may have been published since: whoever takes the early
		// count hands it over.
		if (DebugSink* const pSink = DebugLife::Sink())
		{
			if (const std::uint64_t early = g_LostEarly.exchange(0))
				pSink->CountLost(early);
		}
	}

	// Room for the text of any number: 20 digits and a sign for an integer,
	// at most about 30 characters for the shortest form of a long double.
	const std::size_t kNumberRoom = 64;

	// Writes value's exact decimal text, or for a floating type the shortest
	// text that reads back as the same value; returns its size.
	template <typename Number>
	std::size_t numberText(char (&buffer)[kNumberRoom], Number value)
	{
		const std::to_chars_result end = std::to_chars(buffer, buffer + kNumberRoom, value);
		return static_cast<std::size_t>(end.ptr - buffer);
	}

	// Gives back a buffer that a long line left large.
	void trim(std::string& buffer)
	{
		if (buffer.capacity() > kKeptBuffer)
			std::string().swap(buffer);
	}

	// Set once the first line's setup is done, under DebugLife::StartMutex().
	std::atomic<bool> g_bStarted(false);
}

DebugStream& DebugStream::dropEverything()
{
	// Constant-initialised and trivially destructible: reached without a
	// guard, from a signal handler too, and never destroyed.
	static DebugStream s_Stream;
	return s_Stream;
}

void DebugStream::start()
{
	// The first line builds the sink and, when every line is dropped, leaves
	// the inline test to drop the next ones. Not a function-local static: a
	// fork() while another thread built it would leave its guard taken in
	// the child for good; fork() waits for the setup lock instead, and its
	// handlers, registered at load, know the sink once it is recorded here
	// (see DebugLife).
	if (g_bStarted.load(std::memory_order_acquire))
		return;
	std::lock_guard<std::mutex> startLock(DebugLife::StartMutex());
	if (g_bStarted.load(std::memory_order_relaxed))
		return;
	{
		std::lock_guard<std::mutex> lock(DebugLife::InstallMutex());
		DebugSink& sink = DebugSink::Instance();
		if (sink.DropsEverything())
			s_pDropAll.store(&dropEverything(), std::memory_order_release);
		DebugLife::SinkBuilt(sink);
		if (const std::uint64_t early = g_LostEarly.exchange(0))
			sink.CountLost(early);
		DebugThreadExit::Start(&DebugStream::freeThreadStream);
	}
	g_bStarted.store(true, std::memory_order_release);
}

DebugStream& DebugStream::acquire(const char* pTag)
{
	if (t_bBusy)
	{
		countLost(1);
		return dropEverything();
	}
	const BusyMark busy;
	try
	{
		start();
		if (DebugStream* const pDropAll = s_pDropAll.load(std::memory_order_acquire))
			return *pDropAll;
		if (!t_pStream)
		{
			Line* const pNew = new Line(DebugLineFormat::CurrentThreadId());
			t_pStream = &pNew->streams[0];
			DebugThreadExit::Watch(t_pStream);
		}
		Line* const pLine = t_pStream->m_pLine;
		// The first stream with no line open; the outer lines of this
		// thread, if any, keep theirs.
		std::size_t chosen = kMaxOpenLines;
		for (std::size_t i = 0; i < kMaxOpenLines && chosen == kMaxOpenLines; ++i)
		{
			if (pLine->streams[i].m_bNoLineOpen)
				chosen = i;
		}
		if (chosen == kMaxOpenLines)
		{
			chosen = 0;
			for (std::size_t i = 1; i < kMaxOpenLines; ++i)
			{
				if (pLine->open[i].order < pLine->open[chosen].order)
					chosen = i;
			}
			pLine->streams[chosen].m_bNoLineOpen = true;
			countLost(1);
		}
		DebugStream& stream = pLine->streams[chosen];
		Line::Open& line = pLine->open[chosen];
		line.bNullTag = pTag == nullptr;
		line.tag.assign(pTag ? pTag : "");
		line.items.clear();
		line.order = ++pLine->opened;
		stream.m_bNoLineOpen = false;
		return stream;
	}
	catch (...)
	{
		// Out of memory: this line goes nowhere.
		countLost(1);
		return dropEverything();
	}
}

void DebugStream::appendText(const char* pText)
{
	if (!pText)
		pText = "(null)";
	appendBytes(pText, std::char_traits<char>::length(pText));
}

void DebugStream::appendBytes(const char* pData, std::size_t size)
{
	if (m_bNoLineOpen || t_bBusy)
		return;
	const BusyMark busy;
	std::string& items = m_pLine->openOf(*this).items;
	try
	{
		items.append(pData, size);
	}
	catch (...)
	{
		// Out of memory: the line is dropped, and what it held given back.
		m_bNoLineOpen = true;
		std::string().swap(items);
		countLost(1);
	}
}

void DebugStream::appendInt(int value)
{
	char buffer[kNumberRoom];
	appendBytes(buffer, numberText(buffer, value));
}

void DebugStream::appendSigned(long long value)
{
	char buffer[kNumberRoom];
	appendBytes(buffer, numberText(buffer, value));
}

void DebugStream::appendUnsigned(unsigned long long value)
{
	char buffer[kNumberRoom];
	appendBytes(buffer, numberText(buffer, value));
}

// Each floating type is converted as itself, so that 0.1f is "0.1", not the
// double nearest it.
void DebugStream::appendFloat(float value)
{
	char buffer[kNumberRoom];
	appendBytes(buffer, numberText(buffer, value));
}

void DebugStream::appendDouble(double value)
{
	char buffer[kNumberRoom];
	appendBytes(buffer, numberText(buffer, value));
}

void DebugStream::appendLongDouble(long double value)
{
	char buffer[kNumberRoom];
	appendBytes(buffer, numberText(buffer, value));
}

void DebugStream::SetSinkHook(SinkHook hook)
{
	// Installing and publishing whether lines are dropped happen as one step,
	// so that two calls at once leave the flag matching the last hook. The
	// locks taken here are the ones a line takes: a signal handler's line
	// that interrupts this call is dropped and counted, as a line started
	// inside the stream, rather than waiting for its own thread. So is a line
	// that the previous hook writes while it is destroyed.
	const BusyMark busy;
	start();
	std::lock_guard<std::mutex> lock(DebugLife::InstallMutex());
	DebugSink& sink = DebugSink::Instance();
	sink.SetHook(std::move(hook));
	s_pDropAll.store(sink.DropsEverything() ? &dropEverything() : nullptr, std::memory_order_release);
}

std::uint64_t DebugStream::LostLines()
{
	// Builds nothing: a signal handler's line that came while this call
	// built the sink would wait for the sink on its own thread. Before the
	// first line, only lines lost on their way to the sink can be counted.
	if (DebugSink* const pSink = DebugLife::Sink())
		return pSink->LostLines();
	return g_LostEarly.load();
}

void DebugStream::finishLine()
{
	if (m_bNoLineOpen || t_bBusy)
		return;
	const BusyMark busy;
	// A second endl without a new acqFlux writes nothing.
	m_bNoLineOpen = true;
	Line& lines = *m_pLine;
	Line::Open& line = lines.openOf(*this);
	try
	{
		DebugSink::Instance().Deliver(line.bNullTag ? nullptr : line.tag.c_str(), line.items, lines.format);
	}
#ifdef __GLIBCXX__
	catch (abi::__forced_unwind&)
	{
		// The thread is being ended (pthread_cancel() while it waits for its
		// output, pthread_exit() in a hook): the unwinding must go on, or the
		// process aborts. The line is lost.
		countLost(1);
		throw;
	}
#endif
	catch (...)
	{
		// Out of memory while formatting: the line is gone, the caller's work is not.
		countLost(1);
	}
	trim(line.items);
	trim(line.tag);
	lines.format.Trim();
}

void DebugStream::freeThreadStream(void* pStream)
{
	const BusyMark busy;
	DebugStream* const pThreadStream = static_cast<DebugStream*>(pStream);
	Line* const pThreadLines = pThreadStream->m_pLine;
	if (t_pStream == pThreadStream)
		t_pStream = nullptr;
	// Lines still open when their thread ends were left unfinished.
	if (const std::uint64_t unfinished = pThreadLines->openCount())
		countLost(unfinished);
	delete pThreadLines;
}

void DebugStream::refreshThreadId()
{
	// In the child after fork(): the one thread there has an id of its own.
	if (t_pStream)
		t_pStream->m_pLine->format.SetThreadId(DebugLineFormat::CurrentThreadId());
}

DebugStream& endl(DebugStream& stream)
{
	stream.finishLine();
	return stream;
}
