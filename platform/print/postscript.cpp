/*
 * Writes text and font maps in PostScript syntax, and reads ToUnicode CMaps and Distiller security
 * settings back out of it. Reading a CMap goes in steps: the text is cut into tokens, hex tokens
 * become bytes, and code bytes become the integer keys of the map. Writing goes the other way,
 * from integer keys to big-endian codes of a fixed width. Nothing is kept between calls but
 * constant tables and compiled patterns.
 */
#include "print/postscript.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <vector>

namespace plat {

std::string PostScriptString(const std::string& bytes) {
  std::string out = "(";
  // The unsigned type keeps bytes from 0x80 up positive, so "%03o" prints three digits and not
  // those of a sign-extended int.
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      // The escape has a fixed three digits so that a digit following in the text is not read as
      // part of it: a newline and then "1" gives \0121.
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

std::string Utf16Hex(char32_t c) {
  char buffer[16];
  if (c > 0xFFFF) {
    // The 20 bits left after the subtraction are split ten and ten: U+1F600 leaves 0xF600, which
    // gives D83D and DE00.
    c -= 0x10000;
    std::snprintf(buffer, sizeof buffer, "%04X%04X", unsigned(0xD800 + (c >> 10)),
                  unsigned(0xDC00 + (c & 0x3FF)));
  } else {
    std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c));
  }
  return buffer;
}

namespace {

std::vector<std::string> CMapTokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '<' || c == '[' || c == ']') {
      if (c == '<') {
        size_t end = text.find('>', i);
        // A "<" that is never closed ends the scan; the tokens found before it are still returned.
        if (end == std::string::npos) break;
        tokens.push_back(text.substr(i, end - i + 1));
        i = end + 1;
      } else {
        tokens.emplace_back(1, c);
        ++i;
      }
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '%') {
      while (i < text.size() && text[i] != '\n' && text[i] != '\r')
        ++i;
    } else {
      size_t start = i;
      // A word also ends at a bracket, so "beginbfchar<01>" without a blank gives two tokens.
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
             text[i] != '<' && text[i] != '[' && text[i] != ']')
        ++i;
      tokens.push_back(text.substr(start, i - start));
    }
  }
  return tokens;
}

// Characters that are not hex digits are dropped, and an odd count gets a final 0, as PostScript
// does: <ABC> becomes the bytes AB C0. "<>" succeeds with no bytes; on false, `bytes` is left as
// it was.
bool HexToken(const std::string& token, std::string& bytes) {
  if (token.size() < 2 || token.front() != '<' || token.back() != '>') return false;
  std::string digits;
  for (char c : token.substr(1, token.size() - 2))
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2) digits += '0';
  bytes.clear();
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return true;
}

// Reads the bytes as a big-endian number: 01 02 gives 258, and no bytes give 0.
uint32_t Code(const std::string& bytes) {
  uint32_t code = 0;
  for (unsigned char b : bytes)
    code = (code << 8) | b;
  return code;
}

}  // namespace

std::string HexBytes(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

ToUnicodeMap ParseToUnicode(const std::string& text) {
  ToUnicodeMap map;
  const std::vector<std::string> t = CMapTokens(text);
  std::string a, b, c;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == "beginbfchar") {
      // Tokens go in pairs of code and text. The bound on i + 1 ends a section that breaks off
      // before its end word, and a code listed twice keeps the later text.
      for (++i; i + 1 < t.size() && t[i] != "endbfchar"; i += 2)
        if (HexToken(t[i], a) && HexToken(t[i + 1], b)) map[Code(a)] = b;
    } else if (t[i] == "beginbfrange") {
      for (++i; i + 2 < t.size() && t[i] != "endbfrange";) {
        if (!HexToken(t[i], a) || !HexToken(t[i + 1], b)) {
          // Moves on by one token, not three, to find the next place where two hex tokens stand
          // together.
          ++i;
          continue;
        }
        const uint32_t lo = Code(a), hi = Code(b);
        if (t[i + 2] == "[") {
          size_t j = i + 3;
          // The closing bracket ends the list here, not `hi`. An element that is not hex still
          // uses up its code, so the later ones stay in step.
          for (uint32_t code = lo; j < t.size() && t[j] != "]"; ++j, ++code)
            if (HexToken(t[j], c)) map[code] = c;
          i = j + 1;
        } else {
          if (HexToken(t[i + 2], c) && hi >= lo && hi - lo < 65536) {
            std::string value = c;
            for (uint32_t code = lo; code <= hi; ++code) {
              map[code] = value;
              // Only the last byte counts up: codes 3 to 5 with <0041> get 0041, 0042 and 0043.
              if (!value.empty()) value.back() = static_cast<char>(value.back() + 1);
            }
          }
          i += 3;
        }
      }
    }
  }
  return map;
}

// `codeBytes` must be from 1 to 4, because the shift below works on 32-bit keys.
std::string ToUnicodeCMap(const ToUnicodeMap& map, int codeBytes) {
  const std::string last(static_cast<size_t>(codeBytes), '\xFF');
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<" +
      HexBytes(std::string(static_cast<size_t>(codeBytes), '\0')) + "> <" + HexBytes(last) +
      ">\nendcodespacerange\n";
  // Collected first because each section states its number of entries ahead of them, and codes
  // with empty text must not be counted.
  std::vector<std::pair<uint32_t, std::string>> entries;
  for (const auto& [code, text] : map)
    if (!text.empty()) entries.emplace_back(code, text);
  // The CMap format allows at most 100 entries in a section, so 250 entries become sections of
  // 100, 100 and 50.
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t n = std::min<size_t>(100, entries.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (size_t j = i; j < i + n; ++j) {
      std::string code;
      // The highest byte goes first, matching how Code reads it: key 0x0102 in two bytes is
      // written <0102>.
      for (int k = codeBytes - 1; k >= 0; --k)
        code += static_cast<char>((entries[j].first >> (8 * k)) & 0xFF);
      out += "<" + HexBytes(code) + "> <" + HexBytes(entries[j].second) + ">\n";
    }
    out += "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

DistillerSecurity DistillerSecurityOf(const std::string& jobOptions) {
  static const std::regex owner(R"(/OwnerPassword\s*\(([^()\\]*)\))");
  static const std::regex user(R"(/UserPassword\s*\(([^()\\]*)\))");
  static const std::regex permissions(R"(/Permissions\s+(-?[0-9]{1,11}))");
  DistillerSecurity security;
  std::smatch m;
  if (std::regex_search(jobOptions, m, owner)) security.ownerPassword = m[1].str();
  if (std::regex_search(jobOptions, m, user)) security.userPassword = m[1].str();
  // A password given as "()" counts as none, and /Permissions alone does not turn encryption on.
  security.encrypts = !security.ownerPassword.empty() || !security.userPassword.empty();
  // The pattern takes at most 11 digits, which always fit in a long long, so stoll cannot throw
  // here.
  if (std::regex_search(jobOptions, m, permissions)) security.permissions = std::stoll(m[1].str());
  return security;
}

}  // namespace plat
