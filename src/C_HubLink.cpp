//
// C_HubLink.cpp
//

#include "C_HubLink.h"

#include "C_CallbackObserver.h"

#include <atomic>

namespace
{
	// Constant-initialised and trivially destructible: it can be read at any
	// time, before the link is made and after it is gone.
	std::atomic<bool> s_bGone{false};
}

namespace
{
	// Marks the link as gone at exit. Built just after the link, which is
	// built after the hub, so it runs before the hub's own exit step.
	struct ExitMark
	{
		ExitMark() = default;
		~ExitMark() { s_bGone.store(true, std::memory_order_release); }
		ExitMark(const ExitMark&) = delete;
		ExitMark& operator=(const ExitMark&) = delete;
	};
}

C_HubLink* C_HubLink::Get()
{
	if (s_bGone.load(std::memory_order_acquire))
		return nullptr;
	// Never destroyed: a host thread may still be inside a call, or an
	// observer's callback may still run, while the process exits. Its
	// observers stay registered, and from the exit on they call nobody.
	static C_HubLink* const pLink = new C_HubLink;
	static const ExitMark exitMark;
	return pLink;
}

bool C_HubLink::Gone()
{
	return s_bGone.load(std::memory_order_acquire);
}

C_HubLink::C_HubLink():
	m_Hub(C_NotificationCenter::GetInstance()),
	m_NextObserver(1)
{
}

C_NotificationCenter& C_HubLink::Hub()
{
	return m_Hub;
}

corvnotif_observer* C_HubLink::AddObserver(corvnotif_kind kind, corvnotif_observer_fn callback, void* pUser)
{
	std::unique_ptr<C_CallbackObserver> pObserver(new C_CallbackObserver(kind, callback, pUser));
	std::uintptr_t id = 0;
	{
		const std::lock_guard<std::mutex> lock(m_Mutex);
		id = m_NextObserver;
		m_NextObserver += 2;
	}
	// The lock is never held while the observer hub is called: a callback,
	// which runs under the hub's locks, may add and remove observers itself.
	// Nobody can remove this one before it is in the map: its handle is not
	// given out yet.
	C_CallbackObserver* const pRegistered = pObserver.get();
	m_Hub.GetNotificationCenter().addObserver(pRegistered->AsObserver());
	try
	{
		const std::lock_guard<std::mutex> lock(m_Mutex);
		m_Observers[id] = std::move(pObserver); // only the new entry can throw, before the move
	}
	catch (...)
	{
		m_Hub.GetNotificationCenter().removeObserver(pRegistered->AsObserver());
		throw;
	}
	// A number in the shape of a pointer, never dereferenced.
	return reinterpret_cast<corvnotif_observer*>(id); // NOLINT(performance-no-int-to-ptr)
}

bool C_HubLink::RemoveObserver(corvnotif_observer* pHandle)
{
	std::unique_ptr<C_CallbackObserver> pObserver;
	{
		const std::lock_guard<std::mutex> lock(m_Mutex);
		const auto found = m_Observers.find(reinterpret_cast<std::uintptr_t>(pHandle));
		if (found == m_Observers.end())
			return false;
		pObserver = std::move(found->second);
		m_Observers.erase(found);
	}
	// Outside the lock: the removal waits for a call of the callback that
	// is running on another thread.
	m_Hub.GetNotificationCenter().removeObserver(pObserver->AsObserver());
	return true;
}
