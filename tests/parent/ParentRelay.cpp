/*
 * Sends a file name through the hub to a worker on the caller's stack and returns the name that
 * worker copied out of the notification.
 */
#include "ParentRelay.h"

#include <C_FileNotification.h>
#include <C_WorkerThreadInterface.h>
#include <Poco/Event.h>

namespace
{
	struct RelayWorker: C_WorkerThreadInterface
	{
		Poco::Event received;
		std::string fileName;

		bool ProcessNotification(Poco::Notification* pNotification) override
		{
			if (auto* pFile = dynamic_cast<C_FileNotification*>(pNotification))
				fileName = pFile->GetFileName();
			received.set();
			return true;
		}
	};
}

std::string relayThroughCorvNotif(const std::string& fileName)
{
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
	RelayWorker worker;
	hub.AddQueueWorker(worker);
	hub.PostQueueNotification(new C_FileNotification(fileName));
	const bool arrived = worker.received.tryWait(10000);
	// Called after a timeout too, so that the worker is stopped before it goes out of scope.
	hub.End();
	return arrived ? worker.fileName : std::string();
}
