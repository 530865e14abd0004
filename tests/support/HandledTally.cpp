//
// HandledTally.cpp
//

#include "HandledTally.h"

#include "CountingNotification.h"

HandledTally::HandledTally(int ids):
	m_ById(static_cast<std::size_t>(ids)),
	m_iHandled(0)
{
}

int HandledTally::Count(const Poco::Notification* pNotification)
{
	// at() throws before either counter moves, so an id out of range, negative ones included,
	// leaves the total unchanged.
	++m_ById.at(static_cast<std::size_t>(static_cast<const CountingNotification*>(pNotification)->Id()));
	// Returns the increment's own result; a separate load could give two callers the same number.
	return ++m_iHandled;
}

int HandledTally::Handled() const
{
	return m_iHandled.load();
}

std::vector<int> HandledTally::HandledMoreThanOnce() const
{
	std::vector<int> ids;
	for (std::size_t id = 0; id < m_ById.size(); ++id)
	{
		if (m_ById[id].load() > 1)
			ids.push_back(static_cast<int>(id));
	}
	return ids;
}
