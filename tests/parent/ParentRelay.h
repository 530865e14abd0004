// The parent project's library: it hands a file name to a CorvNotif worker
// and gives back what the worker received.

#ifndef ParentRelay_INCLUDED
#define ParentRelay_INCLUDED

#include <C_NotificationCenter.h>

#include <string>

std::string relayThroughCorvNotif(const std::string& fileName);
	/// Posts fileName as a C_FileNotification to a worker of its own, waits
	/// (at most 10 s) until the worker has it, ends the hub and returns the
	/// name the worker read, or an empty string if none arrived in time.

#endif // ParentRelay_INCLUDED
