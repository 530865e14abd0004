//
// C_NavigationNotification.h
//
// Definition of the C_NavigationNotification class.
//

#ifndef C_NavigationNotification_INCLUDED
#define C_NavigationNotification_INCLUDED

#include "CorvNotifExport.h"
#include "CorvNotifRtti.h"

#include <Poco/Notification.h>

#include <string>

class CORVNOTIF_API C_NavigationNotification: public Poco::Notification
	/// A navigation event, carrying a notification ID that is also part of
	/// its name.
	///
	/// Create it with new and post it; it is reference counted and destroyed
	/// by its last release. The payload is fixed when it is built.
{
public:
	C_NavigationNotification(const std::string& notifID);
		/// Creates a notification carrying a copy of notifID.

	const std::string& getNotifID() const;
		/// Returns the ID, which stays owned by the notification.

	std::string name() const override;
		/// Returns the type name that Poco::Notification::name() gives for
		/// this object, then "##", then the ID.

	virtual ~C_NavigationNotification();
		/// Called by the last release.

private:
	std::string m_NotifID;
};

#endif // C_NavigationNotification_INCLUDED
