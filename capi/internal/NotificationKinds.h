//
// NotificationKinds.h
//
// Definition of the NotificationKinds class. Internal to the C interface.
//

#ifndef NotificationKinds_INCLUDED
#define NotificationKinds_INCLUDED

#include "corvnotif.h"

#include <Poco/Notification.h>

#include <string>

class NotificationKinds
	/// What the C interface knows of each kind of notification, as one table
	/// of one row per kind (NotificationKinds.cpp): its corvnotif_kind value,
	/// how a notification is told to be of it, its stable name, and how an
	/// error text calls it. The C interface and its tests read these facts
	/// here and nowhere else. A kind's own post and get functions, which
	/// differ by payload, are the C interface's (corvnotif.cpp).
	///
	/// The table is constant and never destroyed: safe to read from any
	/// thread, at any time.
{
public:
	struct Row
		/// One kind of notification.
	{
		corvnotif_kind kind;
			/// Its value in the C interface.
		bool (*isOfKind)(const Poco::Notification& notification);
			/// Whether notification is of the kind's class, or of a class of
			/// a C++ host's own derived from it.
		const char* pName;
			/// Its name as corvnotif_get_name() gives it, the same with every
			/// compiler (name() gives the compiler's type name) and for a
			/// derived class too.
		void (*appendToName)(const Poco::Notification& notification, std::string& name);
			/// Appends what follows pName in the name of notification, which
			/// is of the kind; null when nothing follows.
		const char* pWords;
			/// What an error text calls a notification of the kind.
	};

	static const Row* Find(corvnotif_kind kind);
		/// The row of kind; null for CORVNOTIF_KIND_OTHER and for a value that
		/// is no kind.

	static const Row* Of(const Poco::Notification& notification);
		/// The row of the kind that notification is of; null for a
		/// notification of a class of a C++ host's own.

	static const char* Words(corvnotif_kind kind);
		/// What an error text calls a notification of kind; "a notification
		/// of another class" for CORVNOTIF_KIND_OTHER and any other value.

	static const char* NotAKindText();
		/// The error text of a corvnotif_kind argument that is no kind.

	static corvnotif_kind FirstUnused();
		/// The value just above every kind's: one that no kind has, for a
		/// test's "kind that is not one".

	static const Row* begin();
	static const Row* end();
		/// The rows, in the table's order, for a test that walks them.
};

#endif // NotificationKinds_INCLUDED
