//
// DebugThreadExitWindows.cpp
//
// DebugThreadExit on Windows: a thread-local object.
//

#include "DebugThreadExit.h"

namespace
{
	// Set by Start(), before any thread watches its lines.
	void (*g_pFree)(void*) = nullptr;

	struct ThreadExit
	{
		void* pLines = nullptr;
		~ThreadExit();
	};

	// Set once the thread's ThreadExit is destroyed: a later line's lines
	// are never freed rather than watched by a destroyed object.
	thread_local bool t_bThreadExitGone = false;
	thread_local ThreadExit t_ThreadExit;

	ThreadExit::~ThreadExit()
	{
		t_bThreadExitGone = true;
		if (pLines)
			g_pFree(pLines);
	}
}

void DebugThreadExit::Start(void (*pFree)(void* pLines))
{
	g_pFree = pFree;
}

void DebugThreadExit::Watch(void* pLines)
{
	if (!t_bThreadExitGone)
		t_ThreadExit.pLines = pLines;
}
