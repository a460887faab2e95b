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
// The security a Distiller job-options program asks for with `/OwnerPassword (...)`,
// `/UserPassword (...)` and `/Permissions N` among its distiller parameters. Ghostscript does
// not take these inside setdistillerparams: the Distiller applies them to what it wrote.
struct DistillerSecurity {
  bool encrypts = false;  // it names a password that is not empty
  std::string ownerPassword;
  std::string userPassword;
  int64_t permissions = -4;  // the PDF permission bits (-4: everything allowed)
  // The password that opens what it encrypts (the owner's when there is one).
  const std::string& OpeningPassword() const {
    return ownerPassword.empty() ? userPassword : ownerPassword;
  }
};
DistillerSecurity DistillerSecurityOf(const std::string& jobOptions);

}  // namespace plat
