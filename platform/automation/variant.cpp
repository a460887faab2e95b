#include "variant.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "error.h"
#include "object.h"
#include "text.h"

namespace plat {
namespace {

constexpr int32_t kErrInvalidUseOfNull = 94;

double WholeInRange(double d, double lo, double hi) {
  double r = RoundHalfEven(d);
  // The range is tested after rounding, so -32768.5 still fits an Integer (it rounds to -32768)
  // while 32767.5 becomes 32768 and overflows. NaN needs its own test because it passes both
  // comparisons, and casting it to an integer would be undefined.
  if (std::isnan(r) || r < lo || r > hi) Raise(kErrOverflow);
  return r;
}

}  // namespace

VArray::VArray(int32_t lower, int32_t upper) : lower_(lower) {
  // The count is worked out in 64 bits because upper - lower can exceed int32_t. Bounds 1 to 3
  // give 3 elements.
  if (upper >= lower) items_.resize(static_cast<size_t>(int64_t{upper} - lower + 1));
}

VArray::VArray(int32_t lower, std::vector<Variant> items)
    : lower_(lower), items_(std::move(items)) {}

int32_t VArray::UBound() const {
  // An empty array gives lower_ - 1, so the index checks below refuse every index.
  return lower_ + static_cast<int32_t>(items_.size()) - 1;
}

Variant& VArray::operator[](int32_t index) {
  if (index < lower_ || index > UBound()) Raise(kErrSubscript);
  return items_[static_cast<size_t>(int64_t{index} - lower_)];
}

const Variant& VArray::operator[](int32_t index) const {
  if (index < lower_ || index > UBound()) Raise(kErrSubscript);
  return items_[static_cast<size_t>(int64_t{index} - lower_)];
}

void VArray::Redim(int32_t lower, int32_t upper, bool preserve) {
  // Checked before anything changes, so a refused call leaves the array as it was. An empty array
  // has no elements to keep in place and may take a new lower bound.
  if (preserve && lower != lower_ && !items_.empty()) Raise(kErrSubscript);
  size_t n = upper >= lower ? static_cast<size_t>(int64_t{upper} - lower + 1) : 0;
  // Without this, resize would keep the old values of the elements that remain.
  if (!preserve) items_.clear();
  items_.resize(n);
  lower_ = lower;
}

Variant::Variant(int16_t v) : v_(v) {}
Variant::Variant(int32_t v) : v_(v) {}
Variant::Variant(float v) : v_(v) {}
Variant::Variant(double v) : v_(v) {}
Variant::Variant(bool v) : v_(BoolValue{v}) {}
// A null pointer becomes an empty text. Without this overload a string literal would convert to
// bool, which C++ prefers to building a std::string.
Variant::Variant(const char* v) : v_(std::string(v ? v : "")) {}
Variant::Variant(std::string v) : v_(std::move(v)) {}
Variant::Variant(std::string_view v) : v_(std::string(v)) {}
Variant::Variant(ObjectRef v) : v_(std::move(v)) {}
Variant::Variant(VArray v) : v_(std::move(v)) {}

Variant Variant::Null() {
  Variant r;
  r.v_ = NullTag{};
  return r;
}

Variant Variant::Missing() {
  Variant r;
  r.v_ = MissingTag{};
  return r;
}

Variant Variant::Date(double oleDate) {
  Variant r;
  // The wrapper keeps a date apart from a Double holding the same number, for Type and for
  // comparison.
  r.v_ = DateValue{oleDate};
  return r;
}

VarType Variant::Type() const {
  // The cases follow the order of the alternatives in Storage, not the VarType codes: a date is
  // alternative 6 but has code 7. Reordering or inserting an alternative means changing this
  // switch as well.
  switch (v_.index()) {
    case 0:
      return VarType::Empty;
    case 1:
      return VarType::Null;
    case 2:
      return VarType::Integer;
    case 3:
      return VarType::Long;
    case 4:
      return VarType::Single;
    case 5:
      return VarType::Double;
    case 6:
      return VarType::Date;
    case 7:
      return VarType::String;
    case 8:
      return VarType::Object;
    case 9:
      return VarType::Error;
    case 10:
      return VarType::Boolean;
    default:
      return VarType::Array;
  }
}

std::string Variant::TypeName() const {
  switch (Type()) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::Integer:
      return "Integer";
    case VarType::Long:
      return "Long";
    case VarType::Single:
      return "Single";
    case VarType::Double:
      return "Double";
    case VarType::Date:
      return "Date";
    case VarType::String:
      return "String";
    case VarType::Object:
      return IsNothing() ? "Nothing" : "Object";
    case VarType::Error:
      return "Error";
    case VarType::Boolean:
      return "Boolean";
    case VarType::Array:
      return "Variant()";
  }
  return "Variant";
}

bool Variant::IsNothing() const {
  const auto* o = std::get_if<ObjectRef>(&v_);
  // False for a value that is no object at all; only an object reference that is null counts.
  return o && !*o;
}

bool ParseNumber(const std::string& text, double& out) {
  std::string t = Trim(text);
  while (!t.empty() && (t.back() == '\t' || t.back() == '\r' || t.back() == '\n'))
    t.pop_back();
  if (t.empty()) return false;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  bool digits = false, point = false;
  // The form is checked by hand because strtod alone would also accept hexadecimal, "inf" and
  // "nan".
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    size_t k = j;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9')
      ++k;
    // An exponent mark needs at least one digit after it, so "1e" and "1e+" are no numbers.
    if (k == j) return false;
    i = k;
  }
  if (i != t.size()) return false;
  // strtod does not clear errno on success, so an old ERANGE would look like a failure here. Text
  // such as "1e400" is refused, but out has been written by then; use it only when the result is
  // true.
  errno = 0;
  out = std::strtod(t.c_str(), nullptr);
  return errno != ERANGE;
}

bool Variant::IsNumeric() const {
  switch (Type()) {
    case VarType::Empty:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
    case VarType::Boolean:
      return true;
    case VarType::String: {
      double d;
      return ParseNumber(std::get<std::string>(v_), d);
    }
    default:
      return false;
  }
}

double Variant::ToDouble() const {
  switch (Type()) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      Raise(kErrInvalidUseOfNull);
    case VarType::Integer:
      return std::get<int16_t>(v_);
    case VarType::Long:
      return std::get<int32_t>(v_);
    case VarType::Single:
      return std::get<float>(v_);
    case VarType::Double:
      return std::get<double>(v_);
    case VarType::Date:
      return std::get<DateValue>(v_).d;
    case VarType::Boolean:
      // True is -1 as a number, so it also converts to -1 in ToInteger and ToLong.
      return std::get<BoolValue>(v_).b ? -1 : 0;
    case VarType::String: {
      const std::string& s = std::get<std::string>(v_);
      double d;
      // Numbers are tried first; only then do the words count, in any case and with blanks around
      // them.
      if (ParseNumber(s, d)) return d;
      std::string u = UCase(Trim(s));
      if (u == "TRUE") return -1;
      if (u == "FALSE") return 0;
      Raise(kErrTypeMismatch);
    }
    default:
      Raise(kErrTypeMismatch);
  }
}

int16_t Variant::ToInteger() const {
  return static_cast<int16_t>(WholeInRange(ToDouble(), -32768, 32767));
}

int32_t Variant::ToLong() const {
  return static_cast<int32_t>(WholeInRange(ToDouble(), -2147483648.0, 2147483647.0));
}

float Variant::ToSingle() const {
  double d = ToDouble();
  // Only a finite value can overflow here; infinity and NaN pass through to the float.
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) Raise(kErrOverflow);
  return static_cast<float>(d);
}

double Variant::ToDate() const {
  return ToDouble();
}

bool Variant::ToBool() const {
  if (Type() == VarType::Boolean) return std::get<BoolValue>(v_).b;
  return ToDouble() != 0;
}

std::string Variant::ToString() const& {
  switch (Type()) {
    case VarType::Empty:
      return "";
    case VarType::Null:
      Raise(kErrInvalidUseOfNull);
    case VarType::Integer:
      return NumberText(int64_t{std::get<int16_t>(v_)});
    case VarType::Long:
      return NumberText(int64_t{std::get<int32_t>(v_)});
    case VarType::Single:
      return NumberText(static_cast<double>(std::get<float>(v_)));
    case VarType::Double:
      return NumberText(std::get<double>(v_));
    case VarType::Date:
      return NumberText(std::get<DateValue>(v_).d);
    case VarType::Boolean:
      return std::get<BoolValue>(v_).b ? "True" : "False";
    case VarType::String:
      return std::get<std::string>(v_);
    default:
      Raise(kErrTypeMismatch);
  }
}

std::string Variant::ToString() && {
  // The text is moved out, leaving this value a String with unspecified contents. Other types take
  // the const overload.
  if (auto* text = std::get_if<std::string>(&v_)) return std::move(*text);
  return std::as_const(*this).ToString();
}

ObjectRef Variant::ToObject() const {
  // Nothing comes back as a null pointer without an error, so callers must test it before use. The
  // copy shares ownership of the object.
  if (const auto* o = std::get_if<ObjectRef>(&v_)) return *o;
  Raise(kErrTypeMismatch);
}

bool Variant::IsExactlyTrue() const {
  switch (Type()) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
      // Stricter than ToBool: 1 is not accepted, only -1 is. Dates and Empty are left to the
      // default, so a date of -1 gives false.
      return ToDouble() == -1;
    case VarType::String: {
      double d;
      if (ParseNumber(std::get<std::string>(v_), d)) return d == -1;
      return UCase(Trim(std::get<std::string>(v_))) == "TRUE";
    }
    default:
      return false;
  }
}

VArray& Variant::Array() {
  // The reference points into this value, so changes through it alter the stored array, and it
  // ends when another value is assigned.
  if (auto* a = std::get_if<VArray>(&v_)) return *a;
  Raise(kErrTypeMismatch);
}

const VArray& Variant::Array() const {
  if (const auto* a = std::get_if<VArray>(&v_)) return *a;
  Raise(kErrTypeMismatch);
}

bool VArray::operator==(const VArray& other) const {
  // Bounds count as well: the same elements starting at 0 and at 1 are not equal.
  return lower_ == other.lower_ && items_ == other.items_;
}

bool Variant::operator==(const Variant& other) const {
  // std::variant compares the alternative first, so Integer 1 and Long 1 differ. Two Nulls are
  // equal here.
  return v_ == other.v_;
}

Variant MakeArray(std::vector<Variant> items, int32_t lower) {
  return Variant(VArray(lower, std::move(items)));
}

}  // namespace plat
