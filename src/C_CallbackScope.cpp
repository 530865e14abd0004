//
// C_CallbackScope.cpp
//

#include "C_CallbackScope.h"

namespace
{
	// Trivially destructible: a callback may run while its thread ends.
	thread_local int t_iDepth = 0;
}

C_CallbackScope::C_CallbackScope()
{
	++t_iDepth;
}

C_CallbackScope::~C_CallbackScope()
{
	// Also while a thread that pthread_exit() ends in the callback unwinds.
	--t_iDepth;
}

bool C_CallbackScope::Inside()
{
	return t_iDepth > 0;
}
