//
// DispatchLines.h
//
// The diagnostic lines of the dispatch core, as a host reads them: those of
// the hub's End() and those of the worker loop.
//

#ifndef DispatchLines_INCLUDED
#define DispatchLines_INCLUDED

#include <string>

namespace DispatchLines
{
	const std::string kTag = ".\\src\\C_NotificationCenter.cpp";

	const std::string kEndStart = "C_NotificationCenter::End START: m_iNbWorkerThread=";
	const std::string kEndWait = "C_NotificationCenter::End stop all worker threads and wait";
	const std::string kEndSize = "C_NotificationCenter::End m_Queue size:";
	const std::string kEndDone = "C_NotificationCenter::End END";

	const std::string kPreRunFailed = "C_WorkerThreadInterface::run Workerthread PreRun Failed";
	const std::string kNullWakeUp = "C_WorkerThreadInterface::run Worker thread received NULL notification";
	const std::string kQuit = "C_WorkerThreadInterface::run C_QuitNotification recieved and take in care by worker thread";
	const std::string kForceStop = "C_WorkerThreadInterface::run on Worker thread implemetation, force stop worker thread";
}

#endif // DispatchLines_INCLUDED
