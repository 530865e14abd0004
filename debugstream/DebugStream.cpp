//
// DebugStream.cpp
//
// The public stream, and the per-thread stream behind it: created at a
// thread's first line, freed when the thread ends. A line travels one way:
// acqFlux() takes the thread's stream, operator<< appends the items, endl
// hands tag and items to the sink, which sends them to the hook or formats
// and writes them.
//

#include "DebugStream.h"

#include "DebugLineFormat.h"
#include "DebugSink.h"

#include <charconv>
#include <mutex>
#include <new>
#include <utility>

#ifndef _WIN32
#include <pthread.h>
#endif

std::atomic<DebugStream*> DebugStream::s_pDropAll(nullptr);

struct DebugStream::Line
{
	explicit Line(unsigned long threadId):
		bNullTag(true),
		format(threadId)
	{
	}

	bool bNullTag;
	std::string tag; // the current line's tag, when it has one
	std::string items; // the current line's items, unescaped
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
	// The calling thread's stream; a trivially destructible pointer stays
	// usable while the thread's other thread-local objects are destroyed.
	DEBUGSTREAM_TLS thread_local DebugStream* t_pStream = nullptr;

	// Set while this thread runs the stream's own code, the hook and the
	// first line's building of the sink included: a line started then comes
	// from a signal handler or from the hook, and is dropped rather than
	// deadlocking or changing the line under way.
	DEBUGSTREAM_TLS thread_local bool t_bBusy = false;

	// Marks a stretch of the stream's code, so that a signal handler that
	// interrupts it sees the mark. The fences keep the compiler from moving
	// the stores across the work.
	class BusyMark
	{
	public:
		BusyMark()
		{
			t_bBusy = true;
			std::atomic_signal_fence(std::memory_order_seq_cst);
		}
		~BusyMark()
		{
			std::atomic_signal_fence(std::memory_order_seq_cst);
			t_bBusy = false;
		}
		BusyMark(const BusyMark&) = delete;
		BusyMark& operator=(const BusyMark&) = delete;
	};

	std::mutex& hookInstallMutex()
	{
		static std::mutex* const pMutex = new std::mutex;
		return *pMutex;
	}

#ifdef _WIN32
	// Frees the thread's stream when the thread's thread-local objects are
	// destroyed. A line written after that gets a stream that is never freed.
	struct ThreadExit
	{
		void (*pFree)(void*) = nullptr;
		~ThreadExit();
	};
	thread_local bool t_bThreadExitGone = false;
	thread_local ThreadExit t_ThreadExit;

	ThreadExit::~ThreadExit()
	{
		t_bThreadExitGone = true;
		if (pFree && t_pStream)
			pFree(t_pStream);
	}
#else
	// Frees the thread's stream after all its thread-local objects, whose
	// destructors may still write lines; a stream made by such a late line is
	// freed as well, in another round of the key's destructors.
	pthread_key_t g_StreamKey;
#endif

	// Guards the first line's setup; set up once, at the library's load.
	std::mutex g_StartMutex;
	std::atomic<bool> g_bStarted(false);
#ifndef _WIN32
	// In the child, a SetSinkHook() that another thread of the parent was in
	// would leave the install lock taken too.
	void afterForkInChild()
	{
		g_StartMutex.unlock();
		if (g_bStarted.load(std::memory_order_relaxed))
			new (&hookInstallMutex()) std::mutex;
	}
	const int g_StartForkGuard = pthread_atfork([] { g_StartMutex.lock(); }, [] { g_StartMutex.unlock(); }, &afterForkInChild);
#endif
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
	// the child for good; fork() waits for g_StartMutex instead.
	if (g_bStarted.load(std::memory_order_acquire))
		return;
	std::lock_guard<std::mutex> startLock(g_StartMutex);
	if (g_bStarted.load(std::memory_order_relaxed))
		return;
	{
		std::lock_guard<std::mutex> lock(hookInstallMutex());
		if (DebugSink::Instance().DropsEverything())
			s_pDropAll.store(&dropEverything(), std::memory_order_release);
#ifndef _WIN32
		pthread_key_create(&g_StreamKey, &DebugStream::freeThreadStream);
		pthread_atfork(nullptr, nullptr, &DebugStream::refreshThreadId);
#endif
	}
	g_bStarted.store(true, std::memory_order_release);
}

DebugStream& DebugStream::acquire(const char* pTag)
{
	if (t_bBusy)
		return dropEverything();
	const BusyMark busy;
	try
	{
		start();
		if (DebugStream* const pDropAll = s_pDropAll.load(std::memory_order_acquire))
			return *pDropAll;
		DebugStream* pStream = t_pStream;
		if (!pStream)
		{
			Line* const pLine = new Line(DebugLineFormat::CurrentThreadId());
			pStream = new DebugStream;
			pStream->m_pLine = pLine;
			t_pStream = pStream;
#ifdef _WIN32
			if (!t_bThreadExitGone)
				t_ThreadExit.pFree = &DebugStream::freeThreadStream;
#else
			pthread_setspecific(g_StreamKey, pStream);
#endif
		}
		Line& line = *pStream->m_pLine;
		pStream->m_bNoLineOpen = true;
		line.bNullTag = pTag == nullptr;
		line.tag.assign(pTag ? pTag : "");
		line.items.clear();
		pStream->m_bNoLineOpen = false;
		return *pStream;
	}
	catch (...)
	{
		// Out of memory: this line goes nowhere.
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
	try
	{
		m_pLine->items.append(pData, size);
	}
	catch (...)
	{
		m_bNoLineOpen = true;
	}
}

void DebugStream::appendInt(int value)
{
	char buffer[16];
	const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof(buffer), value);
	appendBytes(buffer, static_cast<std::size_t>(end.ptr - buffer));
}

void DebugStream::SetSinkHook(SinkHook hook)
{
	// Installing and publishing whether lines are dropped happen as one step,
	// so that two calls at once leave the flag matching the last hook.
	start();
	std::lock_guard<std::mutex> lock(hookInstallMutex());
	DebugSink& sink = DebugSink::Instance();
	sink.SetHook(std::move(hook));
	s_pDropAll.store(sink.DropsEverything() ? &dropEverything() : nullptr, std::memory_order_release);
}

std::uint64_t DebugStream::LostLines()
{
	return DebugSink::Instance().LostLines();
}

void DebugStream::finishLine()
{
	if (m_bNoLineOpen || t_bBusy)
		return;
	// A second endl without a new acqFlux writes nothing.
	m_bNoLineOpen = true;
	const BusyMark busy;
	Line& line = *m_pLine;
	try
	{
		DebugSink::Instance().Deliver(line.bNullTag ? nullptr : line.tag.c_str(), line.items, line.format);
	}
	catch (...)
	{
		// Out of memory while formatting: the line is gone, the caller's work is not.
	}
}

void DebugStream::freeThreadStream(void* pStream)
{
	DebugStream* const pThreadStream = static_cast<DebugStream*>(pStream);
	if (t_pStream == pThreadStream)
		t_pStream = nullptr;
	delete pThreadStream->m_pLine;
	delete pThreadStream;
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
