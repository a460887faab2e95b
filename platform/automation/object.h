// Objects called by member name: the late-bound face of every automation object.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "variant.h"

namespace plat {

class EventSource;

enum class CallKind { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };

const char* CallKindName(CallKind kind);

// One argument of a call: positional or named, by value or by reference. A by-reference
// argument points at the caller's variable, which the callee may write back into.
class Arg {
 public:
  Arg(Variant value) : value_(std::move(value)) {}
  template <typename T>
  Arg(T value) : value_(Variant(std::move(value))) {}

  static Arg Ref(Variant& variable) {
    Arg a{Variant()};
    a.ref_ = &variable;
    return a;
  }
  // An omitted optional argument in a positional place.
  static Arg Missing() { return Arg(Variant::Missing()); }

  // Gives the argument a name (a named argument).
  Arg&& Named(std::string name) && {
    name_ = std::move(name);
    return std::move(*this);
  }

  bool byRef() const { return ref_ != nullptr; }
  const std::string& name() const { return name_; }
  bool isNamed() const { return !name_.empty(); }
  Variant& value() { return ref_ ? *ref_ : value_; }
  const Variant& value() const { return ref_ ? *ref_ : value_; }

 private:
  Variant value_;
  Variant* ref_ = nullptr;
  std::string name_;
};

// A named argument by value: Named("ReadOnly", true).
Arg Named(std::string name, Variant value);
// A named argument by reference.
Arg NamedRef(std::string name, Variant& variable);

// Positional arguments first, then named ones. For a property put the new value is the
// last positional argument.
using Args = std::vector<Arg>;

// An automation object. Reference-counted through ObjectRef; dropping the last reference
// releases it.
class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  // Calls a member by name (matched without regard to case). Unknown members raise 438.
  virtual Variant Invoke(const std::string& member, CallKind kind, Args& args) = 0;

  // The class name the object reports (for messages and the recording fake).
  virtual std::string ClassName() const { return "Object"; }

  // The object's outgoing events, where clients connect their sinks; nullptr for an
  // object that raises none.
  virtual EventSource* Events() { return nullptr; }
};

using ObjectFactory = std::function<ObjectRef()>;

// Late-bound calls on an object reference; Nothing raises 91.
Variant Call(const ObjectRef& obj, const std::string& member, Args args = {});
Variant Get(const ObjectRef& obj, const std::string& member, Args args = {});
void Put(const ObjectRef& obj, const std::string& member, Variant value, Args index = {});
// The same on a Variant that holds an object.
Variant Call(const Variant& obj, const std::string& member, Args args = {});
Variant Get(const Variant& obj, const std::string& member, Args args = {});
void Put(const Variant& obj, const std::string& member, Variant value, Args index = {});

// Case-insensitive comparison of member and argument names (ASCII).
bool SameName(const std::string& a, const std::string& b);

}  // namespace plat
