//
// ConstPayloadHost.cpp
//
// A host whose observers read each payload through the const AutoPtr they
// receive, with no copy of it, built against an installed CorvNotif. It posts
// one notification of each kind with a payload to the observer hub and prints
// what its observers read, one line per kind, then "const payload: ok".
//

#include <C_ContainerNotification.h>
#include <C_FileNotification.h>
#include <C_NotificationCenter.h>
#include <C_SessionNotification.h>

#include <Poco/AutoPtr.h>
#include <Poco/NObserver.h>
#include <Poco/NotificationCenter.h>

#include <cstdio>
#include <string>

namespace
{
	class PayloadReader
	{
	public:
		void OnFile(const Poco::AutoPtr<C_FileNotification>& pNotification)
		{
			std::printf("file %s\n", pNotification->GetFileName().c_str());
			++m_iSeen;
		}

		void OnContainer(const Poco::AutoPtr<C_ContainerNotification>& pNotification)
		{
			const C_ContainerNotificationData data = pNotification->getData();
			std::printf("container %s %d %s\n", data.GetName().c_str(), data.GetType(), data.GetSessionName().c_str());
			++m_iSeen;
		}

		void OnSession(const Poco::AutoPtr<C_SessionNotification>& pNotification)
		{
			std::string name;
			C_SessionNotification::E_SessionState state = C_SessionNotification::SESSION_CREATED;
			pNotification->GetSessionName(name);
			pNotification->GetState(state);
			std::printf("session %s %d\n", name.c_str(), static_cast<int>(state));
			++m_iSeen;
		}

		int Seen() const
		{
			return m_iSeen;
		}

	private:
		int m_iSeen = 0;
	};
}

int main()
{
	Poco::NotificationCenter& observers = C_NotificationCenter::GetInstance().GetNotificationCenter();
	PayloadReader reader;
	Poco::NObserver<PayloadReader, C_FileNotification> onFile(reader, &PayloadReader::OnFile);
	Poco::NObserver<PayloadReader, C_ContainerNotification> onContainer(reader, &PayloadReader::OnContainer);
	Poco::NObserver<PayloadReader, C_SessionNotification> onSession(reader, &PayloadReader::OnSession);
	observers.addObserver(onFile);
	observers.addObserver(onContainer);
	observers.addObserver(onSession);

	C_ContainerNotificationData record("box", 7, true, "alpha");
	observers.postNotification(new C_FileNotification("/tmp/report.txt"));
	observers.postNotification(new C_ContainerNotification(record));
	observers.postNotification(new C_SessionNotification("alpha", C_SessionNotification::SESSION_OPENED));

	observers.removeObserver(onSession);
	observers.removeObserver(onContainer);
	observers.removeObserver(onFile);
	if (reader.Seen() != 3)
	{
		std::printf("observers saw %d notifications, not 3\n", reader.Seen());
		return 1;
	}
	std::printf("const payload: ok\n");
	return 0;
}
