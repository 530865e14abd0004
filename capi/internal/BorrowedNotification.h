//
// BorrowedNotification.h
//
// Definition of the BorrowedNotification class. Internal to the C interface.
//

#ifndef BorrowedNotification_INCLUDED
#define BorrowedNotification_INCLUDED

#include "NotificationKinds.h"
#include "corvnotif.h"

#include <Poco/Notification.h>

#include <any>
#include <cstdint>
#include <string>

class BorrowedNotification
	/// A notification lent to a C callback, for the length of the call.
	///
	/// Built on the stack around the call, it registers itself with the
	/// calling thread and hands out a handle that is an even number never
	/// used before, not an address. Find() gives the object back only while it
	/// lives and only on its own thread, so a handle kept after its call, or
	/// passed to another thread, is recognised as such and never dereferenced.
	/// It also keeps what the getters read and hand out, so that their texts
	/// stay valid while the handle does.
{
public:
	explicit BorrowedNotification(Poco::Notification& notification);
		/// Lends notification, which the caller holds (and keeps holding)
		/// a reference to, on the calling thread.

	~BorrowedNotification();
		/// Ends the loan: the handle is no longer found.

	BorrowedNotification(const BorrowedNotification&) = delete;
	BorrowedNotification& operator = (const BorrowedNotification&) = delete;

	const corvnotif_notification* Handle() const;
		/// The handle to pass to the callback.

	static BorrowedNotification* Find(const corvnotif_notification* pHandle);
		/// The lent notification of pHandle, if it is lent on the calling
		/// thread right now; null otherwise.

	corvnotif_kind Kind() const;
		/// The notification's kind (NotificationKinds), or CORVNOTIF_KIND_OTHER.

	const std::string& Name();
		/// The notification's name, made once: for a kind, the kind's own
		/// ("C_FileNotification", and for a navigation notification
		/// "C_NavigationNotification##" and its ID), for another class its
		/// name().

	template <class N>
	const N& As() const;
		/// The notification as its kind's class N: Kind() must be N's kind.

	template <class Payload, class N>
	const Payload& ReadOnce(Payload (*read)(const N& notification));
		/// What read gives of the notification as its kind's class N, read on
		/// the first call and kept for the loan's life, so that the texts
		/// handed out of it stay valid while the handle does. Kind() must be
		/// N's kind, and every call on one loan reads the same Payload.

private:
	Poco::Notification& m_Notification;
	const std::uintptr_t m_Token;
	BorrowedNotification* const m_pOuter; // the loan this one is nested in, on this thread
	const NotificationKinds::Row* const m_pKind; // null: a class of a host's own
	bool m_bNameRead;
	std::string m_Name;
	std::any m_Payload; // empty until ReadOnce() reads it
};


template <class N>
const N& BorrowedNotification::As() const
{
	// Not a static_cast: a host's class of two kinds may have been posted
	// as the other kind's base, which is another part of the object.
	return dynamic_cast<const N&>(m_Notification);
}


template <class Payload, class N>
const Payload& BorrowedNotification::ReadOnce(Payload (*read)(const N& notification))
{
	if (!m_Payload.has_value())
		m_Payload = read(As<N>());
	return *std::any_cast<Payload>(&m_Payload);
}

#endif // BorrowedNotification_INCLUDED
