// Text written into PostScript programs that the platform hands to Ghostscript.
#pragma once

#include <string>

namespace plat {

// `bytes` as a PostScript string literal: in parentheses, with parentheses and backslashes
// escaped and every byte outside printable ASCII written as an octal escape, so that any
// text (a file name, a web address) reads back byte for byte.
std::string PostScriptString(const std::string& bytes);

// One code point as the hex digits of its UTF-16BE form (four, or eight for a surrogate pair),
// as PostScript hex strings and PDF text strings hold it.
std::string Utf16Hex(char32_t c);

}  // namespace plat
