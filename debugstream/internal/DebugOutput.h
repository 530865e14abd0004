//
// DebugOutput.h
//
// Definition of the DebugOutput interface, a place finished lines are written to.
// Internal to the DebugStream library.
//

#ifndef DebugOutput_INCLUDED
#define DebugOutput_INCLUDED

#include <cstdint>
#include <string>

class DebugOutput
	/// Where the sink writes formatted lines when no hook takes them: a file,
	/// a pipe, the process's standard error. Each kind of destination is a
	/// class of its own behind this interface.
	///
	/// Write() is called by any number of threads at once; an output keeps
	/// their lines apart.
{
public:
	virtual ~DebugOutput() = default;

	virtual bool Write(const std::string& line, std::int64_t second) = 0;
		/// Writes line (which ends with LF) whole, or not at all where it
		/// cannot; in either case the next line starts at the beginning of
		/// a line of output. second is the line's time stamp, in seconds since
		/// 1970, for the output's own periodic checks. Returns false when the
		/// line was lost. Never throws.

	virtual void AfterFork() {}
		/// Called in the child after fork(), where it is the only thread:
		/// frees the locks that a thread of the parent may have held, and
		/// leaves a line that the parent left cut to the parent to end.
};

#endif // DebugOutput_INCLUDED
