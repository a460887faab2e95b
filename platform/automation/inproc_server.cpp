// The entry points every in-process server exports, over the table its `ThisServer()` gives.
// Compiled into each server library (plat_inproc_entry is an object library), so that each
// has its own lock count and reports its own file.
#include "automation/inproc_server.h"

#include <atomic>
#include <filesystem>
#include <memory>

#include "automation/class_registry.h"
#include "automation/text.h"

namespace {

std::atomic<long> locks{0};

class ServedClassFactory : public plat::ClassFactory {
 public:
  explicit ServedClassFactory(plat::ObjectRef (*create)()) : create_(create) {}
  plat::ObjectRef CreateInstance() override { return create_(); }
  void LockServer(bool lock) override { lock ? ++locks : --locks; }

 private:
  plat::ObjectRef (*create_)();
};

// The host path of this library file, as the loader knows it, with links resolved.
std::string LibraryFile() {
  const std::string file = plat::ServerLibraryPath(&locks);
  if (file.empty()) return "";
  std::error_code ec;
  auto path = std::filesystem::canonical(file, ec);
  return ec ? file : path.string();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t DllGetClassObject(
    const char* clsid, std::shared_ptr<plat::ClassFactory>* out) {
  if (!out) return plat::kClassNotAvailable;
  *out = nullptr;
  if (!clsid) return plat::kClassNotAvailable;
  for (const plat::ServedClass& c : plat::ThisServer().classes) {
    if (plat::EqualsNoCase(clsid, c.clsid)) {
      *out = std::make_shared<ServedClassFactory>(c.create);
      return plat::kSOk;
    }
  }
  return plat::kClassNotAvailable;
}

__attribute__((visibility("default"))) int32_t DllCanUnloadNow() {
  return plat::ThisServer().liveObjects() == 0 && locks == 0 ? plat::kSOk : plat::kSFalse;
}

__attribute__((visibility("default"))) int32_t DllRegisterServer() {
  const plat::InprocServer& server = plat::ThisServer();
  const std::string file = LibraryFile();
  if (file.empty()) return plat::kSelfRegError;
  for (const plat::ServedClass& c : server.classes)
    if (!plat::RegisterInprocClass(c.clsid, c.progId, file, server.threadingModel))
      return plat::kSelfRegError;
  if (server.registerMore && !server.registerMore(file)) return plat::kSelfRegError;
  return plat::kSOk;
}

__attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  const plat::InprocServer& server = plat::ThisServer();
  bool ok = true;
  for (const plat::ServedClass& c : server.classes)
    ok = plat::UnregisterClass(c.clsid, c.progId) && ok;
  if (server.unregisterMore) ok = server.unregisterMore() && ok;
  return ok ? plat::kSOk : plat::kSelfRegError;
}

}  // extern "C"
