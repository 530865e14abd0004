//
// LineWriters.h
//
// Threads that write lines at once, each line telling which thread wrote it
// and which of its lines it is, so that a reader can tell whether every
// line came through once and whole (LineTally).
//

#ifndef LineWriters_INCLUDED
#define LineWriters_INCLUDED

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

class LineWriters
{
public:
	LineWriters(int threads, int lines, std::vector<std::size_t> fillSizes, int pieces);
		/// Starts threads threads, which write lines lines each at once,
		/// tagged kTag. Line i of thread t holds "thread <t> line <i> ", then
		/// fillSizes[i % fillSizes.size()] bytes of the letter 'a' + t (so
		/// threads is at most 26), which the thread writes as pieces items
		/// of about equal size: another thread's bytes inside a line show.

	~LineWriters();
		/// Waits for the threads as Join() does, if no call did.

	LineWriters(const LineWriters&) = delete;
	LineWriters& operator = (const LineWriters&) = delete;

	void Join(std::chrono::milliseconds bound = std::chrono::seconds(30));
		/// Waits until every thread has written its lines, at most bound
		/// (see Watchdog). Does nothing when called once more.

	int Threads() const;

	int Lines() const;
		/// Lines of each thread.

	std::string Items(int thread, int line) const;
		/// The items of line line of thread thread, as written.

	static const char* const kTag;

private:
	std::string fill(int thread, int line) const;
	void write(int thread) const;

	const int m_Threads;
	const int m_Lines;
	const std::vector<std::size_t> m_FillSizes;
	const int m_Pieces;
	std::vector<std::thread> m_Writers;
};

#endif // LineWriters_INCLUDED
