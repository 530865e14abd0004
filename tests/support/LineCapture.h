//
// LineCapture.h
//
// Collects the diagnostic lines written while it lives, through the
// debug stream's sink hook.
//

#ifndef LineCapture_INCLUDED
#define LineCapture_INCLUDED

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct CapturedLine
{
	bool bNullTag;
	std::string tag;
	std::string items;
};

class LineCapture
{
public:
	LineCapture();
	~LineCapture();
	LineCapture(const LineCapture&) = delete;
	LineCapture& operator = (const LineCapture&) = delete;

	std::vector<CapturedLine> Lines() const;
		/// The lines seen so far, in the order they were written.

	int Count(const std::string& items) const;
		/// How many lines had exactly these items.

	std::vector<std::string> ItemsStartingWith(const std::string& prefix) const;

	bool WaitFor(const std::string& items, int count = 1,
		std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
		/// Waits until count lines with these items have been seen.

private:
	void add(const char* pTag, const std::string& items);
	int countLocked(const std::string& items) const;

	mutable std::mutex m_Mutex;
	mutable std::condition_variable m_Changed;
	std::vector<CapturedLine> m_Lines;
};

#endif // LineCapture_INCLUDED
