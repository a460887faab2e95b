// A small in-process server for the class registry's tests: one class "Test.Echo" whose
// Echo member returns its argument, registered under the path of this library file.
#include <dlfcn.h>

#include <atomic>
#include <string>

#include "automation/class_registry.h"
#include "automation/declared.h"
#include "automation/dispatch.h"

namespace {

constexpr char kClsid[] = "{0E1C40A1-5A5E-4C4B-9C3E-6D7A0B1C2D3E}";
// Counts the Echo objects that exist: the constructor and destructor move it, and DllCanUnloadNow
// reads it. It is atomic, so objects may come and go on different threads.
std::atomic<int> alive{0};

class Echo : public plat::Declared<Echo, plat::TableObject> {
 public:
  Echo() { ++alive; }
  ~Echo() override { --alive; }

  static void Declare(plat::MemberTable& t) {
    t.Method<Echo>("Echo", 1, {plat::P("value", plat::ParamType::Variant)},
                   plat::ParamType::Variant, [](Echo&, plat::Bound& a) { return a[0]; });
  }
};

std::string OwnPath() {
  // The address of a function in this library makes dladdr report the library's file, not the host
  // program's. The zeroed struct leaves dli_fname null if the lookup fails, which gives "".
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&OwnPath), &info);
  return info.dli_fname ? info.dli_fname : "";
}

}  // namespace

extern "C" {

int32_t DllGetClassObject(const char* clsid, std::shared_ptr<plat::ClassFactory>* out) {
  // The match is exact, braces and letter case included; on a mismatch *out is left untouched.
  if (std::string(clsid) != kClsid) return plat::kClassNotAvailable;
  *out = std::make_shared<plat::FunctionClassFactory>([] { return std::make_shared<Echo>(); });
  return plat::kSOk;
}

int32_t DllCanUnloadNow() {
  // While an Echo lives, its destructor and member code are still needed from this library, so the
  // answer stays kSFalse.
  return alive == 0 ? plat::kSOk : plat::kSFalse;
}

int32_t DllRegisterServer() {
  return plat::RegisterInprocClass(kClsid, "Test.Echo", OwnPath()) ? plat::kSOk
                                                                   : plat::kSelfRegError;
}

int32_t DllUnregisterServer() {
  return plat::UnregisterClass(kClsid, "Test.Echo") ? plat::kSOk : plat::kSelfRegError;
}

}  // extern "C"
