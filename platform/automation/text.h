// The dialect's text rules, each in one place. Texts are UTF-8; lengths and positions are
// counted in characters (code points), positions from 1.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Blanks (U+0020 only) removed from the left, the right, or both sides.
std::string LTrim(std::string_view s);
std::string RTrim(std::string_view s);
std::string Trim(std::string_view s);

// ASCII letters only change case.
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
// Equal but for the case of ASCII letters: the platform's comparison of names (keys, values,
// sections, classes, titles, file names).
bool EqualsNoCase(std::string_view a, std::string_view b);

// Number of characters.
int32_t Len(std::string_view s);
// The first n characters (all when n >= Len); n < 0 raises error 5.
std::string Left(std::string_view s, int32_t n);
// The last n characters; n < 0 raises error 5.
std::string Right(std::string_view s, int32_t n);
// From character `start` (1-based, < 1 raises 5) to the end, or `length` characters.
std::string Mid(std::string_view s, int32_t start);
std::string Mid(std::string_view s, int32_t start, int32_t length);
// 1-based position of `find` in `s` at or after `start`, 0 when absent; an empty `find`
// gives `start` (when start <= Len + 1). Binary compare unless `ignoreCase` (ASCII fold).
int32_t InStr(std::string_view s, std::string_view find, int32_t start = 1,
              bool ignoreCase = false);
// Last position of `find` that starts at or before `start` (-1: the end), 0 when absent.
int32_t InStrRev(std::string_view s, std::string_view find, int32_t start = -1,
                 bool ignoreCase = false);
// Text cut at every occurrence of the delimiter; empty pieces kept; "" gives no pieces.
std::vector<std::string> Split(std::string_view s, std::string_view delimiter);
// Every occurrence of `find` replaced (binary compare).
std::string Replace(std::string_view s, std::string_view find, std::string_view with);

// Character codes: ChrW gives the character of a code point; AscW the code of the first
// character (error 5 for ""). Codes 0-255 are U+0000-U+00FF.
std::string ChrW(int32_t code);
int32_t AscW(std::string_view s);
// The characters of a text as code points, and back.
std::vector<char32_t> ToCodePoints(std::string_view s);
std::string FromCodePoints(const std::vector<char32_t>& cps);
// One code point appended as UTF-8; a value beyond Unicode is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t c);
// Strict UTF-8: the sequence at byte `i` into `out`, `i` moved past it; false (nothing moved)
// when it is malformed, overlong, a surrogate or beyond U+10FFFF. ValidUtf8: every sequence is.
bool NextUtf8(std::string_view s, size_t& i, char32_t& out);
bool ValidUtf8(std::string_view s);

// The leading decimal number of a text: blanks (and tabs, line feeds) skipped, an optional
// sign, digits with at most one decimal point and an optional exponent, read up to the
// first character that does not fit. "" and text without a number give 0.
double Val(std::string_view s);

// Rounds to a whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
double RoundHalfEven(double d);

// A number as the dialect writes it: "-" for negatives, no leading blank, whole numbers
// without a point, others with up to 15 significant digits.
std::string NumberText(double d);
std::string NumberText(int64_t n);

// Local time as "mm/dd/yyyy hh:mm:ss am/pm" (12-hour clock, lower-case am/pm).
std::string FormatTimeStamp(const std::tm& t);

}  // namespace plat
