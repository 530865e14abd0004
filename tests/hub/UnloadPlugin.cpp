//
// UnloadPlugin.cpp
//
// A plugin that uses the hub, loaded and unloaded by UnloadHost. Its one
// entry point runs the hub the way a plugin would and returns 0 when all
// went as expected.
//

#include "Watchdog.h"

#include <C_FileNotification.h>
#include <C_NotificationCenter.h>
#include <C_WorkerThreadInterface.h>

#include <Poco/Event.h>
#include <Poco/NObserver.h>

#ifdef _WIN32
#define UNLOAD_PLUGIN_API extern "C" __declspec(dllexport)
#else
#define UNLOAD_PLUGIN_API extern "C" __attribute__((visibility("default")))
#endif

namespace
{
	class FileWorker: public C_WorkerThreadInterface
	{
	public:
		bool ProcessNotification(Poco::Notification* pNotification) override
		{
			if (dynamic_cast<C_FileNotification*>(pNotification))
				m_Handled.set();
			return true;
		}

		Poco::Event m_Handled;
	};

	class FileObserver
	{
	public:
		void OnFile(const Poco::AutoPtr<C_FileNotification>&)
		{
			++m_iSeen;
		}

		int m_iSeen = 0;
	};
}

// With bEnd, runs a worker of the plugin's own, has it handle one
// notification and ends the hub, as a plugin must before it is unloaded.
// Without, it only posts to the queue and uses the observer hub, which leaves
// no object of the plugin in the hub, and does not end it.
UNLOAD_PLUGIN_API int UsePlugin(int bEnd)
{
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();

	FileObserver observer;
	const Poco::NObserver<FileObserver, C_FileNotification> observe(observer, &FileObserver::OnFile);
	hub.GetNotificationCenter().addObserver(observe);
	hub.GetNotificationCenter().postNotification(new C_FileNotification("seen"));
	hub.GetNotificationCenter().removeObserver(observe);
	if (observer.m_iSeen != 1)
		return 1;

	if (!bEnd)
	{
		hub.PostQueueNotification(new C_FileNotification("left for the unload"));
		return 0;
	}

	FileWorker worker;
	hub.AddQueueWorker(worker);
	hub.PostQueueNotification(new C_FileNotification("handled"));
	const bool bHandled = worker.m_Handled.tryWait(kShortWait.count());
	hub.End();
	return bHandled ? 0 : 2;
}
