//
// CorvNotifContender.h
//
// The hub's queue and workers, used as a host uses them.
//

#ifndef CorvNotifContender_INCLUDED
#define CorvNotifContender_INCLUDED

#include "BenchHandler.h"
#include "BenchNotification.h"

#include <C_NotificationCenter.h>
#include <C_WorkerThreadInterface.h>

#include <deque>

class CorvNotifContender
{
public:
	static const char* Name() { return "CorvNotif"; }

	// Like a host, it fetches the hub once and keeps the reference.
	CorvNotifContender(int workers, BenchHandler& handler):
		m_Hub(C_NotificationCenter::GetInstance())
	{
		for (int i = 0; i < workers; ++i)
		{
			m_Workers.emplace_back(handler);
			m_Hub.AddQueueWorker(m_Workers.back());
		}
	}

	void Post()
	{
		m_Hub.PostQueueNotification(new BenchNotification);
	}

	void Stop()
	{
		m_Hub.End();
	}

private:
	class Worker: public C_WorkerThreadInterface
	{
	public:
		explicit Worker(BenchHandler& handler):
			m_Handler(handler)
		{
		}

		bool ProcessNotification(Poco::Notification*) override
		{
			m_Handler.Handle();
			return true;
		}

	private:
		BenchHandler& m_Handler;
	};

	C_NotificationCenter& m_Hub;
	std::deque<Worker> m_Workers;
};

#endif // CorvNotifContender_INCLUDED
