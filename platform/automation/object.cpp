/*
 * Lets callers use a member of an automation object by its name. The overloads that take a Variant
 * unwrap it to an ObjectRef and hand over to the ObjectRef overloads, which raise when the
 * reference is null and otherwise go through Object::Invoke with the matching call kind.
 */
#include "object.h"

#include <algorithm>

#include "error.h"
#include "text.h"

namespace plat {

const char* CallKindName(CallKind kind) {
  switch (kind) {
    case CallKind::Method:
      return "call";
    case CallKind::PropertyGet:
      return "get";
    case CallKind::PropertyPut:
      return "put";
    case CallKind::PropertyPutRef:
      return "putref";
  }
  return "?";
}

Arg Named(std::string name, Variant value) {
  return Arg(std::move(value)).Named(std::move(name));
}

Arg NamedRef(std::string name, Variant& variable) {
  return Arg::Ref(variable).Named(std::move(name));
}

bool SameName(const std::string& a, const std::string& b) {
  return EqualsNoCase(a, b);
}

Variant Call(const ObjectRef& obj, const std::string& member, Args args) {
  if (!obj) Raise(kErrObjectNotSet);
  // args is this function's own copy, so what the callee writes into a by-value argument is
  // dropped on return, while a by-reference one still points at the caller's variable.
  return obj->Invoke(member, CallKind::Method, args);
}

Variant Get(const ObjectRef& obj, const std::string& member, Args args) {
  if (!obj) Raise(kErrObjectNotSet);
  return obj->Invoke(member, CallKind::PropertyGet, args);
}

void Put(const ObjectRef& obj, const std::string& member, Variant value, Args index) {
  if (!obj) Raise(kErrObjectNotSet);
  // The new value goes in behind the positional arguments and before the named ones: for the index
  // {1, Named("x", 2)} the count is 1, so the object receives 1, value, x.
  index.insert(
      index.begin() + static_cast<long>(std::count_if(index.begin(), index.end(),
                                                      [](const Arg& a) { return !a.isNamed(); })),
      Arg(std::move(value)));
  obj->Invoke(member, CallKind::PropertyPut, index);
}

namespace {
// Refuses a Variant of another type with the same error as an unset reference.
ObjectRef ObjectOf(const Variant& v) {
  if (!v.IsObject()) Raise(kErrObjectNotSet);
  return v.ToObject();
}
}  // namespace

Variant Call(const Variant& obj, const std::string& member, Args args) {
  return Call(ObjectOf(obj), member, std::move(args));
}
Variant Get(const Variant& obj, const std::string& member, Args args) {
  return Get(ObjectOf(obj), member, std::move(args));
}
void Put(const Variant& obj, const std::string& member, Variant value, Args index) {
  Put(ObjectOf(obj), member, std::move(value), std::move(index));
}

}  // namespace plat
