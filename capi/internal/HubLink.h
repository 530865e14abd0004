//
// HubLink.h
//
// Definition of the HubLink class. Internal to the C interface.
//

#ifndef HubLink_INCLUDED
#define HubLink_INCLUDED

#include "corvnotif.h"

#include <C_NotificationCenter.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class CallbackObserver;

class HubLink
	/// The C interface's hold on the hub: it tells whether the hub is still
	/// there, and it owns the C hosts' observers.
	///
	/// It is made on the first call of the C interface that reaches the hub
	/// (posting, workers, End(), observers), just after the hub, and marked
	/// gone at exit just before the hub's own exit-time stop (an atexit()
	/// function registered after the hub's): from then on those calls answer
	/// CORVNOTIF_NOT_RUNNING, and no callback of a C host is entered
	/// (observers, which stay registered, and the workers' hooks), since a
	/// managed host's runtime may be gone. It is never destroyed, so that a
	/// host thread still inside a call, or a callback still running, never
	/// reaches freed memory, and the exit never waits for a callback. On
	/// POSIX systems its locks are taken around every fork, so that the child
	/// finds them free (HubLinkPosix.cpp, registered at load).
	/// docs/LIFECYCLE.md tells the exit and the fork as a whole.
{
public:
	static HubLink* Get();
		/// The link, made on the first call (which builds the hub, and lets
		/// the exception of a failed build through: the next call tries
		/// again); null once the process has begun to exit.
		/// Safe to call from any thread.

	C_NotificationCenter& Hub();
		/// The hub.

	corvnotif_observer* AddObserver(corvnotif_kind kind, corvnotif_observer_fn callback, void* pUser);
		/// Registers a new observer with the observer hub and returns its
		/// handle, an odd number never given before (a notification's
		/// handle is even). Safe to call from any thread.

	bool RemoveObserver(corvnotif_observer* pHandle);
		/// Removes and deletes the observer of pHandle; false when pHandle is
		/// not a registered observer. Waits for a call of its callback that
		/// runs on another thread. Safe to call from any thread.

	static bool Gone();
		/// True once the process has begun to exit. Safe to call from any
		/// thread, at any time.

	class ControllingCall
		/// Marks a call of corvnotif_add_worker() or corvnotif_end() for
		/// the scope's life, so that one made while another runs on another
		/// thread is told: the hub's worker count is the controlling
		/// thread's alone.
	{
	public:
		ControllingCall();
		~ControllingCall();

		ControllingCall(const ControllingCall&) = delete;
		ControllingCall& operator = (const ControllingCall&) = delete;

		bool Alone() const;
			/// False when another controlling call was under way as this
			/// one began: this one must do nothing.

	private:
		const bool m_bAlone;
	};

	static void LockForFork();
	static void UnlockAfterFork(bool bChild);
		/// Take the link's locks before a fork, and let go of them after it,
		/// in the parent and in the child, on the forking thread. In the
		/// child no controlling call is under way: the thread that made
		/// one, if any, is not there (the forking thread makes none).

	HubLink(const HubLink&) = delete;
	HubLink& operator = (const HubLink&) = delete;

private:
	HubLink();

	C_NotificationCenter& m_Hub;
	std::mutex m_Mutex;
	std::uintptr_t m_NextObserver;                                        // odd; guarded by m_Mutex
	std::map<std::uintptr_t, std::unique_ptr<CallbackObserver>> m_Observers; // guarded by m_Mutex
};

#endif // HubLink_INCLUDED
