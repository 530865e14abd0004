//
// C_SessionNotification.cpp
//

#include "C_SessionNotification.h"

C_SessionNotification::C_SessionNotification(const std::string& sessionName, E_SessionState state):
	m_SessionName(sessionName),
	m_eState(state)
{
}

void C_SessionNotification::GetSessionName(std::string& sessionName)
{
	sessionName = m_SessionName;
}

void C_SessionNotification::GetState(E_SessionState& state)
{
	state = m_eState;
}

C_SessionNotification::~C_SessionNotification()
{
}
