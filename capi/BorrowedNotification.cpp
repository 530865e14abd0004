//
// BorrowedNotification.cpp
//

#include "BorrowedNotification.h"

#include <C_ContainerNotification.h>
#include <C_FileNotification.h>
#include <C_NavigationNotification.h>
#include <C_SessionNotification.h>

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

	template <class N>
	bool isA(Poco::Notification& notification)
	{
		return dynamic_cast<N*>(&notification) != nullptr;
	}

	// The four kinds: how each is told, and its name, the same with every
	// compiler (a class's name() is its compiler's type name), which a C++
	// host's class derived from it shares.
	struct Kind
	{
		corvnotif_kind kind;
		const char* pName;
		bool (*is)(Poco::Notification&);
	};
	const Kind kKinds[] = {
		{CORVNOTIF_KIND_FILE, "C_FileNotification", &isA<C_FileNotification>},
		{CORVNOTIF_KIND_CONTAINER, "C_ContainerNotification", &isA<C_ContainerNotification>},
		{CORVNOTIF_KIND_NAVIGATION, "C_NavigationNotification", &isA<C_NavigationNotification>},
		{CORVNOTIF_KIND_SESSION, "C_SessionNotification", &isA<C_SessionNotification>},
	};

	corvnotif_kind kindOf(Poco::Notification& notification)
	{
		for (const Kind& entry: kKinds)
		{
			if (entry.is(notification))
				return entry.kind;
		}
		return CORVNOTIF_KIND_OTHER;
	}

	// The kind's name; null for CORVNOTIF_KIND_OTHER.
	const char* nameOf(corvnotif_kind kind)
	{
		for (const Kind& entry: kKinds)
		{
			if (entry.kind == kind)
				return entry.pName;
		}
		return nullptr;
	}
}

BorrowedNotification::BorrowedNotification(Poco::Notification& notification):
	m_Notification(notification),
	m_Token(newToken()),
	m_pOuter(t_pInnermost),
	m_eKind(kindOf(notification)),
	m_bNameRead(false),
	m_bPayloadRead(false)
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
	return m_eKind;
}

const std::string& BorrowedNotification::Name()
{
	if (!m_bNameRead)
	{
		const char* const pKindName = nameOf(m_eKind);
		m_Name = pKindName ? pKindName : m_Notification.name();
		// As a navigation notification's name() has it: the ID follows.
		if (m_eKind == CORVNOTIF_KIND_NAVIGATION)
			m_Name += "##" + NotifID();
		m_bNameRead = true;
	}
	return m_Name;
}

const C_ContainerNotificationData& BorrowedNotification::Container()
{
	if (!m_bPayloadRead)
	{
		m_Record = static_cast<C_ContainerNotification&>(m_Notification).getData();
		m_bPayloadRead = true;
	}
	return m_Record;
}

const std::string& BorrowedNotification::FileName()
{
	return static_cast<C_FileNotification&>(m_Notification).GetFileName();
}

const std::string& BorrowedNotification::NotifID()
{
	return static_cast<C_NavigationNotification&>(m_Notification).getNotifID();
}

const std::string& BorrowedNotification::SessionName(corvnotif_session_state& state)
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
