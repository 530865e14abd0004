//
// C_QuitNotification.h
//
// Definition of the C_QuitNotification class. Internal to the library.
//

#ifndef C_QuitNotification_INCLUDED
#define C_QuitNotification_INCLUDED

#include <Poco/Notification.h>

class C_QuitNotification: public Poco::Notification
	/// Tells the worker that takes it to stop. It carries its meaning by its
	/// type alone; only the hub makes instances.
{
public:
	C_QuitNotification();

	static bool IsQuit(const Poco::Notification& notification);
		/// True for a quit made by this library only: a host's own class
		/// that happens to bear the same name is an ordinary notification.

protected:
	~C_QuitNotification();
};

#endif // C_QuitNotification_INCLUDED
