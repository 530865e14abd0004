//
// BorrowedNotification.h
//
// Definition of the BorrowedNotification class. Internal to the C interface.
//

#ifndef BorrowedNotification_INCLUDED
#define BorrowedNotification_INCLUDED

#include "corvnotif.h"

#include <C_ContainerNotificationData.h>

#include <Poco/Notification.h>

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
	/// It also keeps the texts that the getters hand out, so they stay valid
	/// while the handle does.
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
		/// Which of the four kinds the notification is, or CORVNOTIF_KIND_OTHER.

	const std::string& Name();
		/// The notification's name, made once: for the four kinds the
		/// kind's own ("C_FileNotification", and for a navigation
		/// notification "C_NavigationNotification##" and its ID), for
		/// another class its name().

	const C_ContainerNotificationData& Container();
		/// The record of a container notification, read once. Kind() must
		/// be CORVNOTIF_KIND_CONTAINER; likewise for the three below.

	const std::string& FileName();

	const std::string& NotifID();

	const std::string& SessionName(corvnotif_session_state& state);
		/// The session's name, read once, and its state.

private:
	Poco::Notification& m_Notification;
	const std::uintptr_t m_Token;
	BorrowedNotification* const m_pOuter; // the loan this one is nested in, on this thread
	corvnotif_kind m_eKind;
	bool m_bNameRead;
	bool m_bPayloadRead;
	std::string m_Name;
	std::string m_Text;                     // the session name, read once
	C_ContainerNotificationData m_Record;
};

#endif // BorrowedNotification_INCLUDED
