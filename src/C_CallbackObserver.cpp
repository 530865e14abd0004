//
// C_CallbackObserver.cpp
//

#include "C_CallbackObserver.h"

#include "C_BorrowedNotification.h"
#include "C_CallbackScope.h"
#include "C_HubLink.h"

C_CallbackObserver::C_CallbackObserver(corvnotif_kind kind, corvnotif_observer_fn callback, void* pUser):
	m_eKind(kind),
	m_Callback(callback),
	m_pUser(pUser)
{
}

C_CallbackObserver::Observer C_CallbackObserver::AsObserver()
{
	return Observer(*this, &C_CallbackObserver::Handle);
}

void C_CallbackObserver::Handle(const Poco::AutoPtr<Poco::Notification>& pNotification)
{
	// From the exit on, the callback may reach what the host has destroyed.
	if (C_HubLink::Gone())
		return;
	// The hub hands the notification over as const; a reference of our own
	// lends it as the getters need it.
	Poco::AutoPtr<Poco::Notification> pHeld(pNotification);
	const C_BorrowedNotification loan(*pHeld);
	if (loan.Kind() != m_eKind)
		return;
	const C_CallbackScope scope;
	m_Callback(m_pUser, loan.Handle());
}
