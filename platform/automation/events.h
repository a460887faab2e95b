// Events: a source keeps its sinks; raising an event calls each sink with copies of the
// arguments, in the order the sinks were connected.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "object.h"

namespace plat {

class EventSource {
 public:
  // Connects a sink; the returned cookie disconnects it.
  int32_t Advise(ObjectRef sink);
  void Unadvise(int32_t cookie);
  void UnadviseAll() { sinks_.clear(); }
  size_t SinkCount() const { return sinks_.size(); }

  // Calls `event` on every sink as a method with copies of `args`, passed by reference so
  // that a sink may write into its copy. A sink without that member is skipped; any other
  // failure of a sink propagates to the raiser.
  void Raise(const std::string& event, const std::vector<Variant>& args) const;

 private:
  struct Sink {
    int32_t cookie;
    ObjectRef object;
  };
  std::vector<Sink> sinks_;
  int32_t next_ = 1;
};

// A sink made of one function that receives every event by name.
class FunctionSink : public Object {
 public:
  using Fn = std::function<void(const std::string& event, Args& args)>;
  explicit FunctionSink(Fn fn) : fn_(std::move(fn)) {}
  Variant Invoke(const std::string& member, CallKind kind, Args& args) override;
  std::string ClassName() const override { return "FunctionSink"; }

 private:
  Fn fn_;
};

}  // namespace plat
