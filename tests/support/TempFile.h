//
// TempFile.h
//
// A fresh file that is removed again when the test is done, and the
// redirection of standard error into one.
//

#ifndef TempFile_INCLUDED
#define TempFile_INCLUDED

#include <string>
#include <vector>

class TempFile
{
public:
	TempFile();
	~TempFile();
	TempFile(const TempFile&) = delete;
	TempFile& operator = (const TempFile&) = delete;

	const std::string& Path() const;
	std::string Contents() const;
	std::vector<std::string> Lines() const;
		/// The contents split at LF; a last line without LF is kept.

private:
	std::string m_Path;
};

class StderrToFile
	/// Sends file descriptor 2 into a temporary file while it lives.
{
public:
	StderrToFile();
	~StderrToFile();
	StderrToFile(const StderrToFile&) = delete;
	StderrToFile& operator = (const StderrToFile&) = delete;

	std::vector<std::string> Lines() const;

private:
	TempFile m_File;
	int m_SavedFd;
};

#endif // TempFile_INCLUDED
