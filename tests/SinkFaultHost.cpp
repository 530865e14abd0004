//
// SinkFaultHost.cpp
//
// A host that keeps its workers busy writing diagnostic lines while the
// line output fails, and checks that nothing it posted is lost. Exits with 0
// when every notification was handled and destroyed once.
//
//   SinkFaultHost work                  whatever DEBUGSTREAM says
//   SinkFaultHost throwing-hook         a sink hook that throws at every line
//   SinkFaultHost await-closed-stderr   first waits until standard error is a
//                                       pipe whose reader has gone
//

#include "CountingNotification.h"
#include "ScriptedWorker.h"

#include <C_ContainerNotificationData.h>
#include <C_NotificationCenter.h>
#include <DebugStream.h>

#include <poll.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
	const int kWorkers = 4;
	const int kProducers = 2;
	const int kPerProducer = 2000;

	// A test runner may start us with SIGPIPE ignored or blocked; a host
	// usually has the default, which ends the process, so that is what is checked.
	bool awaitClosedStandardError()
	{
		std::signal(SIGPIPE, SIG_DFL);
		sigset_t pipeSet;
		sigemptyset(&pipeSet);
		sigaddset(&pipeSet, SIGPIPE);
		sigprocmask(SIG_UNBLOCK, &pipeSet, nullptr);
		struct pollfd standardError = {2, 0, 0};
		return ::poll(&standardError, 1, 10000) == 1 && (standardError.revents & POLLERR) != 0;
	}
}

int main(int argc, char** argv)
{
	const char* pMode = argc > 1 ? argv[1] : "work";
	if (std::strcmp(pMode, "throwing-hook") == 0)
		DebugStream::SetSinkHook([](const char*, const std::string&) { throw std::runtime_error("sink down"); });
	else if (std::strcmp(pMode, "await-closed-stderr") == 0 && !awaitClosedStandardError())
		return 4;

	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
	const C_ContainerNotificationData left("box", 1, false, "s1");
	const C_ContainerNotificationData right("box", 1, false, "s2");
	std::deque<ScriptedWorker> workers;
	for (int w = 0; w < kWorkers; ++w)
	{
		// Every notification handled writes a line.
		workers.emplace_back([&left, &right](Poco::Notification*) { return !(left == right); });
		hub.AddQueueWorker(workers.back());
	}

	std::vector<std::thread> producers;
	for (int p = 0; p < kProducers; ++p)
	{
		producers.emplace_back([&hub] {
			for (int i = 0; i < kPerProducer; ++i)
				hub.PostQueueNotification(new CountingNotification(i));
		});
	}
	for (std::thread& producer: producers)
		producer.join();

	const int posted = kProducers * kPerProducer;
	int handled = 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (handled < posted && std::chrono::steady_clock::now() < deadline)
	{
		handled = 0;
		for (const ScriptedWorker& worker: workers)
			handled += worker.Handled();
		std::this_thread::yield();
	}
	hub.End();

	if (handled != posted || CountingNotification::Destroyed() != posted)
	{
		std::fprintf(stdout, "handled %d, destroyed %d, posted %d\n", handled, CountingNotification::Destroyed(), posted);
		return 3;
	}
	return 0;
}
