/*
 * Turns UTF-8 text into characters and back, and builds the dialect's string functions and its
 * reading and writing of numbers on top. Functions that count characters go through DecodeAt,
 * directly or by way of ByteOffset and ToCodePoints, so lengths, cuts and search positions agree
 * even on malformed bytes. Split, Replace, trimming and case changes work on bytes, looking for
 * whole sequences or ASCII characters. NextUtf8 is a separate strict decoder that reports
 * malformed input instead of replacing it. No state is kept between calls.
 */
#include "text.h"

#include <cmath>
#include <cstdio>

#include "error.h"

namespace plat {
namespace {

// Decodes one UTF-8 sequence at s[i]; malformed bytes are taken one by one as U+FFFD.
char32_t DecodeAt(std::string_view s, size_t& i) {
  // Callers make sure that i < s.size(). Where char is signed, bytes from 0x80 up would be
  // negative without the cast and pass the ASCII test below.
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // i + extra is the index of the last byte the lead byte calls for, so this catches a sequence
  // cut off by the end of the text before the loop reads past it.
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh: E2
      // 41 42 gives U+FFFD, then A and B.
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
    // 0xE9.
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Byte offset of character index `chars` (0-based); s.size() when past the end.
size_t ByteOffset(std::string_view s, int64_t chars) {
  size_t i = 0;
  while (chars > 0 && i < s.size()) {
    DecodeAt(s, i);
    --chars;
  }
  return i;
}

char32_t FoldAscii(char32_t c) {
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

bool MatchAt(const std::vector<char32_t>& s, size_t pos, const std::vector<char32_t>& f,
             bool ignoreCase) {
  // Keeps s[pos + k] in range for the whole loop.
  if (pos + f.size() > s.size()) return false;
  for (size_t k = 0; k < f.size(); ++k) {
    char32_t a = s[pos + k], b = f[k];
    if (ignoreCase) {
      a = FoldAscii(a);
      b = FoldAscii(b);
    }
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::vector<char32_t> ToCodePoints(std::string_view s) {
  std::vector<char32_t> out;
  // Each decoded character uses up at least one byte, so the byte count is always room enough.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size())
    out.push_back(DecodeAt(s, i));
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example U+20AC becomes E2 82 AC: the top four bits go into the lead byte, then two
    // groups of six.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string FromCodePoints(const std::vector<char32_t>& cps) {
  std::string out;
  out.reserve(cps.size());
  for (char32_t c : cps)
    AppendUtf8(out, c);
  return out;
}

bool NextUtf8(std::string_view s, size_t& i, char32_t& out) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // i must be below s.size(); ValidUtf8 ensures this with its loop condition.
  const unsigned char c = b(i);
  int extra = 0;
  char32_t value = 0, least = 0;
  if (c < 0x80) {
    out = c;
    ++i;
    return true;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1, value = c & 0x1F, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, value = c & 0x0F, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, value = c & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (i + extra >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    value = (value << 6) | (b(i + k) & 0x3F);
  }
  // least is the smallest value that needs this many bytes, which exposes overlong forms: C0 80
  // decodes to 0, below 0x80. out and i are set only after this test, so a refused sequence leaves
  // both untouched.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  out = value;
  i += extra + 1;
  return true;
}

bool ValidUtf8(std::string_view s) {
  char32_t c;
  for (size_t i = 0; i < s.size();)
    if (!NextUtf8(s, i, c)) return false;
  return true;
}

std::string LTrim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string Trim(std::string_view s) {
  return LTrim(RTrim(s));
}

std::string UCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

std::string LCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

int32_t Len(std::string_view s) {
  int32_t n = 0;
  size_t i = 0;
  while (i < s.size()) {
    DecodeAt(s, i);
    ++n;
  }
  return n;
}

std::string Left(std::string_view s, int32_t n) {
  if (n < 0) Raise(kErrInvalidCall);
  return std::string(s.substr(0, ByteOffset(s, n)));
}

std::string Right(std::string_view s, int32_t n) {
  if (n < 0) Raise(kErrInvalidCall);
  int32_t len = Len(s);
  if (n >= len) return std::string(s);
  // Counting from the end becomes counting from the front: the last 2 of 5 characters begin at
  // character index 3.
  return std::string(s.substr(ByteOffset(s, len - n)));
}

std::string Mid(std::string_view s, int32_t start) {
  if (start < 1) Raise(kErrInvalidCall);
  // ByteOffset stops at s.size(), where substr gives an empty text rather than throwing, so a
  // start past the end yields "".
  return std::string(s.substr(ByteOffset(s, start - 1)));
}

std::string Mid(std::string_view s, int32_t start, int32_t length) {
  if (start < 1 || length < 0) Raise(kErrInvalidCall);
  size_t b = ByteOffset(s, start - 1);
  std::string_view rest = s.substr(b);
  // length is counted from the cut, not from the beginning of s; a length beyond the rest takes
  // all of it.
  return std::string(rest.substr(0, ByteOffset(rest, length)));
}

int32_t InStr(std::string_view s, std::string_view find, int32_t start, bool ignoreCase) {
  if (start < 1) Raise(kErrInvalidCall);
  auto hs = ToCodePoints(s);
  auto fs = ToCodePoints(find);
  // The place just after the last character is still accepted, so an empty find there returns
  // start. This test must come before the one for an empty find.
  if (static_cast<size_t>(start) > hs.size() + 1) return 0;
  if (fs.empty()) return start;
  for (size_t p = start - 1; p + fs.size() <= hs.size(); ++p)
    if (MatchAt(hs, p, fs, ignoreCase)) return static_cast<int32_t>(p + 1);
  return 0;
}

int32_t InStrRev(std::string_view s, std::string_view find, int32_t start, bool ignoreCase) {
  if (start == 0 || start < -1) Raise(kErrInvalidCall);
  auto hs = ToCodePoints(s);
  auto fs = ToCodePoints(find);
  int64_t len = static_cast<int64_t>(hs.size());
  if (start == -1) start = static_cast<int32_t>(len);
  if (start > len) return 0;
  if (fs.empty()) return start;
  // The first candidate ends at character start, so the whole match lies within the first start
  // characters. Looking for "bc" in "abcabc" with start 5 tries p = 3, 2, then 1, and returns 2.
  for (int64_t p = start - static_cast<int64_t>(fs.size()); p >= 0; --p)
    if (MatchAt(hs, static_cast<size_t>(p), fs, ignoreCase)) return static_cast<int32_t>(p + 1);
  return 0;
}

std::vector<std::string> Split(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  if (delimiter.empty()) {
    out.emplace_back(s);
    return out;
  }
  size_t b = 0;
  for (;;) {
    size_t e = s.find(delimiter, b);
    if (e == std::string_view::npos) {
      out.emplace_back(s.substr(b));
      return out;
    }
    // Neighbouring or trailing delimiters give empty pieces: "a,,b" is cut into "a", "" and "b",
    // and "a," into "a" and "".
    out.emplace_back(s.substr(b, e - b));
    b = e + delimiter.size();
  }
}

std::string Replace(std::string_view s, std::string_view find, std::string_view with) {
  // An empty find would match at b without moving it on, and the loop would not end.
  if (find.empty()) return std::string(s);
  std::string out;
  size_t b = 0;
  for (;;) {
    size_t e = s.find(find, b);
    if (e == std::string_view::npos) break;
    out.append(s.substr(b, e - b));
    out.append(with);
    // The search goes on behind the match in s, so inserted text is not searched again: replacing
    // "aa" by "a" in "aaa" gives "aa".
    b = e + find.size();
  }
  out.append(s.substr(b));
  return out;
}

std::string ChrW(int32_t code) {
  if (code < 0 || code > 0x10FFFF) Raise(kErrInvalidCall);
  std::string out;
  AppendUtf8(out, static_cast<char32_t>(code));
  return out;
}

int32_t AscW(std::string_view s) {
  if (s.empty()) Raise(kErrInvalidCall);
  size_t i = 0;
  return static_cast<int32_t>(DecodeAt(s, i));
}

double Val(std::string_view s) {
  std::string digits;
  bool point = false;
  bool any = false;
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (i < s.size() && blank(s[i]))
    ++i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    if (s[i] == '-') digits += '-';
    ++i;
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    // Blanks inside the number are skipped too: "1 234.5 kg" reads as 1234.5.
    if (blank(c)) continue;
    if (c >= '0' && c <= '9') {
      digits += c;
      any = true;
    } else if (c == '.' && !point) {
      digits += c;
      point = true;
    } else {
      break;
    }
  }
  // A lone sign or point has put something into digits but is still no number.
  if (!any) return 0.0;
  return std::strtod(digits.c_str(), nullptr);
}

double RoundHalfEven(double d) {
  double f = std::floor(d);
  double diff = d - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  // Only exact halves get here. For -2.5, f is -3, which is odd, so the result is -2; for 2.5, f
  // is 2 and stays. NaN also falls through and remains NaN.
  return std::fmod(f, 2.0) == 0.0 ? f : f + 1;
}

std::string NumberText(int64_t n) {
  return std::to_string(n);
}

std::string NumberText(double d) {
  // Negative zero equals 0 as well, so it is written without a sign.
  if (d == 0) return "0";
  if (std::floor(d) == d && std::fabs(d) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  char buf[40];
  // Fifteen digits hide binary rounding noise, so 0.1 + 0.2 reads 0.3. Whole numbers from 1e15 up
  // also come here and take an exponent: 1E+15.
  std::snprintf(buf, sizeof buf, "%.15G", d);
  return buf;
}

std::string FormatTimeStamp(const std::tm& t) {
  // Hour 0 becomes 12 am, 12 stays 12 pm and 13 becomes 01 pm.
  int hour12 = t.tm_hour % 12;
  if (hour12 == 0) hour12 = 12;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d %s", t.tm_mon + 1, t.tm_mday,
                t.tm_year + 1900, hour12, t.tm_min, t.tm_sec, t.tm_hour < 12 ? "am" : "pm");
  return buf;
}

}  // namespace plat
