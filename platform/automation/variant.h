// Variant: the dialect's one value type, with its conversions and errors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace plat {

class Object;
using ObjectRef = std::shared_ptr<Object>;

// Type codes as the automation platform numbers them.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,  // 16-bit
  Long = 3,     // 32-bit
  Single = 4,
  Double = 5,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,  // only as the mark of an omitted optional argument
  Boolean = 11,
  Array = 0x2000,  // an array of Variants
};

class Variant;

// A one-dimensional array with any lower bound. Arrays are values: copying a Variant
// that holds one copies the elements.
class VArray {
 public:
  VArray() = default;
  VArray(int32_t lower, int32_t upper);  // upper < lower gives an empty array
  VArray(int32_t lower, std::vector<Variant> items);

  int32_t LBound() const { return lower_; }
  int32_t UBound() const;
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Element access by index; outside LBound..UBound raises 9.
  Variant& operator[](int32_t index);
  const Variant& operator[](int32_t index) const;
  // New bounds; `preserve` keeps the elements that stay in range (the lower bound must
  // then stay as it was, else error 9), otherwise every element becomes Empty.
  void Redim(int32_t lower, int32_t upper, bool preserve);

  const std::vector<Variant>& items() const { return items_; }
  bool operator==(const VArray& other) const;

 private:
  int32_t lower_ = 0;
  std::vector<Variant> items_;
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(int16_t v);   // Integer
  Variant(int32_t v);   // Long
  Variant(float v);     // Single
  Variant(double v);    // Double
  Variant(bool v);      // Boolean (True is -1)
  Variant(const char* v);
  Variant(std::string v);
  Variant(std::string_view v);
  Variant(ObjectRef v);  // Object (a null reference is Nothing)
  Variant(VArray v);

  static Variant Null();
  // The mark of an omitted optional argument.
  static Variant Missing();
  // An OLE date: days since 30 Dec 1899, the fraction the time of day.
  static Variant Date(double oleDate);
  // A Nothing object reference.
  static Variant Nothing() { return Variant(ObjectRef()); }

  VarType Type() const;
  // The dialect's type name: "Empty", "Null", "Integer", "Long", "Single", "Double",
  // "Date", "String", "Object" (or "Nothing"), "Error", "Boolean", "Variant()".
  std::string TypeName() const;

  bool IsEmpty() const { return Type() == VarType::Empty; }
  bool IsNull() const { return Type() == VarType::Null; }
  bool IsMissing() const { return Type() == VarType::Error; }
  bool IsObject() const { return Type() == VarType::Object; }
  bool IsNothing() const;
  bool IsArray() const { return Type() == VarType::Array; }
  bool IsString() const { return Type() == VarType::String; }
  // A number, a Boolean, a date, Empty, or text that reads as a number.
  bool IsNumeric() const;

  // Conversions with the dialect's rules. Numbers round halves to even when a whole number
  // is wanted; out of range raises 6; text that is no number, an object or an array
  // raises 13; Null raises 94.
  int16_t ToInteger() const;
  int32_t ToLong() const;
  float ToSingle() const;
  double ToDouble() const;
  // Any non-zero number is True; text "True"/"False" (any case) or a number.
  bool ToBool() const;
  // Booleans give "True"/"False", numbers as the dialect writes them, Empty gives "".
  std::string ToString() const&;
  // The same; a text is moved out of a value that goes away (no copy of it is made).
  std::string ToString() &&;
  // Nothing, or the object; anything else raises 13.
  ObjectRef ToObject() const;
  double ToDate() const;

  // True only for a value equal to -1 (the automation True), as "= True" compares.
  bool IsExactlyTrue() const;

  VArray& Array();
  const VArray& Array() const;

  // Same type and same value (arrays element by element, objects by identity).
  bool operator==(const Variant& other) const;

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct MissingTag {
    bool operator==(const MissingTag&) const = default;
  };
  struct DateValue {
    double d;
    bool operator==(const DateValue&) const = default;
  };
  struct BoolValue {
    bool b;
    bool operator==(const BoolValue&) const = default;
  };
  using Storage = std::variant<std::monostate, NullTag, int16_t, int32_t, float, double, DateValue,
                               std::string, ObjectRef, MissingTag, BoolValue, VArray>;
  Storage v_;
};

// Builds a zero-based array of the given values (the dialect's Array()).
Variant MakeArray(std::vector<Variant> items, int32_t lower = 0);

// Reads text as a number the way conversions do: blanks around, an optional sign, digits
// with one point and an optional exponent. Returns false when the text is no number.
bool ParseNumber(const std::string& text, double& out);

}  // namespace plat
