// A host that starts a worker, posts to it and shuts the queue down.

#include <C_NotificationCenter.h>
#include <C_WorkerThreadInterface.h>

#include <Poco/Event.h>

class PrintingWorker: public C_WorkerThreadInterface
{
public:
	bool ProcessNotification(Poco::Notification* pNotification) override
	{
		m_Name = pNotification->name();
		m_Handled.set();
		return true;
	}

	std::string m_Name;
	Poco::Event m_Handled;
};

int main()
{
	C_NotificationCenter& hub = C_NotificationCenter::GetInstance();
	PrintingWorker worker;
	hub.AddQueueWorker(worker);
	hub.PostQueueNotification(new Poco::Notification);
	const bool handled = worker.m_Handled.tryWait(10000);
	hub.End();
	return handled && !worker.m_Name.empty() ? 0 : 1;
}
