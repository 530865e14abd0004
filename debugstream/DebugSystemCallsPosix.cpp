//
// DebugSystemCallsPosix.cpp
//

#include "DebugSystemCalls.h"

#include <atomic>
#include <chrono>

#include <sys/socket.h>
#include <unistd.h>

namespace
{
	const DebugSystemCalls kRealCalls = {&::write, &::send, &::fstat, &::poll, &std::chrono::steady_clock::now};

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
