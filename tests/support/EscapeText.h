//
// EscapeText.h
//
// How the debug stream writes text into a line, and how a reader gives the
// bytes back, for tests to compare with.
//

#ifndef EscapeText_INCLUDED
#define EscapeText_INCLUDED

#include <cctype>
#include <string>

inline std::string EscapeText(const std::string& text)
	/// Returns text with every control byte (0x00 to 0x1F, 0x7F) and every
	/// backslash followed by x as \xHH, and every other byte as it is.
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string out;
	for (std::size_t i = 0; i < text.size(); ++i)
	{
		const char c = text[i];
		const unsigned char byte = static_cast<unsigned char>(c);
		if (byte < 0x20 || byte == 0x7F || (c == '\\' && i + 1 < text.size() && text[i + 1] == 'x'))
			out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0x0F];
		else
			out += c;
	}
	return out;
}

inline std::string DecodeText(const std::string& text)
	/// Returns text with every \xHH replaced by the byte it names.
{
	std::string out;
	for (std::size_t i = 0; i < text.size(); ++i)
	{
		if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[i + 2]))
			&& std::isxdigit(static_cast<unsigned char>(text[i + 3])))
		{
			out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
			i += 3;
		}
		else
			out += text[i];
	}
	return out;
}

#endif // EscapeText_INCLUDED
