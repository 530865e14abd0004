//
// C_ContainerNotificationData.h
//
// Definition of the C_ContainerNotificationData class, the record that a
// container notification carries.
//

#ifndef C_ContainerNotificationData_INCLUDED
#define C_ContainerNotificationData_INCLUDED

#include "CorvNotifExport.h"

#include <string>

class CORVNOTIF_API C_ContainerNotificationData
	/// A container event's record: the container's name and numeric type,
	/// whether the event is global or belongs to one session, and the
	/// session's name.
	///
	/// A plain value: copy it and assign it whole; it has no setters. Names are
	/// raw bytes, compared byte for byte. operator== lets a global record match
	/// whatever the sessions, and writes one diagnostic line per comparison.
	/// A record is not synchronised: share one between threads only to read it.
{
public:
	C_ContainerNotificationData();
		/// Creates a record with an empty name, type 0, not global, and an
		/// empty session name.

	C_ContainerNotificationData(const std::string& name, int type, bool global, const std::string& sessionName);
		/// Creates a record holding copies of the given values.

	C_ContainerNotificationData(const C_ContainerNotificationData& other);
		/// Copies all four fields of other.

	C_ContainerNotificationData& operator = (const C_ContainerNotificationData& other);
		/// Copies all four fields of other and returns this record.

	~C_ContainerNotificationData();
		/// Destroys the record. Not virtual: do not derive from it.

	bool operator == (const C_ContainerNotificationData& other) const;
		/// Tells whether other matches this record. The names and the types
		/// must be equal; when this record is not global the session names must
		/// be equal as well. other's global flag plays no part, so the
		/// comparison is not symmetric. Writes one diagnostic line, showing
		/// both records, before comparing.
		/// Safe to call from any thread.

	const std::string& GetName() const;
		/// Returns the container's name.

	// The const on these two by-value results means nothing to the compiler,
	// but it is part of the declarations hosts are built against, so it stays.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
#endif
	const int GetType() const;
		/// Returns the container's type.

	const bool IsGlobal() const;
		/// Returns true when the event is global rather than a session's.
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

	const std::string& GetSessionName() const;
		/// Returns the session's name.

private:
	std::string m_Name;
	int m_iType;
	bool m_bGlobal;
	std::string m_SessionName;
};

#endif // C_ContainerNotificationData_INCLUDED
