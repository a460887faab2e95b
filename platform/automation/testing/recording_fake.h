// A recording fake automation object for tests: it records every call in order and
// answers with scripted results, child objects or errors.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/error.h"
#include "automation/object.h"

namespace plat::testing {

struct RecordedArg {
  Variant value;
  bool byRef = false;
  std::string name;  // empty for a positional argument
};

struct CallRecord {
  std::string object;  // the fake's name
  std::string member;  // "" for a creation through the fake's factory
  CallKind kind = CallKind::Method;
  std::vector<RecordedArg> args;

  // Positional argument i (error when absent) and a named argument (nullptr when absent).
  const Variant& Arg(size_t i) const;
  const Variant* NamedArg(const std::string& name) const;
  // "Word.Documents.Open("a.doc", ReadOnly:=True)", "App.Visible = False", "App.Name",
  // "create Word"; by-reference arguments are marked with "&".
  std::string Text() const;
};

// One log shared by a fake and its children, so the order across objects is visible.
class CallLog {
 public:
  void Add(CallRecord r) { calls_.push_back(std::move(r)); }
  const std::vector<CallRecord>& calls() const { return calls_; }
  std::vector<std::string> Lines() const;
  // The calls of one member (any object), in order.
  std::vector<CallRecord> Of(const std::string& member) const;
  void Clear() { calls_.clear(); }

 private:
  std::vector<CallRecord> calls_;
};

class RecordingFake : public Object {
 public:
  static std::shared_ptr<RecordingFake> Create(std::string name,
                                               std::shared_ptr<CallLog> log = nullptr);
  RecordingFake(std::string name, std::shared_ptr<CallLog> log);

  // Scripts for a member (any call kind). Answers queue up: each call takes the next one,
  // and the last one stays for every further call.
  RecordingFake& Returns(const std::string& member, Variant result);
  RecordingFake& Fails(const std::string& member, int32_t number, std::string description,
                       std::string source = {});
  // The latest answer of `member` also writes `value` into by-reference argument `index`.
  RecordingFake& WritesBack(const std::string& member, size_t index, Variant value);
  // A custom answer computed from the arguments.
  RecordingFake& Answers(const std::string& member, std::function<Variant(Args&)> fn);
  // The member answers with a child fake (named "<name>.<member>" unless given) that shares
  // this fake's log; returns the child for scripting.
  std::shared_ptr<RecordingFake> Child(const std::string& member, std::string childName = {});

  // A factory that hands out this fake and records each creation as "create <name>".
  ObjectFactory Factory();

  const std::shared_ptr<CallLog>& log() const { return log_; }
  const std::string& name() const { return name_; }

  Variant Invoke(const std::string& member, CallKind kind, Args& args) override;
  std::string ClassName() const override { return name_; }

 private:
  struct Answer {
    Variant result;
    std::optional<AutomationError> error;
    std::vector<std::pair<size_t, Variant>> writeBacks;
    std::function<Variant(Args&)> fn;
  };
  Answer& NewAnswer(const std::string& member);

  std::string name_;
  std::shared_ptr<CallLog> log_;
  std::map<std::string, std::deque<Answer>> answers_;  // by lower-case member
  std::map<std::string, Variant> properties_;          // values put, by lower-case member
};

}  // namespace plat::testing
