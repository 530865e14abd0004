//
// C_ContainerNotification.h
//
// Definition of the C_ContainerNotification class.
//

#ifndef C_ContainerNotification_INCLUDED
#define C_ContainerNotification_INCLUDED

#include "CorvNotifExport.h"
#include "CorvNotifRtti.h"
#include "C_ContainerNotificationData.h"

#include <Poco/Notification.h>

class CORVNOTIF_API C_ContainerNotification: public Poco::Notification
	/// An event about a container, carrying a C_ContainerNotificationData.
	///
	/// Create it with new and post it; it is reference counted and destroyed
	/// by its last release. The payload is fixed when it is built.
{
public:
	C_ContainerNotification();
		/// Creates a notification carrying a default record.

	C_ContainerNotification(C_ContainerNotificationData& data);
		/// Creates a notification carrying a copy of data, which is not changed.

	C_ContainerNotification(const C_ContainerNotificationData& data);
		/// Creates a notification carrying a copy of data, for a const record,
		/// a temporary or what another notification's getData() returned.
		/// Defined inline below: it adds no symbol to the library.

	C_ContainerNotificationData getData();
		/// Returns a copy of the record: changing it leaves the notification's
		/// own record as it is.

	C_ContainerNotificationData getData() const;
		/// Returns a copy of the record of a const notification, such as the
		/// one an observer receives. Defined inline below: it adds no symbol
		/// to the library.

	virtual ~C_ContainerNotification();
		/// Destroys the record. Called by the last release.

private:
	C_ContainerNotificationData m_Data;
};


inline C_ContainerNotification::C_ContainerNotification(const C_ContainerNotificationData& data):
	C_ContainerNotification(const_cast<C_ContainerNotificationData&>(data))
{
	// The exported constructor only copies the record, never changes it.
}


inline C_ContainerNotificationData C_ContainerNotification::getData() const
{
	// The exported getter only copies the record, never changes it.
	return const_cast<C_ContainerNotification*>(this)->getData();
}

#endif // C_ContainerNotification_INCLUDED
