// The two Distiller classes and the table of classes their in-process server serves.
#include "distiller.h"

#include <atomic>
#include <string>

#include "automation/declared.h"
#include "automation/dispatch.h"
#include "automation/events.h"
#include "automation/inproc_server.h"
#include "gs_job.h"
#include "win/clock.h"

namespace plat::distiller {
namespace {

// Exposes PostScript-to-PDF conversion as two automation classes over one shared base. Each class
// declares its members in a table whose handlers unpack the bound arguments and call Distil, which
// runs the job through RunJob and returns its status. One class passes its event source along, the
// other passes null and so reports by status alone. Constructors and destructors of the shared
// base keep this count, which the server description at the end reports as its live objects.
std::atomic<int> alive{0};

// State and conversion shared by both classes.
class DistillerBase : public TableObject {
 public:
  DistillerBase() { ++alive; }
  ~DistillerBase() override { --alive; }

 protected:
  // T is the concrete class, because the handlers receive the object as T&. A getter and its
  // setter share one member id (2 or 3); ids 1 and 4 belong to the conversion methods.
  template <typename T>
  static void AddFlags(MemberTable& t) {
    t.PropGet<T>("bShowWindow", 2, ParamType::Boolean,
                 [](T& o, Bound&) { return Variant(o.bShowWindow_); });
    t.PropPut<T>("bShowWindow", 2, {P("value", ParamType::Boolean)}, [](T& o, Bound& a) {
      o.bShowWindow_ = a.Bool(0);
      return Variant();
    });
    t.PropGet<T>("bSpoolJobs", 3, ParamType::Boolean,
                 [](T& o, Bound&) { return Variant(o.bSpoolJobs_); });
    t.PropPut<T>("bSpoolJobs", 3, {P("value", ParamType::Boolean)}, [](T& o, Bound& a) {
      o.bSpoolJobs_ = a.Bool(0);
      return Variant();
    });
  }

  static std::vector<ParamDef> JobParams() {
    return {P("strInputPostScript", ParamType::String), P("strOutputPDF", ParamType::String),
            P("strJobOptions", ParamType::String)};
  }

  // One job, its events raised through `events` when given (on this thread, during the call).
  static int16_t Distil(const std::string& in, const std::string& out, const std::string& options,
                        bool applySecurity, EventSource* events) {
    auto raise = [&](const char* name, std::vector<Variant> args) {
      if (events) events->Raise(name, args);
    };
    raise("OnJobStart", {Variant(in), Variant(out)});
    // The timeout is read again for each job, so a changed setting applies from the next call.
    JobRequest request{in, out, options, applySecurity, TimeoutSeconds()};
    JobCallbacks cb;
    cb.log = [&](const std::string& m) { raise("OnLogMessage", {Variant(m)}); };
    cb.page = [&](int32_t n) { raise("OnPageNumber", {Variant(n)}); };
    cb.percent = [&](int32_t p) { raise("OnPercentDone", {Variant(p)}); };
    // RunJob calls this after each wait of at most 50 ms, so the client's messages are handled
    // during a long job, and its code may run before this call returns.
    cb.idle = [] { DoEvents(); };
    int16_t status = RunJob(request, cb);
    // Every status but kJobDone counts as failure, even a job that never started: a missing input
    // gives OnJobStart, OnLogMessage, then OnJobFail.
    raise(status == kJobDone ? "OnJobDone" : "OnJobFail", {Variant(in), Variant(out)});
    return status;
  }

  // Kept as the caller set them: there is no window to show, and jobs run at once.
  bool bShowWindow_ = false;
  bool bSpoolJobs_ = false;
};

class EventDistiller : public Declared<EventDistiller, DistillerBase> {
 public:
  EventSource* Events() override { return &events_; }
  std::string ClassName() const override { return "PdfDistiller"; }

  static void Declare(MemberTable& t) {
    t.Method<EventDistiller>(
        "FileToPDF", 1, JobParams(), ParamType::Integer, [](EventDistiller& o, Bound& a) {
          return Variant(Distil(a.Str(0), a.Str(1), a.Str(2), false, &o.events_));
        });
    AddFlags<EventDistiller>(t);
  }

 private:
  EventSource events_;
};

class SecurityDistiller : public Declared<SecurityDistiller, DistillerBase> {
 public:
  std::string ClassName() const override { return "PdfDistiller6"; }

  static void Declare(MemberTable& t) {
    t.Method<SecurityDistiller>(
        "FileToPDF", 1, JobParams(), ParamType::Integer, [](SecurityDistiller&, Bound& a) {
          return Variant(Distil(a.Str(0), a.Str(1), a.Str(2), false, nullptr));
        });
    AddFlags<SecurityDistiller>(t);
    // The list is a fresh copy, so the fourth parameter, read as a.Bool(3), does not reach
    // FileToPDF.
    auto params = JobParams();
    params.push_back(P("bApplySecurity", ParamType::Boolean));
    t.Method<SecurityDistiller>(
        "FileToPDF2", 4, params, ParamType::Integer, [](SecurityDistiller&, Bound& a) {
          // With true, a user password in the job options without an owner password makes the job
          // fail.
          return Variant(Distil(a.Str(0), a.Str(1), a.Str(2), a.Bool(3), nullptr));
        });
  }
};

}  // namespace
}  // namespace plat::distiller

const plat::InprocServer& plat::ThisServer() {
  static const InprocServer server{
      .classes = {{distiller::kEventClassId, "",
                   []() -> ObjectRef { return std::make_shared<distiller::EventDistiller>(); }},
                  {distiller::kSecurityClassId, "",
                   []() -> ObjectRef { return std::make_shared<distiller::SecurityDistiller>(); }}},
      .liveObjects = [] { return long(distiller::alive); },
  };
  return server;
}
