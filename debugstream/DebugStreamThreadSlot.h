//
// DebugStreamThreadSlot.h
//
// Definition of the DebugStreamThreadSlot class, the per-thread DebugStream.
// Internal to the DebugStream library.
//

#ifndef DebugStreamThreadSlot_INCLUDED
#define DebugStreamThreadSlot_INCLUDED

#include "DebugStream.h"

class DebugStreamThreadSlot
	/// Owns the DebugStream of one thread and frees it when the thread ends.
	///
	/// The stream is reached through a trivially destructible thread-local
	/// pointer, which stays usable after the thread's own thread-local
	/// objects are gone. A line written after that point (from a static
	/// destructor of the main thread, say) gets a fresh stream that is never
	/// freed: a few bytes left behind at exit, in place of a use of freed memory.
{
public:
	static DebugStream& Stream();
		/// Returns the calling thread's stream, creating it on first use.

	DebugStreamThreadSlot() = default;
	~DebugStreamThreadSlot();
		/// Frees the thread's stream.
};

#endif // DebugStreamThreadSlot_INCLUDED
