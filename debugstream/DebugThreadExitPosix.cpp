//
// DebugThreadExitPosix.cpp
//
// DebugThreadExit on POSIX systems: a thread-specific key.
//

#include "DebugThreadExit.h"

#include <pthread.h>

namespace
{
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
