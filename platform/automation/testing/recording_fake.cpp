/*
 * Stands in for a real automation object: Invoke logs the call, then replies from the queue
 * scripted for that member, or from the values put earlier when nothing is scripted. The scripting
 * methods fill those queues under the lower-case member name. Children write into their parent's
 * log, so one log shows the order of calls across objects, and CallRecord turns an entry into the
 * text that tests compare.
 */
#include "recording_fake.h"

#include "automation/text.h"

namespace plat::testing {
namespace {

// Writes a value so that its kind stays visible: text gets quotes, which tells "1" from the number
// 1. Arrays recurse into their elements and show the lower bound first, so "a" and "b" from bound
// 1 give Array(1: "a", "b").
std::string ValueText(const Variant& v) {
  switch (v.Type()) {
    case VarType::String:
      return "\"" + v.ToString() + "\"";
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::Error:
      return "Missing";
    case VarType::Object: {
      ObjectRef o = v.ToObject();
      return o ? "<" + o->ClassName() + ">" : "Nothing";
    }
    case VarType::Array: {
      const VArray& a = v.Array();
      std::string s = "Array(" + std::to_string(a.LBound()) + ":";
      for (int32_t i = a.LBound(); i <= a.UBound(); ++i)
        s += (i == a.LBound() ? " " : ", ") + ValueText(a[i]);
      return s + ")";
    }
    default:
      return v.ToString();
  }
}

}  // namespace

const Variant& CallRecord::Arg(size_t i) const {
  size_t k = 0;
  for (const auto& a : args) {
    // Named arguments are passed over without being counted, so i is a place among the positional
    // ones and not an index into args.
    if (!a.name.empty()) continue;
    if (k++ == i) return a.value;
  }
  throw AutomationError(kErrSubscript, "CallRecord", "no positional argument " + std::to_string(i));
}

// The pointer leads into this record's args and is good only as long as the record lives and args
// is not changed.
const Variant* CallRecord::NamedArg(const std::string& n) const {
  for (const auto& a : args)
    if (!a.name.empty() && SameName(a.name, n)) return &a.value;
  return nullptr;
}

std::string CallRecord::Text() const {
  // An empty member marks a creation logged by Factory, which has no arguments to show.
  if (member.empty()) return "create " + object;
  std::vector<std::string> parts;
  for (const auto& a : args)
    parts.push_back((a.name.empty() ? "" : a.name + ":=") + (a.byRef ? "&" : "") +
                    ValueText(a.value));
  std::string head = object + "." + member;
  if (kind == CallKind::PropertyPut || kind == CallKind::PropertyPutRef) {
    std::string value = parts.empty() ? "" : parts.back();
    if (!parts.empty()) parts.pop_back();
    std::string index;
    for (size_t i = 0; i < parts.size(); ++i)
      index += (i ? ", " : "") + parts[i];
    // With its value split off, a put shows parentheses only if index arguments remain:
    // "App.Visible = False", but "App.Item(2) = 5".
    return head + (parts.empty() ? "" : "(" + index + ")") + " = " + value;
  }
  // A get without arguments prints bare, like "App.Name", while a method without arguments keeps
  // its parentheses, like "App.Quit()".
  if (kind == CallKind::PropertyGet && parts.empty()) return head;
  std::string list;
  for (size_t i = 0; i < parts.size(); ++i)
    list += (i ? ", " : "") + parts[i];
  return head + "(" + list + ")";
}

std::vector<std::string> CallLog::Lines() const {
  std::vector<std::string> out;
  for (const auto& c : calls_)
    out.push_back(c.Text());
  return out;
}

std::vector<CallRecord> CallLog::Of(const std::string& member) const {
  std::vector<CallRecord> out;
  for (const auto& c : calls_)
    if (SameName(c.member, member)) out.push_back(c);
  return out;
}

std::shared_ptr<RecordingFake> RecordingFake::Create(std::string name,
                                                     std::shared_ptr<CallLog> log) {
  return std::make_shared<RecordingFake>(std::move(name), std::move(log));
}

RecordingFake::RecordingFake(std::string name, std::shared_ptr<CallLog> log)
    : name_(std::move(name)), log_(log ? std::move(log) : std::make_shared<CallLog>()) {}

RecordingFake::Answer& RecordingFake::NewAnswer(const std::string& member) {
  auto& q = answers_[LCase(member)];
  q.emplace_back();
  return q.back();
}

RecordingFake& RecordingFake::Returns(const std::string& member, Variant result) {
  NewAnswer(member).result = std::move(result);
  return *this;
}

RecordingFake& RecordingFake::Fails(const std::string& member, int32_t number,
                                    std::string description, std::string source) {
  NewAnswer(member).error = AutomationError(number, std::move(source), std::move(description));
  return *this;
}

// Attaches to the answer queued last, so it has to follow the Returns or Fails it belongs to. With
// nothing queued it starts an answer whose result is Empty.
RecordingFake& RecordingFake::WritesBack(const std::string& member, size_t index, Variant value) {
  auto& q = answers_[LCase(member)];
  if (q.empty()) q.emplace_back();
  q.back().writeBacks.emplace_back(index, std::move(value));
  return *this;
}

RecordingFake& RecordingFake::Answers(const std::string& member, std::function<Variant(Args&)> fn) {
  NewAnswer(member).fn = std::move(fn);
  return *this;
}

std::shared_ptr<RecordingFake> RecordingFake::Child(const std::string& member,
                                                    std::string childName) {
  auto child = Create(childName.empty() ? name_ + "." + member : std::move(childName), log_);
  // The queued answer holds a strong reference to the child, so the child stays alive while that
  // answer is in the queue.
  Returns(member, Variant(ObjectRef(child)));
  return child;
}

ObjectFactory RecordingFake::Factory() {
  // The factory keeps a weak reference, so a stored factory doesn't keep the fake alive; once the
  // fake is gone, creating raises an error. shared_from_this needs a fake owned by a shared_ptr,
  // as Create makes it.
  std::weak_ptr<RecordingFake> weak = std::static_pointer_cast<RecordingFake>(shared_from_this());
  return [weak]() -> ObjectRef {
    auto self = weak.lock();
    if (!self) throw AutomationError(kErrCannotCreateObject);
    self->log_->Add({self->name_, "", CallKind::Method, {}});
    return self;
  };
}

Variant RecordingFake::Invoke(const std::string& member, CallKind kind, Args& args) {
  CallRecord rec{name_, member, kind, {}};
  for (const auto& a : args)
    rec.args.push_back({a.value(), a.byRef(), a.name()});
  // Logged before any answer is chosen, so a call that is scripted to fail still appears, and
  // by-reference arguments show the value they had on entry.
  log_->Add(std::move(rec));

  const std::string key = LCase(member);
  auto it = answers_.find(key);
  if (it == answers_.end() || it->second.empty()) {
    // Without a script the fake acts as a plain property store: a put is remembered, and a later
    // get or method call of that name returns it. A name never put gives Empty.
    if (kind == CallKind::PropertyPut || kind == CallKind::PropertyPutRef) {
      if (!args.empty()) properties_[key] = args.back().value();
    } else if (auto p = properties_.find(key); p != properties_.end()) {
      return p->second;
    }
    return Variant();
  }
  auto& q = it->second;
  // Taken as a copy, because pop_front destroys the queued one and a custom function may script
  // this member again while it runs.
  Answer answer = q.front();
  // The last answer is never removed: with 3 and 5 queued, the calls give 3, 5, 5 and so on.
  if (q.size() > 1) q.pop_front();
  // Written before the error is thrown, so a failing call can still fill its output arguments. The
  // index counts places in args, named ones included; a place out of range or passed by value is
  // skipped.
  for (auto& [index, value] : answer.writeBacks)
    if (index < args.size() && args[index].byRef()) args[index].value() = value;
  if (answer.error) throw *answer.error;
  if (answer.fn) return answer.fn(args);
  return answer.result;
}

}  // namespace plat::testing
