//
// BorrowedNotification.cpp
//

#include "BorrowedNotification.h"

#include <atomic>

namespace
{
	// The innermost loan of this thread: an observer that posts to the
	// observer hub lends a second notification while the first is lent.
	thread_local BorrowedNotification* t_pInnermost = nullptr;

	// Tokens are even and never reused while the process runs (a 32-bit
	// counter wraps after two billion loans); 0 is never one. Observer
	// handles are odd (HubLink), so that neither is taken for the other.
	std::atomic<std::uintptr_t> s_NextToken{2};

	std::uintptr_t newToken()
	{
		std::uintptr_t token = s_NextToken.fetch_add(2, std::memory_order_relaxed);
		if (token == 0)
			token = s_NextToken.fetch_add(2, std::memory_order_relaxed);
		return token;
	}
}

BorrowedNotification::BorrowedNotification(Poco::Notification& notification):
	m_Notification(notification),
	m_Token(newToken()),
	m_pOuter(t_pInnermost),
	m_pKind(NotificationKinds::Of(notification)),
	m_bNameRead(false)
{
	t_pInnermost = this;
}

BorrowedNotification::~BorrowedNotification()
{
	t_pInnermost = m_pOuter;
}

const corvnotif_notification* BorrowedNotification::Handle() const
{
	// A number in the shape of a pointer, never dereferenced.
	return reinterpret_cast<const corvnotif_notification*>(m_Token); // NOLINT(performance-no-int-to-ptr)
}

BorrowedNotification* BorrowedNotification::Find(const corvnotif_notification* pHandle)
{
	const std::uintptr_t token = reinterpret_cast<std::uintptr_t>(pHandle);
	for (BorrowedNotification* pLoan = t_pInnermost; pLoan; pLoan = pLoan->m_pOuter)
	{
		if (pLoan->m_Token == token)
			return pLoan;
	}
	return nullptr;
}

corvnotif_kind BorrowedNotification::Kind() const
{
	return m_pKind ? m_pKind->kind : CORVNOTIF_KIND_OTHER;
}

const std::string& BorrowedNotification::Name()
{
	if (!m_bNameRead)
	{
		if (!m_pKind)
			m_Name = m_Notification.name();
		else
		{
			m_Name = m_pKind->pName;
			if (m_pKind->appendToName)
				m_pKind->appendToName(m_Notification, m_Name);
		}
		m_bNameRead = true;
	}
	return m_Name;
}
