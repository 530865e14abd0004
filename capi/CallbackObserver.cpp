//
// CallbackObserver.cpp
//

#include "CallbackObserver.h"

#include "BorrowedNotification.h"
#include "CallbackScope.h"
#include "HubLink.h"

CallbackObserver::CallbackObserver(corvnotif_kind kind, corvnotif_observer_fn callback, void* pUser):
	m_eKind(kind),
	m_Callback(callback),
	m_pUser(pUser)
{
}

CallbackObserver::Observer CallbackObserver::AsObserver()
{
	return Observer(*this, &CallbackObserver::Handle);
}

void CallbackObserver::Handle(const Poco::AutoPtr<Poco::Notification>& pNotification)
{
	// From the exit on, the callback may reach what the host has destroyed.
	if (HubLink::Gone())
		return;
	// The hub hands the notification over as const; a reference of our own
	// lends it as the getters need it.
	Poco::AutoPtr<Poco::Notification> pHeld(pNotification);
	const BorrowedNotification loan(*pHeld);
	if (loan.Kind() != m_eKind)
		return;
	const CallbackScope scope;
	m_Callback(m_pUser, loan.Handle());
}
