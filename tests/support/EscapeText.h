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

inline std::string EscapeTag(const std::string& tag)
	/// Returns tag as the line's head writes it: "" (two quotation marks)
	/// for the empty tag; otherwise EscapeText(tag) with every blank as \x20
	/// too, and the first byte as \xHH when tag is "-" or "".
{
	if (tag.empty())
		return "\"\"";
	const std::string escaped = EscapeText(tag);
	std::string out;
	for (const char c: escaped)
		out += c == ' ' ? std::string("\\x20") : std::string(1, c);
	if (tag == "-")
		return "\\x2D";
	if (tag == "\"\"")
		return "\\x22\"";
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

inline bool DecodeTag(const std::string& field, std::string& tag)
	/// Reads the tag field of a line's head into tag; false for the null
	/// tag ("-").
{
	if (field == "-")
		return false;
	tag = field == "\"\"" ? std::string() : DecodeText(field);
	return true;
}

#endif // EscapeText_INCLUDED
