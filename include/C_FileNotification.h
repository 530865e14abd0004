//
// C_FileNotification.h
//
// Definition of the C_FileNotification class.
//

#ifndef C_FileNotification_INCLUDED
#define C_FileNotification_INCLUDED

#include "CorvNotifExport.h"
#include "CorvNotifRtti.h"

#include <Poco/Notification.h>

#include <string>

class CORVNOTIF_API C_FileNotification: public Poco::Notification
	/// An event about a file, carrying the file's name as raw bytes.
	///
	/// Create it with new and post it; it is reference counted and destroyed
	/// by its last release. The payload is fixed when it is built.
{
public:
	C_FileNotification(const std::string& fileName);
		/// Creates a notification carrying a copy of fileName.

	const std::string& GetFileName();
		/// Returns the file name, which stays owned by the notification.

	const std::string& GetFileName() const;
		/// Returns the file name of a const notification, such as the one an
		/// observer receives. Defined inline below: it adds no symbol to the
		/// library.

	virtual ~C_FileNotification();
		/// Called by the last release.

private:
	std::string m_FileName;
};


inline const std::string& C_FileNotification::GetFileName() const
{
	// The exported getter only reads the name, never changes it.
	return const_cast<C_FileNotification*>(this)->GetFileName();
}

#endif // C_FileNotification_INCLUDED
