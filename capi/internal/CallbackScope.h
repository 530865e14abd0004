//
// CallbackScope.h
//
// Definition of the CallbackScope class. Internal to the C interface.
//

#ifndef CallbackScope_INCLUDED
#define CallbackScope_INCLUDED

class CallbackScope
	/// Marks the calling thread as running a callback of the C host for the
	/// scope's life: a worker's pre_run, process or post_run, or an
	/// observer's callback. The calls that a callback must not make are
	/// told by it from the same calls made anywhere else. Scopes nest, as an
	/// observer that posts to the observer hub nests callbacks.
{
public:
	CallbackScope();
	~CallbackScope();

	CallbackScope(const CallbackScope&) = delete;
	CallbackScope& operator = (const CallbackScope&) = delete;

	static bool Inside();
		/// True while the calling thread runs a callback of the host.
};

#endif // CallbackScope_INCLUDED
