//
// LastError.cpp
//

#include "LastError.h"

#include <algorithm>
#include <cstring>

namespace
{
	// Trivially destructible, so it is still there for a call made while
	// the thread or the process is ending.
	thread_local char t_Text[512];

	void append(std::size_t& used, const char* pText)
	{
		const std::size_t room = sizeof(t_Text) - 1 - used;
		const std::size_t size = std::min(std::strlen(pText), room);
		std::copy_n(pText, size, t_Text + used); // the caller ends the text
		used += size;
	}
}

corvnotif_status LastError::Set(corvnotif_status status, const char* pText, const char* pDetail, const char* pSeparator)
{
	std::size_t used = 0;
	append(used, pText);
	if (pDetail)
	{
		append(used, pSeparator);
		append(used, pDetail);
	}
	t_Text[used] = '\0';
	return status;
}

corvnotif_status LastError::Clear()
{
	t_Text[0] = '\0';
	return CORVNOTIF_OK;
}

const char* LastError::Text()
{
	return t_Text;
}
