//
// observer_hub.cpp
//
// The observer hub: publish and subscribe inside the process, synchronous.
//
// An observer registers for one notification class. postNotification()
// calls every observer of that class (or of a base of it) on the posting
// thread, before it returns, then releases the notification. The hub is
// POCO's NotificationCenter, handed out as it is; no worker and no End()
// take part.
//

#include <C_FileNotification.h>
#include <C_NotificationCenter.h>
#include <C_SessionNotification.h>

#include <Poco/AutoPtr.h>
#include <Poco/NObserver.h>
#include <Poco/NotificationCenter.h>

#include <cstdio>
#include <string>
#include <thread>

namespace
{
	const char* stateName(C_SessionNotification::E_SessionState state)
	{
		switch (state)
		{
		case C_SessionNotification::SESSION_CREATED:
			return "created";
		case C_SessionNotification::SESSION_OPENED:
			return "opened";
		case C_SessionNotification::SESSION_SUSPENDED:
			return "suspended";
		case C_SessionNotification::SESSION_RESUMED:
			return "resumed";
		case C_SessionNotification::SESSION_CLOSED:
			return "closed";
		}
		return "unknown";
	}

	class SessionLog
	{
	public:
		void OnSession(const Poco::AutoPtr<C_SessionNotification>& pNotification)
		{
			// The getters are not const: hold a reference of its own.
			Poco::AutoPtr<C_SessionNotification> pSession(pNotification);
			std::string name;
			C_SessionNotification::E_SessionState state = C_SessionNotification::SESSION_CREATED;
			pSession->GetSessionName(name);
			pSession->GetState(state);
			std::printf("session %s %s, seen on the %s thread\n", name.c_str(), stateName(state),
				std::this_thread::get_id() == m_Poster ? "posting" : "another");
			++m_iSeen;
		}

		int Seen() const
		{
			return m_iSeen;
		}

	private:
		const std::thread::id m_Poster = std::this_thread::get_id();
		int m_iSeen = 0;
	};
}

int main()
{
	Poco::NotificationCenter& observers = C_NotificationCenter::GetInstance().GetNotificationCenter();
	SessionLog log;
	Poco::NObserver<SessionLog, C_SessionNotification> observation(log, &SessionLog::OnSession);
	observers.addObserver(observation);

	// Each call returns once the observer has run; the hub takes the reference.
	observers.postNotification(new C_SessionNotification("alpha", C_SessionNotification::SESSION_OPENED));
	observers.postNotification(new C_FileNotification("/tmp/report.txt")); // no observer of files
	observers.postNotification(new C_SessionNotification("alpha", C_SessionNotification::SESSION_CLOSED));

	// The hub keeps a pointer to log: remove the observer before log goes.
	observers.removeObserver(observation);
	observers.postNotification(new C_SessionNotification("beta", C_SessionNotification::SESSION_OPENED));

	std::printf("sessions seen: %d\n", log.Seen());
	return 0;
}
