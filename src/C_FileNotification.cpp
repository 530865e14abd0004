//
// C_FileNotification.cpp
//

#include "C_FileNotification.h"

C_FileNotification::C_FileNotification(const std::string& fileName):
	m_FileName(fileName)
{
}

const std::string& C_FileNotification::GetFileName()
{
	return m_FileName;
}

C_FileNotification::~C_FileNotification()
{
}
