//
// DebugStreamThreadSlot.cpp
//

#include "DebugStreamThreadSlot.h"

namespace
{
	thread_local DebugStream* t_pStream = nullptr;
	thread_local bool t_bSlotGone = false;
	thread_local DebugStreamThreadSlot t_Slot;
}

DebugStream& DebugStreamThreadSlot::Stream()
{
	if (!t_pStream)
	{
		t_pStream = new DebugStream;
		// Touching the slot registers its destructor for this thread's exit;
		// once it has run, it must not be touched again.
		if (!t_bSlotGone)
			static_cast<void>(&t_Slot);
	}
	return *t_pStream;
}

DebugStreamThreadSlot::~DebugStreamThreadSlot()
{
	delete t_pStream;
	t_pStream = nullptr;
	t_bSlotGone = true;
}
