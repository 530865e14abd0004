//
// ExitHost.cpp
//
// A host that leaves the library while its workers still run or while lines
// are still being written, to show that the process exits cleanly. The mode
// is the first argument; the process exits with 0 when all went well.
//
//   blocked-workers  three workers wait on an empty queue; main returns without End()
//   busy-worker      a worker is inside a slow handler with five notifications
//                    pending; main returns without End()
//   exit-lines       a thread keeps writing lines while the process exits
//
// In every mode a static destructor writes a line and compares container
// records after the hub is gone.
//

#include "CountingNotification.h"
#include "ScriptedWorker.h"

#include <C_ContainerNotificationData.h>
#include <C_NotificationCenter.h>
#include <DebugStream.h>

#include <Poco/Event.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace
{
	// Statics built before the hub are destroyed after it: the workers
	// outlive the hub as the library asks, and the checks see the end.
	ScriptedWorker g_Workers[3];

	ScriptedWorker g_SlowWorker([](Poco::Notification*) {
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		return true;
	});

	int g_iExpectedDestroyed = -1;

	struct ExitCheck
	{
		~ExitCheck()
		{
			DebugStream::acqFlux("ExitHost") << "written after the hub is gone" << endl;
			const C_ContainerNotificationData global("box", 1, true, "s1");
			const C_ContainerNotificationData local("box", 1, false, "s2");
			if (!(global == local) || local == global)
				std::_Exit(4);
			if (g_iExpectedDestroyed >= 0 && CountingNotification::Destroyed() != g_iExpectedDestroyed)
			{
				std::fprintf(stderr, "destroyed %d notifications, expected %d\n",
					CountingNotification::Destroyed(), g_iExpectedDestroyed);
				std::_Exit(3);
			}
		}
	} g_ExitCheck;
}

int main(int argc, char** argv)
{
	const char* pMode = argc > 1 ? argv[1] : "";
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();

	if (std::strcmp(pMode, "blocked-workers") == 0)
	{
		for (ScriptedWorker& worker: g_Workers)
			hub.AddQueueWorker(worker);
		return 0;
	}
	if (std::strcmp(pMode, "busy-worker") == 0)
	{
		hub.AddQueueWorker(g_SlowWorker);
		for (int i = 0; i < 6; ++i)
			hub.PostQueueNotification(new CountingNotification(i));
		if (!g_SlowWorker.WaitForHandlerCalls(1))
			return 2;
#ifndef _WIN32
		// On Windows the system ends the busy worker's thread before the
		// hub goes, so the notification it holds is never released.
		g_iExpectedDestroyed = 6;
#endif
		return 0;
	}
	if (std::strcmp(pMode, "exit-lines") == 0)
	{
		Poco::Event writing;
		std::thread([&writing] {
			for (int i = 0;; ++i)
			{
				DebugStream::acqFlux("ExitHost") << "still writing " << i << endl;
				if (i == 100)
					writing.set();
			}
		})
			.detach();
		return writing.tryWait(10000) ? 0 : 2;
	}
	std::fprintf(stderr, "usage: ExitHost blocked-workers|busy-worker|exit-lines\n");
	return 2;
}
