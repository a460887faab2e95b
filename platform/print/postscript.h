// Text written into PostScript programs that the platform hands to Ghostscript.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace plat {

// `bytes` as a PostScript string literal: in parentheses, with parentheses and backslashes
// escaped and every byte outside printable ASCII written as an octal escape, so that any
// text (a file name, a web address) reads back byte for byte.
std::string PostScriptString(const std::string& bytes);

// One code point as the hex digits of its UTF-16BE form (four, or eight for a surrogate pair),
// as PostScript hex strings and PDF text strings hold it.
std::string Utf16Hex(char32_t c);

// Bytes as hex digits (two a byte, capitals), as PostScript hex strings hold them.
std::string HexBytes(const std::string& bytes);

// The code -> text pairs of a PDF font's /ToUnicode CMap (a PostScript resource): bfchar, and
// bfrange in both forms; the text as UTF-16BE bytes.
using ToUnicodeMap = std::map<uint32_t, std::string>;
ToUnicodeMap ParseToUnicode(const std::string& cmap);

// A /ToUnicode CMap of `codeBytes`-byte codes giving each code of `map` its text.
std::string ToUnicodeCMap(const ToUnicodeMap& map, int codeBytes);

}  // namespace plat
