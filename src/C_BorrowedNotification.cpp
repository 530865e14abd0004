//
// C_BorrowedNotification.cpp
//

#include "C_BorrowedNotification.h"

#include <C_ContainerNotification.h>
#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_SessionNotification.h>

#include <atomic>

namespace
{
	// The innermost loan of this thread: an observer that posts to the
	// observer hub lends a second notification while the first is lent.
	thread_local C_BorrowedNotification* t_pInnermost = nullptr;

	// Tokens are even and never reused while the process runs (a 32-bit
	// counter wraps after two billion loans); 0 is never one. Observer
	// handles are odd (C_HubLink), so that neither is taken for the other.
	std::atomic<std::uintptr_t> s_NextToken{2};

	std::uintptr_t newToken()
	{
		std::uintptr_t token = s_NextToken.fetch_add(2, std::memory_order_relaxed);
		if (token == 0)
			token = s_NextToken.fetch_add(2, std::memory_order_relaxed);
		return token;
	}

	corvnotif_kind kindOf(Poco::Notification& notification)
	{
		if (dynamic_cast<C_FileNotification*>(&notification))
			return CORVNOTIF_KIND_FILE;
		if (dynamic_cast<C_ContainerNotification*>(&notification))
			return CORVNOTIF_KIND_CONTAINER;
		if (dynamic_cast<C_NavigationNotification*>(&notification))
			return CORVNOTIF_KIND_NAVIGATION;
		if (dynamic_cast<C_SessionNotification*>(&notification))
			return CORVNOTIF_KIND_SESSION;
		return CORVNOTIF_KIND_OTHER;
	}
}

C_BorrowedNotification::C_BorrowedNotification(Poco::Notification& notification):
	m_Notification(notification),
	m_Token(newToken()),
	m_pOuter(t_pInnermost),
	m_eKind(kindOf(notification)),
	m_bNameRead(false),
	m_bPayloadRead(false)
{
	t_pInnermost = this;
}

C_BorrowedNotification::~C_BorrowedNotification()
{
	t_pInnermost = m_pOuter;
}

const corvnotif_notification* C_BorrowedNotification::Handle() const
{
	// A number in the shape of a pointer, never dereferenced.
	return reinterpret_cast<const corvnotif_notification*>(m_Token); // NOLINT(performance-no-int-to-ptr)
}

C_BorrowedNotification* C_BorrowedNotification::Find(const corvnotif_notification* pHandle)
{
	const std::uintptr_t token = reinterpret_cast<std::uintptr_t>(pHandle);
	for (C_BorrowedNotification* pLoan = t_pInnermost; pLoan; pLoan = pLoan->m_pOuter)
	{
		if (pLoan->m_Token == token)
			return pLoan;
	}
	return nullptr;
}

corvnotif_kind C_BorrowedNotification::Kind() const
{
	return m_eKind;
}

const std::string& C_BorrowedNotification::Name()
{
	if (!m_bNameRead)
	{
		m_Name = m_Notification.name();
		m_bNameRead = true;
	}
	return m_Name;
}

const C_ContainerNotificationData& C_BorrowedNotification::Container()
{
	if (!m_bPayloadRead)
	{
		m_Record = static_cast<C_ContainerNotification&>(m_Notification).getData();
		m_bPayloadRead = true;
	}
	return m_Record;
}

const std::string& C_BorrowedNotification::FileName()
{
	return static_cast<C_FileNotification&>(m_Notification).GetFileName();
}

const std::string& C_BorrowedNotification::NotifID()
{
	return static_cast<C_NavigationNotification&>(m_Notification).getNotifID();
}

const std::string& C_BorrowedNotification::SessionName(corvnotif_session_state& state)
{
	C_SessionNotification& session = static_cast<C_SessionNotification&>(m_Notification);
	if (!m_bPayloadRead)
	{
		session.GetSessionName(m_Text);
		m_bPayloadRead = true;
	}
	C_SessionNotification::E_SessionState sessionState;
	session.GetState(sessionState);
	state = static_cast<corvnotif_session_state>(sessionState);
	return m_Text;
}
