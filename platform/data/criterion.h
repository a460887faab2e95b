// Internal: the search criterion of Recordset::Find, parsed, never turned into SQL.
#pragma once

#include <string>

#include "automation/variant.h"

namespace plat::data {

struct Criterion {
  enum class Op { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, Like };
  std::string column;
  Op op = Op::Equal;
  Variant value;  // a Double for a number, a String for quoted text
};

// Parses "column operator value": the column a name or [a name]; the operator =, <>, <, >,
// <=, >= or LIKE; the value a number or text in single quotes with a quote inside written
// twice. Anything else raises error 3001.
Criterion ParseCriterion(const std::string& text);

// Whether a field value meets the criterion. Text compares without regard to letter case;
// LIKE takes * or % for any run of characters; Null meets nothing. A text value compared
// with a numeric field that is no number raises error 3001.
bool Meets(const Criterion& criterion, const Variant& fieldValue);

}  // namespace plat::data
