//
// C_SessionNotification.h
//
// Definition of the C_SessionNotification class.
//

#ifndef C_SessionNotification_INCLUDED
#define C_SessionNotification_INCLUDED

#include "CorvNotifExport.h"
#include "CorvNotifRtti.h"

#include <Poco/Notification.h>

#include <cstdint>
#include <string>

class CORVNOTIF_API C_SessionNotification: public Poco::Notification
	/// A session event, carrying the session's name and its state.
	///
	/// Create it with new and post it; it is reference counted and destroyed
	/// by its last release. The payload is fixed when it is built.
{
public:
	enum E_SessionState: std::int32_t
		/// The states a session passes through. The library only stores the
		/// state and hands it back; it never tests its value, so the hosts
		/// that post and read session notifications give these their meaning.
	{
		SESSION_CREATED   = 0, ///< the session exists but is not open yet
		SESSION_OPENED    = 1, ///< the session is open and in use
		SESSION_SUSPENDED = 2, ///< the session is open but put aside
		SESSION_RESUMED   = 3, ///< a suspended session is in use again
		SESSION_CLOSED    = 4  ///< the session has ended
	};

	C_SessionNotification(const std::string& sessionName, E_SessionState state);
		/// Creates a notification carrying a copy of sessionName and state.

	void GetSessionName(std::string& sessionName);
		/// Replaces the whole content of sessionName with the session's name.

	void GetState(E_SessionState& state);
		/// Writes the session's state to state.

	void GetSessionName(std::string& sessionName) const;
		/// Replaces the whole content of sessionName with the name of a const
		/// notification's session, such as the one an observer receives.
		/// Defined inline below: it adds no symbol to the library.

	void GetState(E_SessionState& state) const;
		/// Writes the state of a const notification's session to state.
		/// Defined inline below: it adds no symbol to the library.

	virtual ~C_SessionNotification();
		/// Called by the last release.

private:
	std::string m_SessionName;
	E_SessionState m_eState;
};


inline void C_SessionNotification::GetSessionName(std::string& sessionName) const
{
	// The exported getters only read the payload, never change it.
	const_cast<C_SessionNotification*>(this)->GetSessionName(sessionName);
}

inline void C_SessionNotification::GetState(E_SessionState& state) const
{
	const_cast<C_SessionNotification*>(this)->GetState(state);
}

#endif // C_SessionNotification_INCLUDED
