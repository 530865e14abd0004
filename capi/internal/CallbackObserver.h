//
// CallbackObserver.h
//
// Definition of the CallbackObserver class. Internal to the C interface.
//

#ifndef CallbackObserver_INCLUDED
#define CallbackObserver_INCLUDED

#include "corvnotif.h"

#include <Poco/AutoPtr.h>
#include <Poco/NObserver.h>
#include <Poco/Notification.h>

class CallbackObserver
	/// A C host's observer on the observer hub: calls its callback for the
	/// notifications of one kind, lending each for the call.
{
public:
	typedef Poco::NObserver<CallbackObserver, Poco::Notification> Observer;

	CallbackObserver(corvnotif_kind kind, corvnotif_observer_fn callback, void* pUser);
		/// Keeps the kind, the callback and the host's pointer. Registers nothing.

	CallbackObserver(const CallbackObserver&) = delete;
	CallbackObserver& operator = (const CallbackObserver&) = delete;

	Observer AsObserver();
		/// The observer to register with, and remove from, the observer hub.

	void Handle(const Poco::AutoPtr<Poco::Notification>& pNotification);
		/// Calls the callback when pNotification is of this observer's kind.
		/// On the posting thread. The callback may remove this observer,
		/// which deletes it: nothing of it is touched after the call.

private:
	const corvnotif_kind m_eKind;
	const corvnotif_observer_fn m_Callback;
	void* const m_pUser;
};

#endif // CallbackObserver_INCLUDED
