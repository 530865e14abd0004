//
// C_NavigationNotification.cpp
//

#include "C_NavigationNotification.h"

C_NavigationNotification::C_NavigationNotification(const std::string& notifID):
	m_NotifID(notifID)
{
}

const std::string& C_NavigationNotification::getNotifID() const
{
	return m_NotifID;
}

std::string C_NavigationNotification::name() const
{
	return Poco::Notification::name() + "##" + m_NotifID;
}

C_NavigationNotification::~C_NavigationNotification()
{
}
