//
// C_WorkerThreadInterface.cpp
//
// The worker's constructors and default hooks. Its loop, run(), lives in
// C_NotificationCenter.cpp beside the queue and the quit notification it serves,
// with the lines it writes, whose texts are fixed.
//

#include "C_WorkerThreadInterface.h"

C_WorkerThreadInterface::C_WorkerThreadInterface()
{
}

C_WorkerThreadInterface::C_WorkerThreadInterface(const C_WorkerThreadInterface&):
	Poco::Runnable()
{
}

C_WorkerThreadInterface& C_WorkerThreadInterface::operator=(const C_WorkerThreadInterface&)
{
	return *this;
}

C_WorkerThreadInterface::~C_WorkerThreadInterface()
{
}

bool C_WorkerThreadInterface::PreRun()
{
	return true;
}

void C_WorkerThreadInterface::PostRun()
{
}
