//
// HubLines.h
//
// The diagnostic lines of the hub and the worker loop, as a host reads them.
//

#ifndef HubLines_INCLUDED
#define HubLines_INCLUDED

#include <string>

namespace HubLines
{
	// Each doubled backslash stands for one, so the tag reads .\src\C_NotificationCenter.cpp.
	const std::string kTag = ".\\src\\C_NotificationCenter.cpp";

	// A prefix only: the worker count follows the equals sign.
	const std::string kEndStart = "C_NotificationCenter::End START: m_iNbWorkerThread=";
	const std::string kEndWait = "C_NotificationCenter::End stop all worker threads and wait";
	// Also a prefix, completed by the number of notifications, as in "m_Queue size:3".
	const std::string kEndSize = "C_NotificationCenter::End m_Queue size:";
	const std::string kEndDone = "C_NotificationCenter::End END";

	const std::string kPreRunFailed = "C_WorkerThreadInterface::run Workerthread PreRun Failed";
	const std::string kNullWakeUp = "C_WorkerThreadInterface::run Worker thread received NULL notification";
	// Matched as exact text, spelling included. These strings repeat those of DispatchLines, so a
	// change to one set is needed in the other.
	const std::string kQuit = "C_WorkerThreadInterface::run C_QuitNotification recieved and take in care by worker thread";
	const std::string kForceStop = "C_WorkerThreadInterface::run on Worker thread implemetation, force stop worker thread";
}

#endif // HubLines_INCLUDED
