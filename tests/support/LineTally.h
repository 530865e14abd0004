//
// LineTally.h
//
// Reads back the lines that LineWriters wrote and tells whether each came
// through once, whole and in its thread's order.
//

#ifndef LineTally_INCLUDED
#define LineTally_INCLUDED

#include "LineWriters.h"

#include <string>
#include <vector>

class LineTally
{
public:
	LineTally(const LineWriters& writers, const std::vector<std::string>& lines);
		/// Tallies lines, the written lines of an output (prefix, tag, TAB,
		/// items) as read back, against what writers wrote. Lines of other
		/// tags, such as the stream's own notices, are left out.

	int Whole() const;
		/// The writers' lines that came through whole, each counted once,
		/// in the order their thread wrote them. All of them, and nothing
		/// else in lines, when nothing was lost, mixed or written twice.

	const std::string& FirstFault() const;
		/// What was wrong with the first line that was not whole, or came
		/// twice or out of order; empty when there was none.

private:
	void fault(const std::string& what, const std::string& line);

	int m_Whole;
	std::string m_FirstFault;
};

#endif // LineTally_INCLUDED
