//
// CorvNotifRtti.h
//
// Refuses to build a host without run-time type information: the library
// tells its own quit notifications from the host's by their type_info, and
// POCO's observers cast every notification with dynamic_cast. A notification
// class built without it would crash the worker loop.
//

#ifndef CorvNotifRtti_INCLUDED
#define CorvNotifRtti_INCLUDED

#if (defined(__GNUC__) && !defined(__GXX_RTTI)) || (defined(_MSC_VER) && !defined(_CPPRTTI))
#error "CorvNotif needs RTTI: build the host without -fno-rtti (or /GR-)."
#endif

#endif // CorvNotifRtti_INCLUDED
