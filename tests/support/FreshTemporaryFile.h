//
// FreshTemporaryFile.h
//
// A temporary file name that no other process uses, for a file or a FIFO.
//

#ifndef FreshTemporaryFile_INCLUDED
#define FreshTemporaryFile_INCLUDED

#include "TemporaryFolder.h"

#include <Poco/TemporaryFile.h>

#include <sys/stat.h>

#include <stdexcept>
#include <string>

class FreshTemporaryFile: private TemporaryFolder, public Poco::TemporaryFile
	/// A Poco::TemporaryFile in a folder of its own, so that no file is under
	/// its name yet: a file that a killed process of an earlier run left, or
	/// that a test in another container writes at the same time, would
	/// otherwise be appended to and read back with the test's own lines. The
	/// folder goes after the file, with whatever else the test left in it (a
	/// rotated file, say).
{
public:
	FreshTemporaryFile():
		Poco::TemporaryFile(TemporaryFolder::Path())
	{
	}

	std::string MakeFifo() const
		/// Makes a FIFO under the name, and returns its path. Throws
		/// std::runtime_error if it cannot.
	{
		if (::mkfifo(path().c_str(), 0600) != 0)
			throw std::runtime_error("cannot make a FIFO at " + path());
		return path();
	}
};

#endif // FreshTemporaryFile_INCLUDED
