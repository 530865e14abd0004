//
// DebugLife.cpp
//

#include "DebugLife.h"

#include <atomic>
#include <type_traits>

namespace
{
	// Constant-initialised and trivially destructible: usable before the
	// library's static constructors have run and after its destructors.
	std::mutex g_StartMutex;
	std::mutex g_InstallMutex;
	std::atomic<DebugSink*> g_pSink(nullptr);
}

static_assert(std::is_trivially_destructible<std::mutex>::value,
	"the stream's locks must survive the library's static destructors");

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
