//
// CountingNotification.h
//
// A notification that counts its destructions, to prove that every
// reference is released exactly once.
//

#ifndef CountingNotification_INCLUDED
#define CountingNotification_INCLUDED

#include <Poco/Notification.h>

#include <atomic>

class CountingNotification: public Poco::Notification
{
public:
	explicit CountingNotification(int id = 0);

	int Id() const;

	static int Destroyed();
		/// How many have been destroyed in this process.

protected:
	~CountingNotification();

private:
	int m_iId;
	static std::atomic<int> s_iDestroyed;
};

#endif // CountingNotification_INCLUDED
