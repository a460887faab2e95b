/*
 * Delivers events to connected sinks by invoking the event's name as a method on each. Cookies
 * count up from 1 and are not reused after Unadvise.
 */
#include "events.h"

#include <algorithm>

#include "error.h"

namespace plat {

int32_t EventSource::Advise(ObjectRef sink) {
  // Qualified because the member Raise hides the free function.
  if (!sink) plat::Raise(kErrObjectNotSet);
  sinks_.push_back({next_, std::move(sink)});
  return next_++;
}

void EventSource::Unadvise(int32_t cookie) {
  std::erase_if(sinks_, [cookie](const Sink& s) { return s.cookie == cookie; });
}

void EventSource::Raise(const std::string& event, const std::vector<Variant>& args) const {
  // A sink may disconnect itself while handling the event: walk a copy.
  std::vector<Sink> sinks = sinks_;
  for (const Sink& s : sinks) {
    // Copied anew for each sink, so one sink's writes do not reach the next.
    std::vector<Variant> copies = args;
    Args call;
    for (auto& v : copies)
      call.push_back(Arg::Ref(v));
    try {
      s.object->Invoke(event, CallKind::Method, call);
    } catch (const AutomationError& e) {
      if (e.number() != kErrNoSuchMember) throw;
    }
  }
}

Variant FunctionSink::Invoke(const std::string& member, CallKind, Args& args) {
  fn_(member, args);
  return Variant();
}

}  // namespace plat
