//
// CallbackScope.cpp
//

#include "CallbackScope.h"

namespace
{
	// Trivially destructible: a callback may run while its thread ends.
	thread_local int t_iDepth = 0;
}

CallbackScope::CallbackScope()
{
	++t_iDepth;
}

CallbackScope::~CallbackScope()
{
	// Also while a thread that pthread_exit() ends in the callback unwinds.
	--t_iDepth;
}

bool CallbackScope::Inside()
{
	return t_iDepth > 0;
}
