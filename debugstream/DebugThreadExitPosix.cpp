//
// DebugThreadExitPosix.cpp
//
// DebugThreadExit on POSIX systems: a thread-specific key, made at the first
// line and never deleted, whose destructor frees the thread's lines.
//

#include "DebugThreadExit.h"

#include <pthread.h>

namespace
{
	// Made by Start(), under the stream's setup lock, before any Watch().
	pthread_key_t g_LinesKey;
}

void DebugThreadExit::Start(void (*pFree)(void* pLines))
{
	pthread_key_create(&g_LinesKey, pFree);
}

void DebugThreadExit::Watch(void* pLines)
{
	pthread_setspecific(g_LinesKey, pLines);
}
