//
// DebugLife.cpp
//

#include "DebugLife.h"

#include <atomic>

namespace
{
	// Constant-initialised: usable before the library's static constructors
	// have run. Where other threads live on at exit, they are trivially
	// destructible too (see DebugLifePosix.cpp).
	std::mutex g_StartMutex;
	std::mutex g_InstallMutex;
	std::atomic<DebugSink*> g_pSink(nullptr);
}

std::mutex& DebugLife::StartMutex()
{
	return g_StartMutex;
}

std::mutex& DebugLife::InstallMutex()
{
	return g_InstallMutex;
}

void DebugLife::SinkBuilt(DebugSink& sink)
{
	g_pSink.store(&sink, std::memory_order_release);
}

DebugSink* DebugLife::Sink()
{
	return g_pSink.load(std::memory_order_acquire);
}
