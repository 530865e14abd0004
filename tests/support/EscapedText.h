//
// EscapedText.h
//
// How the debug stream writes text into a line, for tests to compare with.
//

#ifndef EscapedText_INCLUDED
#define EscapedText_INCLUDED

#include <string>

inline std::string EscapedText(const std::string& text)
	/// text with every control byte (0x00 to 0x1F, 0x7F) as \xHH and every
	/// other byte as it is.
{
	static const char kHex[] = "0123456789ABCDEF";
	std::string out;
	for (const char c: text)
	{
		const unsigned char byte = static_cast<unsigned char>(c);
		if (byte < 0x20 || byte == 0x7F)
			out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0x0F];
		else
			out += c;
	}
	return out;
}

#endif // EscapedText_INCLUDED
