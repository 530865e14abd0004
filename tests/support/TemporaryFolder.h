//
// TemporaryFolder.h
//
// A folder of its own under the temporary folder, removed with what it
// holds when the object goes.
//

#ifndef TemporaryFolder_INCLUDED
#define TemporaryFolder_INCLUDED

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <stdlib.h>

#include <stdexcept>
#include <string>

class TemporaryFolder
	/// Made with mkdtemp(), so that no other process has the same folder:
	/// Poco's temporary names are made of the process id, which comes round
	/// again on a busy machine and repeats in another PID namespace that
	/// shares /tmp.
{
public:
	TemporaryFolder():
		m_Path(Poco::Path(Poco::Path::temp()).append("corvnotif-test-XXXXXX").toString())
		/// Throws std::runtime_error if the folder cannot be made.
	{
		if (::mkdtemp(&m_Path[0]) == nullptr)
			throw std::runtime_error("cannot make a temporary folder from " + m_Path);
	}

	~TemporaryFolder()
	{
		try
		{
			Poco::File(m_Path).remove(true);
		}
		catch (const Poco::Exception&)
		{
		}
	}

	TemporaryFolder(const TemporaryFolder&) = delete;
	TemporaryFolder& operator = (const TemporaryFolder&) = delete;

	const std::string& Path() const
		/// The folder's absolute path, without a trailing slash.
	{
		return m_Path;
	}

private:
	std::string m_Path;
};

#endif // TemporaryFolder_INCLUDED
