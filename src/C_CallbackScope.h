//
// C_CallbackScope.h
//
// Definition of the C_CallbackScope class. Internal to the C interface.
//

#ifndef C_CallbackScope_INCLUDED
#define C_CallbackScope_INCLUDED

class C_CallbackScope
	/// Marks the calling thread as running a callback of the C host for the
	/// scope's life: a worker's pre_run, process or post_run, or an
	/// observer's callback. The calls that a callback must not make are
	/// told by it from the same calls made anywhere else. Scopes nest, as an
	/// observer that posts to the observer hub nests callbacks.
{
public:
	C_CallbackScope();
	~C_CallbackScope();

	C_CallbackScope(const C_CallbackScope&) = delete;
	C_CallbackScope& operator = (const C_CallbackScope&) = delete;

	static bool Inside();
		/// True while the calling thread runs a callback of the host.
};

#endif // C_CallbackScope_INCLUDED
