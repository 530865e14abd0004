//
// DebugStream.cpp
//

#include "DebugStream.h"

#include "DebugSink.h"
#include "DebugStreamThreadSlot.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#else
#include <functional>
#include <thread>
#endif

namespace
{
	unsigned long currentThreadId()
	{
#ifdef _WIN32
		return static_cast<unsigned long>(::GetCurrentThreadId());
#elif defined(__linux__)
		return static_cast<unsigned long>(::syscall(SYS_gettid));
#else
		return static_cast<unsigned long>(std::hash<std::thread::id>()(std::this_thread::get_id()));
#endif
	}

	void appendPrefix(std::string& out, unsigned long threadId)
	{
		using namespace std::chrono;
		const auto now = system_clock::now().time_since_epoch();
		const auto seconds = duration_cast<std::chrono::seconds>(now);
		const long micros = static_cast<long>(duration_cast<microseconds>(now - seconds).count());
		const std::time_t time = static_cast<std::time_t>(seconds.count());
		std::tm utc{};
#ifdef _WIN32
		gmtime_s(&utc, &time);
#else
		gmtime_r(&time, &utc);
#endif
		char buffer[64];
		const int length = std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ %lu ",
			utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
			micros, threadId);
		if (length > 0)
			out.append(buffer, static_cast<std::size_t>(length) < sizeof(buffer) ? static_cast<std::size_t>(length) : sizeof(buffer) - 1);
	}

	bool isControl(unsigned char byte)
	{
		return byte < 0x20 || byte == 0x7F;
	}

	// Appends text with every control byte written as \xHH, so that nothing
	// a caller passes can end the line or start another one. Runs of plain
	// bytes are copied whole.
	void appendEscaped(std::string& out, const std::string& text)
	{
		static const char kHex[] = "0123456789ABCDEF";
		std::size_t runStart = 0;
		for (std::size_t i = 0; i < text.size(); ++i)
		{
			const unsigned char byte = static_cast<unsigned char>(text[i]);
			if (!isControl(byte))
				continue;
			out.append(text, runStart, i - runStart);
			const char escape[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
			out.append(escape, sizeof(escape));
			runStart = i + 1;
		}
		out.append(text, runStart, std::string::npos);
	}

	void formatLine(std::string& out, unsigned long threadId, const std::string* pTag, const std::string& items)
	{
		out.clear();
		appendPrefix(out, threadId);
		if (pTag)
			appendEscaped(out, *pTag);
		else
			out += '-';
		out += '\t';
		appendEscaped(out, items);
		out += '\n';
	}
}

DebugStream::DebugStream():
	m_ThreadId(currentThreadId()),
	m_bNullTag(true),
	m_bDropping(true)
{
}

DebugStream::~DebugStream()
{
}

DebugStream& DebugStream::acqFlux(const char* pTag)
{
	// With lines off, every thread shares one stream that drops everything and
	// is never written to: a dropped line costs a flag test per item.
	if (DebugSink::Instance().IsOff())
	{
		static DebugStream* const pDropping = new DebugStream;
		return *pDropping;
	}

	DebugStream& stream = DebugStreamThreadSlot::Stream();
	if (DebugSink::InsideHook())
	{
		stream.m_bDropping = true;
		return stream;
	}
	stream.m_Items.clear();
	stream.m_bDropping = false;
	stream.m_bNullTag = pTag == nullptr;
	stream.m_Tag.assign(pTag ? pTag : "");
	return stream;
}

DebugStream& DebugStream::operator<<(const char* pText)
{
	if (!m_bDropping)
		m_Items.append(pText ? pText : "(null)");
	return *this;
}

DebugStream& DebugStream::operator<<(const std::string& text)
{
	if (!m_bDropping)
		m_Items.append(text);
	return *this;
}

DebugStream& DebugStream::operator<<(int value)
{
	if (!m_bDropping)
	{
		char buffer[16];
		const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof(buffer), value);
		m_Items.append(buffer, end.ptr);
	}
	return *this;
}

DebugStream& DebugStream::operator<<(DebugStream& (*pManipulator)(DebugStream&))
{
	return pManipulator(*this);
}

void DebugStream::SetSinkHook(SinkHook hook)
{
	DebugSink::Instance().SetHook(std::move(hook));
}

void DebugStream::finishLine()
{
	if (m_bDropping)
		return;
	// A second endl without a new acqFlux writes nothing.
	m_bDropping = true;

	DebugSink& sink = DebugSink::Instance();
	const char* pTag = m_bNullTag ? nullptr : m_Tag.c_str();
	if (sink.CallHook(pTag, m_Items))
		return;

	std::string reason;
	if (sink.TakeOpenFailure(reason))
	{
		const std::string tag("DebugStream");
		formatLine(m_Output, m_ThreadId, &tag, reason);
		sink.Write(m_Output);
	}
	formatLine(m_Output, m_ThreadId, m_bNullTag ? nullptr : &m_Tag, m_Items);
	sink.Write(m_Output);
}

DebugStream& endl(DebugStream& stream)
{
	stream.finishLine();
	return stream;
}
