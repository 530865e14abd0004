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
	// Sequentially consistent: the count of lines lost before it is handed
	// over by a store of one side and a load of the other (DebugStream.cpp).
	g_pSink.store(&sink);
}

DebugSink* DebugLife::Sink()
{
	return g_pSink.load();
}
