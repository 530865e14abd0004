//
// C_ContainerNotificationData.cpp
//

#include "C_ContainerNotificationData.h"

#include "DebugStream.h"

namespace
{
	// Fixed texts: this tag and the comparison's line below are matched
	// exactly by hosts and tests. They must not change.
	const char* const kTag = ".\\src\\C_ContainerNotificationData.cpp";
}

C_ContainerNotificationData::C_ContainerNotificationData():
	m_iType(0),
	m_bGlobal(false)
{
}

C_ContainerNotificationData::C_ContainerNotificationData(const std::string& name, int type, bool global, const std::string& sessionName):
	m_Name(name),
	m_iType(type),
	m_bGlobal(global),
	m_SessionName(sessionName)
{
}

C_ContainerNotificationData::C_ContainerNotificationData(const C_ContainerNotificationData& other):
	m_Name(other.m_Name),
	m_iType(other.m_iType),
	m_bGlobal(other.m_bGlobal),
	m_SessionName(other.m_SessionName)
{
}

C_ContainerNotificationData& C_ContainerNotificationData::operator=(const C_ContainerNotificationData& other)
{
	m_Name = other.m_Name;
	m_iType = other.m_iType;
	m_bGlobal = other.m_bGlobal;
	m_SessionName = other.m_SessionName;
	return *this;
}

C_ContainerNotificationData::~C_ContainerNotificationData()
{
}

bool C_ContainerNotificationData::operator==(const C_ContainerNotificationData& other) const
{
	DebugStream::acqFlux(kTag)
		<< "["
		<< "C_ContainerNotificationData::operator ==] name[" << m_Name << "]=[" << other.m_Name
		<< "] type[" << m_iType << "]=[" << other.m_iType
		<< "] session[" << m_SessionName << "]=[" << other.m_SessionName
		<< "] global[" << (m_bGlobal ? 1 : 0) << "]=[" << (other.m_bGlobal ? 1 : 0) << "]" << endl;

	// A global record matches whatever the session; other's flag plays no part.
	if (m_Name != other.m_Name || m_iType != other.m_iType)
		return false;
	return m_bGlobal || m_SessionName == other.m_SessionName;
}

const std::string& C_ContainerNotificationData::GetName() const
{
	return m_Name;
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-qualifiers"
#endif
const int C_ContainerNotificationData::GetType() const
{
	return m_iType;
}

const bool C_ContainerNotificationData::IsGlobal() const
{
	return m_bGlobal;
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

const std::string& C_ContainerNotificationData::GetSessionName() const
{
	return m_SessionName;
}
