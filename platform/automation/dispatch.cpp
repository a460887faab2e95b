/*
 * Turns a call by name or dispatch id into a call of a declared handler. TableObject looks the
 * member up in the table its class supplies and passes it to Run, which matches arguments to
 * parameters, converts them, calls the handler and copies by-reference values back. Lookup and
 * binding errors are raised before the handler starts, so they leave the caller's variables
 * untouched.
 */
#include "dispatch.h"

#include "error.h"

namespace plat {
namespace {

constexpr int32_t kErrWrongArgCount = 450;

// A stored default goes through the same conversion as a passed argument, so a numeric default on
// a String parameter arrives as text.
Variant OmittedValue(const ParamDef& p) {
  if (p.defaultValue) return Coerce(*p.defaultValue, p.type);
  switch (p.type) {
    case ParamType::String:
      return Variant("");
    case ParamType::Boolean:
      return Variant(false);
    case ParamType::Integer:
      return Variant(int16_t{0});
    case ParamType::Long:
      return Variant(int32_t{0});
    case ParamType::Single:
      return Variant(0.0f);
    case ParamType::Double:
      return Variant(0.0);
    case ParamType::Date:
      return Variant::Date(0);
    case ParamType::Object:
      return Variant::Nothing();
    case ParamType::Variant:
      return Variant::Missing();
  }
  return Variant::Missing();
}

}  // namespace

Variant Coerce(const Variant& v, ParamType type) {
  switch (type) {
    case ParamType::Variant:
      return v;
    case ParamType::String:
      return Variant(v.ToString());
    case ParamType::Boolean:
      return Variant(v.ToBool());
    case ParamType::Integer:
      return Variant(v.ToInteger());
    case ParamType::Long:
      return Variant(v.ToLong());
    case ParamType::Single:
      return Variant(v.ToSingle());
    case ParamType::Double:
      return Variant(v.ToDouble());
    case ParamType::Date:
      return Variant::Date(v.ToDate());
    case ParamType::Object:
      // Tested before ToObject so that an Empty value arrives as Nothing.
      if (v.IsEmpty()) return Variant::Nothing();
      return Variant(v.ToObject());
  }
  return v;
}

MemberTable& MemberTable::Add(MemberDef def) {
  members_.push_back(std::move(def));
  return *this;
}

const MemberDef* MemberTable::Find(const std::string& name, CallKind kind) const {
  const MemberDef* method = nullptr;
  for (const auto& m : members_) {
    if (!SameName(m.name, name)) continue;
    if (m.kind == kind) return &m;
    if (m.kind == CallKind::PropertyPut && kind == CallKind::PropertyPutRef) return &m;
    if (m.kind == CallKind::Method && kind == CallKind::PropertyGet) method = &m;
    if (m.kind == CallKind::PropertyGet && kind == CallKind::Method) method = &m;
  }
  return method;
}

// Stricter than Find: the only substitute is a method answering a property get, and the first
// match in table order wins.
const MemberDef* MemberTable::FindById(int32_t dispId, CallKind kind) const {
  for (const auto& m : members_)
    if (m.dispId == dispId &&
        (m.kind == kind || (m.kind == CallKind::Method && kind == CallKind::PropertyGet)))
      return &m;
  return nullptr;
}

// The kind is ignored, so a get and a put of one name need the same id for FindById to reach both.
int32_t MemberTable::DispIdOf(const std::string& name) const {
  for (const auto& m : members_)
    if (SameName(m.name, name)) return m.dispId;
  return -1;
}

Variant MemberTable::Run(const MemberDef& def, Object& self, Args& args) const {
  const size_t n = def.params.size();
  std::vector<Arg*> source(n, nullptr);
  size_t positional = 0;
  for (auto& a : args) {
    if (a.isNamed()) {
      size_t k = 0;
      while (k < n && !SameName(def.params[k].name, a.name()))
        ++k;
      // A parameter already filled raises the same error as an unknown name.
      if (k == n || source[k]) Raise(kErrNamedArgNotFound);
      source[k] = &a;
    } else {
      if (positional >= n) Raise(kErrWrongArgCount);
      source[positional++] = &a;
    }
  }
  Bound b;
  b.values_.resize(n);
  b.omitted_.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    const ParamDef& p = def.params[i];
    // An explicitly passed Missing counts as omitted.
    if (!source[i] || source[i]->value().IsMissing()) {
      if (!p.optional) Raise(kErrArgNotOptional);
      b.values_[i] = OmittedValue(p);
      b.omitted_[i] = true;
    } else {
      b.values_[i] = Coerce(source[i]->value(), p.type);
    }
  }
  // By-reference arguments reach the caller's variables as the member left them, also when
  // the member fails: the caller's variable is the member's to write.
  auto writeBack = [&] {
    // The converted value goes back: a variable passed to a Long parameter returns holding a Long
    // unless the handler stored another type.
    for (size_t i = 0; i < n; ++i)
      if (source[i] && source[i]->byRef() && !def.params[i].byValue)
        source[i]->value() = b.values_[i];
  };
  Variant result;
  try {
    result = def.handler(self, b);
  } catch (...) {
    writeBack();
    throw;
  }
  writeBack();
  // Conversion comes after the write-back, so a result that fails to convert still leaves the
  // by-reference variables updated.
  if (def.result && *def.result != ParamType::Variant) return Coerce(result, *def.result);
  return result;
}

Variant TableObject::Invoke(const std::string& member, CallKind kind, Args& args) {
  const MemberTable& t = Members();
  const MemberDef* def = t.Find(member, kind);
  if (!def) Raise(kErrNoSuchMember);
  return t.Run(*def, *this, args);
}

Variant TableObject::InvokeById(int32_t dispId, CallKind kind, Args& args) {
  const MemberTable& t = Members();
  const MemberDef* def = t.FindById(dispId, kind);
  if (!def) Raise(kErrNoSuchMember);
  return t.Run(*def, *this, args);
}

}  // namespace plat
