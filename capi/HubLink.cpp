//
// HubLink.cpp
//

#include "HubLink.h"

#include "CallbackObserver.h"

#include <atomic>
#include <cstdlib>

namespace
{
	// Constant-initialised, and where other threads live on at exit
	// trivially destructible (see C_LibraryLifePosix.cpp): each can be used
	// at any time, before the link is made and after the exit has begun.
	std::atomic<bool> s_bGone{false};
	std::atomic<bool> s_bControlling{false}; // a ControllingCall is under way
	std::mutex g_LinkMutex; // guards the making of the link
	HubLink* g_pLink = nullptr; // guarded by g_LinkMutex; never destroyed

	void markGone()
	{
		s_bGone.store(true, std::memory_order_release);
	}
}

HubLink* HubLink::Get()
{
	if (s_bGone.load(std::memory_order_acquire))
		return nullptr;
	const std::lock_guard<std::mutex> lock(g_LinkMutex);
	if (!g_pLink)
	{
		// Never destroyed: a host thread may still be inside a call, or an
		// observer's callback may still run, while the process exits. Its
		// observers stay registered, and from the exit on they call nobody.
		HubLink* const pMade = new HubLink;
		// Registered after the hub's own exit-time stop, which the link's
		// constructor made the hub register: at exit the mark comes first,
		// so that the stop calls no C host's post_run.
		std::atexit(&markGone);
		g_pLink = pMade;
	}
	return g_pLink;
}

bool HubLink::Gone()
{
	return s_bGone.load(std::memory_order_acquire);
}

void HubLink::LockForFork()
{
	g_LinkMutex.lock();
	if (g_pLink)
		g_pLink->m_Mutex.lock();
}

void HubLink::UnlockAfterFork(bool bChild)
{
	if (bChild)
		s_bControlling.store(false, std::memory_order_relaxed);
	if (g_pLink)
		g_pLink->m_Mutex.unlock();
	g_LinkMutex.unlock();
}

HubLink::ControllingCall::ControllingCall():
	m_bAlone(!s_bControlling.exchange(true, std::memory_order_acq_rel))
{
}

HubLink::ControllingCall::~ControllingCall()
{
	// Only the call that took the mark gives it back.
	if (m_bAlone)
		s_bControlling.store(false, std::memory_order_release);
}

bool HubLink::ControllingCall::Alone() const
{
	return m_bAlone;
}

HubLink::HubLink():
	m_Hub(C_NotificationCenter::GetInstance()),
	m_NextObserver(1)
{
}

C_NotificationCenter& HubLink::Hub()
{
	return m_Hub;
}

corvnotif_observer* HubLink::AddObserver(corvnotif_kind kind, corvnotif_observer_fn callback, void* pUser)
{
	std::unique_ptr<CallbackObserver> pObserver(new CallbackObserver(kind, callback, pUser));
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
	CallbackObserver* const pRegistered = pObserver.get();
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

bool HubLink::RemoveObserver(corvnotif_observer* pHandle)
{
	std::unique_ptr<CallbackObserver> pObserver;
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
