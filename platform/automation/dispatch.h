// Objects declared from a table of members: names, dispatch ids, parameters with their
// types, by-value marks and stored defaults. The table binds positional and named
// arguments, fills omitted optionals, converts to the declared types and writes
// by-reference parameters back into the caller's variables.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "object.h"

namespace plat {

// Declared type of a parameter or result.
enum class ParamType { Variant, String, Boolean, Integer, Long, Single, Double, Date, Object };

struct ParamDef {
  std::string name;
  ParamType type = ParamType::Variant;
  bool optional = false;
  bool byValue = false;
  // The default stored for an optional parameter; without one an omitted parameter
  // arrives as "" (text), 0 (number), False (Boolean), Nothing (object) or Missing (Variant).
  std::optional<Variant> defaultValue;
};

// A parameter of the given type; chain .Opt(), .ByVal(), .Def(v) to refine.
struct P : ParamDef {
  P(std::string n, ParamType t) {
    name = std::move(n);
    type = t;
  }
  P& Opt() {
    optional = true;
    return *this;
  }
  P& ByVal() {
    byValue = true;
    return *this;
  }
  P& Def(Variant v) {
    optional = true;
    defaultValue = std::move(v);
    return *this;
  }
};

// The bound arguments of one call, in parameter order.
class Bound {
 public:
  Variant& operator[](size_t i) { return values_.at(i); }
  const Variant& operator[](size_t i) const { return values_.at(i); }
  size_t size() const { return values_.size(); }
  // True when the argument was omitted (for Variant parameters: it arrives as Missing).
  bool Omitted(size_t i) const { return omitted_.at(i); }

  std::string Str(size_t i) const { return values_.at(i).ToString(); }
  bool Bool(size_t i) const { return values_.at(i).ToBool(); }
  int16_t Int(size_t i) const { return values_.at(i).ToInteger(); }
  int32_t Lng(size_t i) const { return values_.at(i).ToLong(); }
  double Dbl(size_t i) const { return values_.at(i).ToDouble(); }

 private:
  friend class MemberTable;
  std::vector<Variant> values_;
  std::vector<bool> omitted_;
};

using Handler = std::function<Variant(Object& self, Bound& args)>;

struct MemberDef {
  std::string name;
  int32_t dispId = 0;
  CallKind kind = CallKind::Method;
  std::vector<ParamDef> params;
  std::optional<ParamType> result;  // none for a Sub
  Handler handler;
};

// A class's members in interface order.
class MemberTable {
 public:
  MemberTable& Add(MemberDef def);

  // Typed helpers: the handler receives the concrete object.
  template <typename T>
  MemberTable& Method(std::string name, int32_t dispId, std::vector<ParamDef> params,
                      std::optional<ParamType> result, std::function<Variant(T&, Bound&)> fn) {
    return Add({std::move(name), dispId, CallKind::Method, std::move(params), result,
                Wrap<T>(std::move(fn))});
  }
  template <typename T>
  MemberTable& PropGet(std::string name, int32_t dispId, ParamType result,
                       std::function<Variant(T&, Bound&)> fn, std::vector<ParamDef> params = {}) {
    return Add({std::move(name), dispId, CallKind::PropertyGet, std::move(params), result,
                Wrap<T>(std::move(fn))});
  }
  // The new value is the last parameter.
  template <typename T>
  MemberTable& PropPut(std::string name, int32_t dispId, std::vector<ParamDef> params,
                       std::function<Variant(T&, Bound&)> fn) {
    return Add({std::move(name), dispId, CallKind::PropertyPut, std::move(params), std::nullopt,
                Wrap<T>(std::move(fn))});
  }

  // The member of that name and kind; a method also answers a property get (the dialect
  // cannot tell `x = o.M` from a call). nullptr when absent.
  const MemberDef* Find(const std::string& name, CallKind kind) const;
  const MemberDef* FindById(int32_t dispId, CallKind kind) const;
  // Dispatch id of a name; -1 when unknown.
  int32_t DispIdOf(const std::string& name) const;
  const std::vector<MemberDef>& members() const { return members_; }

  // Binds the arguments to the member's parameters, runs it and writes by-reference
  // parameters back. Raises 448 for an unknown named argument, 449 for an omitted required
  // one, 450 for too many, and the conversion errors of the declared types.
  Variant Run(const MemberDef& def, Object& self, Args& args) const;

 private:
  template <typename T>
  static Handler Wrap(std::function<Variant(T&, Bound&)> fn) {
    return [fn = std::move(fn)](Object& self, Bound& b) { return fn(static_cast<T&>(self), b); };
  }
  std::vector<MemberDef> members_;
};

// Converts a value to a declared type (errors as the conversions give them).
Variant Coerce(const Variant& v, ParamType type);

// Base class of objects declared by a member table.
class TableObject : public Object {
 public:
  Variant Invoke(const std::string& member, CallKind kind, Args& args) override;
  Variant InvokeById(int32_t dispId, CallKind kind, Args& args);

 protected:
  virtual const MemberTable& Members() const = 0;
};

}  // namespace plat
