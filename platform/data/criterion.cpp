/*
 * Parses a search criterion such as "Age >= 5" into column, operator and value, and tests field
 * values against it. ParseCriterion walks the text once from left to right with one index, and
 * whatever does not fit goes to BadCriterion, which throws. Meets then takes LIKE to the wildcard
 * matcher and the other operators to Compare, whose sign decides the result. A criterion is parsed
 * once and can be tested against many rows.
 */
#include "data/criterion.h"

#include <cctype>
#include <cstddef>

#include "automation/text.h"
#include "data/errors.h"

namespace plat::data {
namespace {

[[noreturn]] void BadCriterion() {
  RaiseData(kErrArguments, kSourceRecordset);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

void SkipBlanks(const std::string& s, size_t& i) {
  while (i < s.size() && IsBlank(s[i]))
    ++i;
}

bool IsOperatorChar(char c) {
  return c == '=' || c == '<' || c == '>';
}

// Compares two numbers or two texts: <0, 0, >0.
int Compare(const Variant& field, const Variant& value) {
  if (field.IsString() && value.IsString()) {
    std::string a = LCase(field.ToString());
    std::string b = LCase(value.ToString());
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  double a = 0;
  double b = 0;
  if (field.IsString()) {
    // A text field against a number: the number is compared as text.
    std::string t = LCase(field.ToString());
    std::string n = value.ToString();
    // Text order applies here, not number order: "10" sorts before "9".
    return t < n ? -1 : (t > n ? 1 : 0);
  }
  a = field.ToDouble();
  if (value.IsString()) {
    // Quoted text against a numeric field has to read as a number, so '12' works and 'abc' raises
    // the argument error.
    if (!ParseNumber(value.ToString(), b)) BadCriterion();
  } else {
    b = value.ToDouble();
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Wildcard match of code points: '*' and '%' stand for any run of characters.
bool Like(const std::vector<char32_t>& text, const std::vector<char32_t>& pattern) {
  size_t t = 0;
  size_t p = 0;
  // npos means that no wildcard has been met yet, so a mismatch is final.
  size_t starP = std::string::npos;
  size_t starT = 0;
  while (t < text.size()) {
    // The wildcard test comes before the equality test, so a "*" in the pattern is not taken as a
    // literal character.
    if (p < pattern.size() && (pattern[p] == U'*' || pattern[p] == U'%')) {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starP != std::string::npos) {
      // On a mismatch the last wildcard swallows one more character and matching resumes behind
      // it. With "abcb" and "*b", the "b" at index 1 matches but text is left over, so the
      // wildcard grows until the final "b" fits.
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  // Wildcards left at the end match an empty run, so "ab" meets "ab*".
  while (p < pattern.size() && (pattern[p] == U'*' || pattern[p] == U'%'))
    ++p;
  return p == pattern.size();
}

}  // namespace

// Example: "[Last Name] LIKE 'o''b*'" gives the column Last Name, the operator Like and the value
// o'b*.
Criterion ParseCriterion(const std::string& text) {
  Criterion c;
  size_t i = 0;
  SkipBlanks(text, i);
  // Column.
  if (i < text.size() && text[i] == '[') {
    size_t close = text.find(']', i + 1);
    if (close == std::string::npos) BadCriterion();
    c.column = text.substr(i + 1, close - i - 1);
    i = close + 1;
  } else {
    size_t start = i;
    // An operator character ends the name too, so "Age>=5" needs no blanks.
    while (i < text.size() && !IsBlank(text[i]) && !IsOperatorChar(text[i]))
      ++i;
    c.column = text.substr(start, i - start);
  }
  if (c.column.empty()) BadCriterion();
  SkipBlanks(text, i);
  // Operator.
  auto takes = [&](const char* op) {
    std::string o(op);
    if (text.compare(i, o.size(), o) != 0) return false;
    i += o.size();
    return true;
  };
  // Two-character operators are tried first; otherwise "<=" would be taken as "<" and the "=" left
  // over would spoil the value.
  if (takes("<=")) {
    c.op = Criterion::Op::LessEqual;
  } else if (takes(">=")) {
    c.op = Criterion::Op::GreaterEqual;
  } else if (takes("<>")) {
    c.op = Criterion::Op::NotEqual;
  } else if (takes("=")) {
    c.op = Criterion::Op::Equal;
  } else if (takes("<")) {
    c.op = Criterion::Op::Less;
  } else if (takes(">")) {
    c.op = Criterion::Op::Greater;
  } else if (UCase(text.substr(i, 4)) == "LIKE" &&
             (i + 4 == text.size() || IsBlank(text[i + 4]) || text[i + 4] == '\'')) {
    // LIKE counts only when a blank, a quote or the end of the text follows, so "LIKE5" is
    // refused.
    i += 4;
    c.op = Criterion::Op::Like;
  } else {
    BadCriterion();
  }
  SkipBlanks(text, i);
  // Value.
  if (i < text.size() && text[i] == '\'') {
    std::string value;
    bool closed = false;
    for (++i; i < text.size(); ++i) {
      if (text[i] == '\'') {
        // Two quotes in a row stand for one inside the text; a single one closes it.
        if (i + 1 < text.size() && text[i + 1] == '\'') {
          value += '\'';
          ++i;
        } else {
          closed = true;
          ++i;
          break;
        }
      } else {
        value += text[i];
      }
    }
    if (!closed) BadCriterion();
    c.value = Variant(value);
  } else {
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i]))
      ++i;
    double number = 0;
    std::string word = text.substr(start, i - start);
    if (word.empty() || !ParseNumber(word, number)) BadCriterion();
    // LIKE needs quoted text, so a bare number after it is refused.
    if (c.op == Criterion::Op::Like) BadCriterion();
    c.value = Variant(number);
  }
  SkipBlanks(text, i);
  // Only one condition is allowed: in "a = 1 AND b = 2" the text from AND on is left over and
  // raises the error.
  if (i != text.size()) BadCriterion();
  return c;
}

bool Meets(const Criterion& criterion, const Variant& fieldValue) {
  // Null and Empty fail here before the operator is looked at, so even "<>" does not match them.
  if (fieldValue.IsNull() || fieldValue.IsEmpty()) return false;
  if (criterion.op == Criterion::Op::Like) {
    return Like(ToCodePoints(LCase(fieldValue.ToString())),
                ToCodePoints(LCase(criterion.value.ToString())));
  }
  int order = Compare(fieldValue, criterion.value);
  switch (criterion.op) {
    case Criterion::Op::Equal:
      return order == 0;
    case Criterion::Op::NotEqual:
      return order != 0;
    case Criterion::Op::Less:
      return order < 0;
    case Criterion::Op::Greater:
      return order > 0;
    case Criterion::Op::LessEqual:
      return order <= 0;
    case Criterion::Op::GreaterEqual:
      return order >= 0;
    case Criterion::Op::Like:
      break;
  }
  return false;
}

}  // namespace plat::data
