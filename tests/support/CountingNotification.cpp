//
// CountingNotification.cpp
//

#include "CountingNotification.h"

std::atomic<int> CountingNotification::s_iDestroyed(0);

CountingNotification::CountingNotification(int id):
	m_iId(id)
{
}

int CountingNotification::Id() const
{
	return m_iId;
}

int CountingNotification::Destroyed()
{
	return s_iDestroyed.load();
}

CountingNotification::~CountingNotification()
{
	// Runs on whichever thread releases the last reference, so the count shared by all instances
	// has to be atomic.
	++s_iDestroyed;
}
