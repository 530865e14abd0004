//
// LineTally.cpp
//

#include "LineTally.h"

#include "WrittenLine.h"

#include <algorithm>
#include <cstdio>
#include <regex>

// Checks lines read back against what the writers were to write, in one pass. A line with the
// writers' tag must name a thread and line in range, equal Items() for them, and be the one its
// thread is due next. Only then does it add to m_Whole; fault() keeps just the first failure.
LineTally::LineTally(const LineWriters& writers, const std::vector<std::string>& lines):
	m_Whole(0)
{
	const std::regex head(std::string(kWrittenLinePrefix) + "([^\t]*)\t");
	std::vector<int> nextLine(static_cast<std::size_t>(writers.Threads()), 0);
	for (const std::string& line: lines)
	{
		// Only the head is matched as a pattern: a line may be long.
		const std::size_t tab = line.find('\t');
		std::smatch match;
		const std::string start = line.substr(0, tab == std::string::npos ? line.size() : tab + 1);
		if (!std::regex_match(start, match, head))
		{
			fault("no written line's head", line);
			continue;
		}
		if (match[1].str() != LineWriters::kTag)
			continue;
		int t = -1;
		int i = -1;
		if (std::sscanf(line.c_str() + tab + 1, "thread %d line %d ", &t, &i) != 2 || t < 0 || t >= writers.Threads() || i < 0
			|| i >= writers.Lines())
		{
			fault("no line of a writer", line);
			continue;
		}
		if (line.compare(tab + 1, std::string::npos, writers.Items(t, i)) != 0)
		{
			fault("not whole", line);
			continue;
		}
		int& next = nextLine[static_cast<std::size_t>(t)];
		if (i != next)
		{
			fault(i < next ? "written twice or late" : "came early: lines before it are missing", line);
			next = std::max(next, i + 1);
			continue;
		}
		++next;
		++m_Whole;
	}
}

int LineTally::Whole() const
{
	return m_Whole;
}

const std::string& LineTally::FirstFault() const
{
	return m_FirstFault;
}

void LineTally::fault(const std::string& what, const std::string& line)
{
	if (m_FirstFault.empty())
		m_FirstFault = what + ": " + line.substr(0, 120) + (line.size() > 120 ? "..." : "");
}
