//
// FreshTemporaryFile.h
//
// A temporary file name that no earlier process left a file under.
//

#ifndef FreshTemporaryFile_INCLUDED
#define FreshTemporaryFile_INCLUDED

#include <Poco/TemporaryFile.h>

class FreshTemporaryFile: public Poco::TemporaryFile
	/// A Poco::TemporaryFile whose name holds no file yet. The name is made
	/// of the process id, which comes round again on a busy machine: a file
	/// that a killed process of an earlier run left under it would otherwise
	/// be appended to, and read back with the test's own lines.
{
public:
	FreshTemporaryFile()
	{
		if (exists())
			remove();
	}
};

#endif // FreshTemporaryFile_INCLUDED
