//
// DebugSystemCallsWindows.cpp
//

#include "DebugSystemCalls.h"

#include <atomic>

#include <io.h>

namespace
{
	const DebugSystemCalls kRealCalls = {&::_get_osfhandle, &::GetFileType, &::WriteFile, &::Sleep, &::GetTickCount64};

	std::atomic<const DebugSystemCalls*> g_pCalls(&kRealCalls);
}

const DebugSystemCalls& debugSystemCalls()
{
	return *g_pCalls.load(std::memory_order_relaxed);
}

void setDebugSystemCallsForTest(const DebugSystemCalls* pCalls)
{
	g_pCalls.store(pCalls ? pCalls : &kRealCalls, std::memory_order_relaxed);
}
