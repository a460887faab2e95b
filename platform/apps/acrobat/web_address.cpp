#include "web_address.h"

#include <cstdio>

#include "text_utf.h"

namespace plat::acrobat {

namespace {

bool StartsWith(const std::u32string& text, size_t at, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (at + i >= text.size()) return false;
    if (FoldCase(text[at + i]) != char32_t(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

bool Trailing(char32_t c) {
  return std::u32string_view(U".,;:!?)]}>\"'\u201D\u2019\u00BB").find(c) !=
         std::u32string_view::npos;
}

int Balance(const std::u32string& text, size_t first, size_t end, char32_t open, char32_t close) {
  int depth = 0;
  for (size_t i = first; i < end; ++i) {
    if (text[i] == open) ++depth;
    if (text[i] == close) --depth;
  }
  return depth;
}

}  // namespace

std::optional<WebAddress> FindWebAddress(const std::u32string& word) {
  // The address begins with its scheme or "www." where no letter or digit stands before it:
  // "(http://a.org)", "href='http://a.org'" and "see:www.a.org" hold one.
  size_t first = std::u32string::npos, rest = 0;
  std::string prefix;
  for (size_t at = 0; at < word.size() && first == std::u32string::npos; ++at) {
    if (at > 0 && IsWordCharacter(word[at - 1])) continue;
    for (const char* scheme : {"http://", "https://", "ftp://", "www."}) {
      if (!StartsWith(word, at, scheme)) continue;
      first = at;
      rest = at + std::char_traits<char>::length(scheme);
      prefix = scheme[0] == 'w' ? "http://" : "";
      break;
    }
  }
  if (first == std::u32string::npos) return std::nullopt;
  // Punctuation after it is not part of it, but a closing bracket that it opened is.
  size_t end = word.size();
  while (end > rest && Trailing(word[end - 1])) {
    const char32_t c = word[end - 1];
    if ((c == U')' && Balance(word, first, end - 1, U'(', U')') > 0) ||
        (c == U']' && Balance(word, first, end - 1, U'[', U']') > 0))
      break;
    --end;
  }
  if (rest >= end || !IsWordCharacter(word[rest])) return std::nullopt;
  // "www." needs a host name with a dot in it: "www.example.org".
  if (!prefix.empty()) {
    size_t dot = word.find(U'.', rest);
    if (dot == std::u32string::npos || dot + 1 >= end || !IsWordCharacter(word[dot + 1]))
      return std::nullopt;
  }

  WebAddress address;
  address.first = first;
  address.last = end - 1;
  address.uri = prefix;
  for (unsigned char b : EncodeUtf8(word.substr(first, end - first))) {
    if (b < 0x21 || b > 0x7E) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", b);
      address.uri += escaped;
    } else {
      address.uri += static_cast<char>(b);
    }
  }
  return address;
}

}  // namespace plat::acrobat
