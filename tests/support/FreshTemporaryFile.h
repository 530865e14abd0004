//
// FreshTemporaryFile.h
//
// A temporary file name that no earlier process left a file under, for a
// file or a FIFO.
//

#ifndef FreshTemporaryFile_INCLUDED
#define FreshTemporaryFile_INCLUDED

#include <Poco/TemporaryFile.h>

#include <sys/stat.h>

#include <stdexcept>
#include <string>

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
