//
// Watchdog.cpp
//

#include "Watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

Watchdog::Watchdog(std::string what, std::chrono::milliseconds bound):
	m_What(std::move(what)),
	m_Bound(bound),
	m_bEnded(false),
	m_Thread(&Watchdog::watch, this)
{
}

Watchdog::~Watchdog()
{
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_bEnded = true;
		m_Ended.notify_all();
	}
	m_Thread.join();
}

void Watchdog::watch()
{
	std::unique_lock<std::mutex> lock(m_Mutex);
	if (m_Ended.wait_for(lock, m_Bound, [this] { return m_bEnded; }))
		return;
	// Said on both streams: a test may have pointed either one into a file
	// or a pipe of its own while it waits.
	for (std::FILE* pStream: {stdout, stderr})
		std::fprintf(pStream, "\ntimed out after %lld ms waiting for %s\n",
			static_cast<long long>(m_Bound.count()), m_What.c_str());
	// What was written to standard output so far (the test that ran) goes
	// out too; no exit handlers run: the hub's destruction would wait for
	// what hangs.
	std::fflush(nullptr);
	std::_Exit(1);
}
