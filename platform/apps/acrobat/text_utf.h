// UTF-8 and code points, and letter case beyond ASCII, for the text of documents.
#pragma once

#include <string>

namespace plat::acrobat {

// Malformed bytes become U+FFFD each.
std::u32string DecodeUtf8(const std::string& text);
std::string EncodeUtf8(const std::u32string& text);
// The lower-case form of a letter (Unicode's simple mapping as the C library knows it).
char32_t FoldCase(char32_t c);
// A letter or digit of any script.
bool IsWordCharacter(char32_t c);
// A blank of any kind (space, tab, line ends, no-break space).
bool IsBlank(char32_t c);

}  // namespace plat::acrobat
