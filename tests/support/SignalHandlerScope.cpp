//
// SignalHandlerScope.cpp
//

#include "SignalHandlerScope.h"

#include <stdexcept>
#include <thread>

// Swaps in a signal handler, keeps the previous action for the destructor, and can send a thread
// that signal repeatedly.
SignalHandlerScope::SignalHandlerScope(int signal, void (*pHandler)(int), int flags):
	m_Signal(signal),
	m_Previous()
{
	struct sigaction action = {};
	action.sa_handler = pHandler;
	action.sa_flags = flags;
	sigemptyset(&action.sa_mask);
	if (::sigaction(signal, &action, &m_Previous) != 0)
		throw std::runtime_error("cannot install the signal handler");
}

SignalHandlerScope::~SignalHandlerScope()
{
	::sigaction(m_Signal, &m_Previous, nullptr);
}

void SignalHandlerScope::SignalOneAfterAnother(pthread_t target, const std::atomic<int>& handlerCalls, const std::function<bool()>& bStop) const
{
	while (!bStop())
	{
		// Read before the signal goes out: read later, it could already include this call, and the
		// inner loop would wait for another.
		const int calls = handlerCalls.load();
		::pthread_kill(target, m_Signal);
		while (!bStop() && handlerCalls.load() == calls)
			std::this_thread::yield();
	}
}
