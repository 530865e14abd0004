//
// DebugThreadExitWindows.cpp
//
// DebugThreadExit on Windows: a fiber-local slot, whose callback the system
// runs with the slot's value as a thread ends, and a key of the pthread
// library, whose destructor frees the lines of a thread made by it as the
// thread's start function returns.
//
// Not a thread-local object with a destructor, and nothing kept in a
// thread_local variable. MinGW keeps those in blocks of the pthread library,
// which a thread made by it frees as its start function returns, before the
// system ends the thread: an object's destructor, run afterwards, read a
// block already freed, and a thread_local read afterwards is a new one, zero.
//
// On such a thread the key's destructor runs among the pthread library's
// own, in rounds: a block that the freeing of the lines reads after the
// library gave it back is made again, and given back again in the next
// round, and the lines of a line written in a later destructor are handed
// to the key again and freed in the next round as well. The slot, and the
// system's thread-local index that says which lines the thread handed to
// it, stay until the system ends the thread; the slot's callback runs then,
// outside the loader lock and before the DLLs hear of the thread's end, for
// the lines that the key did not free: those of every other thread
// (CreateThread, _beginthreadex), which the pthread library only sees at
// its thread detach, after the callback. A line written after the callback
// (by a thread-local object's destructor in another DLL) gets lines that
// are never freed.
//

#include "DebugThreadExit.h"

#include <atomic>

#include <pthread.h>
#include <windows.h>

namespace
{
	// Set by Start(), under the stream's setup lock, before any Watch(); they
	// stay until the DLL is unloaded.
	void (*g_pFree)(void*) = nullptr;
	DWORD g_LinesSlot = FLS_OUT_OF_INDEXES;
	DWORD g_WatchedIndex = TLS_OUT_OF_INDEXES;
	pthread_key_t g_LinesKey;
	bool g_bLinesKey = false;

	// The value of g_WatchedIndex on a thread whose lines the callback freed.
	char g_Freed;

	// Set by the unload, before it deletes the key and frees the slot; read
	// by threads that end meanwhile.
	std::atomic<bool> g_bUnloading(false);

	// Runs on the ending thread, or on the thread that deletes a fiber that
	// holds lines, or at the unload on the unloading thread for every thread.
	// A fiber deleted by another thread than the one whose lines it holds
	// leaves them be: that thread may still be writing.
	void WINAPI freeLines(void* pLines)
	{
		const bool bUnloading = g_bUnloading.load(std::memory_order_acquire);
		const bool bOwn = ::TlsGetValue(g_WatchedIndex) == pLines;
		if (!bOwn && !bUnloading)
			return;
		if (bOwn)
		{
			::TlsSetValue(g_WatchedIndex, &g_Freed);
			// The pthread library runs the key's destructor later, at its
			// thread detach: it finds nothing then.
			if (g_bLinesKey && !bUnloading)
				pthread_setspecific(g_LinesKey, nullptr);
		}
		g_pFree(pLines);
	}

	// The key's destructor, on a thread of the pthread library as its start
	// function returns (and on any other thread at the library's thread
	// detach, where the slot's callback has left it nothing). The lines
	// leave the slot and the index, so that a line written later hands its
	// new lines to both again. At an unload the slot's callback frees them,
	// and so does it for lines that the slot of another fiber than the one
	// the thread ends on holds: they stay with that slot.
	void freeLinesOfKey(void* pLines)
	{
		if (!pLines || g_bUnloading.load(std::memory_order_acquire))
			return;
		if (::FlsGetValue(g_LinesSlot) != pLines)
			return;
		::FlsSetValue(g_LinesSlot, nullptr);
		::TlsSetValue(g_WatchedIndex, nullptr);
		g_pFree(pLines);
	}

	// At a real unload (FreeLibrary while the process lives on) the key and
	// the slot go with the DLL, whose functions they point to: the key goes
	// first, then freeing the slot runs the callback for every thread whose
	// lines it holds, on the unloading thread, and no host thread may be
	// inside the library then. At the process's exit they stay: the system
	// has ended the other threads, maybe inside the heap, and takes
	// everything back itself.
	class LinesSlotRelease
	{
	public:
		LinesSlotRelease() = default;
		~LinesSlotRelease();
		LinesSlotRelease(const LinesSlotRelease&) = delete;
		LinesSlotRelease& operator=(const LinesSlotRelease&) = delete;
	};

	LinesSlotRelease::~LinesSlotRelease()
	{
		if (g_LinesSlot == FLS_OUT_OF_INDEXES)
			return;
		typedef BOOLEAN(WINAPI * ShutdownInProgress)();
		const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
		const auto pShutdownInProgress = reinterpret_cast<ShutdownInProgress>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
		if (pShutdownInProgress && !pShutdownInProgress())
		{
			g_bUnloading.store(true, std::memory_order_release);
			if (g_bLinesKey)
				pthread_key_delete(g_LinesKey);
			::FlsFree(g_LinesSlot);
			::TlsFree(g_WatchedIndex);
		}
	}

	// Built at load, so destroyed at the unload, after every static object
	// that a line may have built.
	const LinesSlotRelease g_LinesSlotRelease;
}

void DebugThreadExit::Start(void (*pFree)(void* pLines))
{
	g_pFree = pFree;
	g_WatchedIndex = ::TlsAlloc();
	if (g_WatchedIndex != TLS_OUT_OF_INDEXES)
		g_LinesSlot = ::FlsAlloc(&freeLines);
	// Without the key the slot's callback frees every thread's lines.
	if (g_LinesSlot != FLS_OUT_OF_INDEXES)
		g_bLinesKey = pthread_key_create(&g_LinesKey, &freeLinesOfKey) == 0;
}

void DebugThreadExit::Watch(void* pLines)
{
	// Without a slot (the process has used every one), and once the
	// callback has run, the lines are never freed.
	if (g_LinesSlot == FLS_OUT_OF_INDEXES)
		return;
	void* const pWatched = ::TlsGetValue(g_WatchedIndex);
	if (pWatched == &g_Freed)
		return;
	// Lines that this thread handed to the slot, and that it no longer
	// knows: its thread_local pointer to them went with the pthread
	// library's blocks, and a late line made new ones. Nothing else reaches
	// them.
	if (pWatched && pWatched != pLines && ::FlsGetValue(g_LinesSlot) == pWatched)
	{
		if (g_bLinesKey)
			pthread_setspecific(g_LinesKey, nullptr);
		g_pFree(pWatched);
	}
	if (::FlsSetValue(g_LinesSlot, pLines))
	{
		::TlsSetValue(g_WatchedIndex, pLines);
		if (g_bLinesKey)
			pthread_setspecific(g_LinesKey, pLines);
	}
}
