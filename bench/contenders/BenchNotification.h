//
// BenchNotification.h
//
// The message of the POCO-based contenders, and the quit notification of the
// raw POCO loop.
//

#ifndef BenchNotification_INCLUDED
#define BenchNotification_INCLUDED

#include <Poco/Notification.h>

class BenchNotification: public Poco::Notification
{
};

class BenchQuitNotification: public Poco::Notification
{
};

#endif // BenchNotification_INCLUDED
