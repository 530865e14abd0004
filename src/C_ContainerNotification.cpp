//
// C_ContainerNotification.cpp
//

#include "C_ContainerNotification.h"

C_ContainerNotification::C_ContainerNotification()
{
}

C_ContainerNotification::C_ContainerNotification(C_ContainerNotificationData& data):
	m_Data(data)
{
}

C_ContainerNotificationData C_ContainerNotification::getData()
{
	return m_Data;
}

C_ContainerNotification::~C_ContainerNotification()
{
}
