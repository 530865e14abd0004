//
// SignalHandlerScope.h
//
// A signal handler installed while it lives, and signals sent to a thread
// one after another, each once the handler of the one before has begun.
//

#ifndef SignalHandlerScope_INCLUDED
#define SignalHandlerScope_INCLUDED

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>

class SignalHandlerScope
{
public:
	SignalHandlerScope(int signal, void (*pHandler)(int), int flags);
		/// Installs pHandler for signal with flags (SA_RESTART, or 0 for
		/// system calls that the signal interrupts to fail with EINTR); no
		/// other signal is blocked while it runs.
		/// Throws std::runtime_error if it cannot be installed.

	~SignalHandlerScope();
		/// Puts back the action that signal had before.

	SignalHandlerScope(const SignalHandlerScope&) = delete;
	SignalHandlerScope& operator = (const SignalHandlerScope&) = delete;

	void SignalOneAfterAnother(pthread_t target, const std::atomic<int>& handlerCalls, const std::function<bool()>& bStop) const;
		/// Sends the signal to target, waits until the handler has begun
		/// (handlerCalls, which the handler counts up first, has moved) or
		/// bStop() is true, and so on until bStop() is true. Each signal
		/// waits for target to be scheduled, wherever the one before landed.
		/// It has no bound of its own, bStop() is its only end: call it
		/// under a Watchdog.

private:
	const int m_Signal;
	struct sigaction m_Previous;
};

#endif // SignalHandlerScope_INCLUDED
