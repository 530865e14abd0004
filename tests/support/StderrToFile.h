//
// StderrToFile.h
//
// Sends the process's standard error into a temporary file while it lives.
//

#ifndef StderrToFile_INCLUDED
#define StderrToFile_INCLUDED

#include "RedirectDescriptor.h"

#include <Poco/TemporaryFile.h>

#include <string>
#include <vector>

class StderrToFile
{
public:
	StderrToFile();
		/// Creates the file and points file descriptor 2 at it.

	~StderrToFile();
		/// Points file descriptor 2 back where it pointed before; the file is removed.

	StderrToFile(const StderrToFile&) = delete;
	StderrToFile& operator = (const StderrToFile&) = delete;

	std::vector<std::string> Lines() const;
		/// The lines written to standard error so far.

private:
	Poco::TemporaryFile m_File;
	const int m_Fd; // the file, open until standard error points at it
	const RedirectDescriptor m_Redirect;
};

#endif // StderrToFile_INCLUDED
