//
// DebugDestination.h
//
// Definition of the DebugDestination class, where lines go.
// Internal to the DebugStream library.
//

#ifndef DebugDestination_INCLUDED
#define DebugDestination_INCLUDED

#include <string>

class DebugOutput;

class DebugDestination
	/// The one place that maps DEBUGSTREAM to an output, one source file per
	/// platform: the keywords, the host's own descriptors (/dev/stdout,
	/// /dev/stderr, /dev/fd/N), a file by its path, the default, and the
	/// fallback when the output named cannot be used.
{
public:
	static DebugOutput* Open(std::string& notice);
		/// Reads DEBUGSTREAM and returns a new output for it, owned by the
		/// caller, or null when it is "off". When the output it names cannot
		/// be used, returns the fallback instead and sets notice to the text
		/// of the line that says why; otherwise leaves notice empty. Never
		/// waits. Called once, by the sink.

private:
	DebugDestination() = delete;
};

#endif // DebugDestination_INCLUDED
