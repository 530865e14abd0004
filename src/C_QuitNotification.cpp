//
// C_QuitNotification.cpp
//

#include "C_QuitNotification.h"

#include "C_HubState.h"

#include <typeinfo>

C_QuitNotification::C_QuitNotification()
{
	C_HubState::Get().QuitMade();
}

C_QuitNotification::~C_QuitNotification()
{
	// Whoever took it from the queue, a worker or another thread, it is gone:
	// End() makes another if a worker still needs one.
	C_HubState::Get().QuitDestroyed();
}

bool C_QuitNotification::IsQuit(const Poco::Notification& notification)
{
	// The type_info object of this library, not its name: a host class of
	// the same name has a type_info of its own, which compares equal by name.
	return &typeid(notification) == &typeid(C_QuitNotification);
}
