// The entry points of the library file: self-registration, the class factory and the
// unload test.
#include "server.h"

#include <atomic>
#include <filesystem>
#include <string>

#include "automation/class_registry.h"
#include "automation/text.h"
#include "corvane/identity.h"
#include "vornelle_class.h"
#include "win/registry.h"

namespace corvane {
namespace {

std::atomic<long> objects{0};
std::atomic<long> locks{0};

// The standard marshaller of automation interfaces.
constexpr char kOleAutomationProxy[] = "{00020424-0000-0000-C000-000000000046}";

class VornelleFactory : public plat::ClassFactory {
 public:
  plat::ObjectRef CreateInstance() override { return std::make_shared<Vornelle>(); }
  void LockServer(bool lock) override { lock ? ++locks : --locks; }
};

// The host path of this library file, as the loader knows it.
std::string LibraryFile() {
  const std::string file = plat::ServerLibraryPath(&objects);
  if (file.empty()) return "";
  std::error_code ec;
  auto path = std::filesystem::canonical(file, ec);
  return ec ? file : path.string();
}

bool WriteInterface(const char* iid, const char* name) {
  const std::string key = std::string("Interface\\") + iid;
  using plat::kHkeyClassesRoot;
  return plat::RegWriteString(kHkeyClassesRoot, key, "", name) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\ProxyStubClsid", "",
                              kOleAutomationProxy) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\ProxyStubClsid32", "",
                              kOleAutomationProxy) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\TypeLib", "", kTypeLibId) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\TypeLib", "Version", kTypeLibVersion) == 0;
}

}  // namespace

void ServerObjectCreated() {
  ++objects;
}
void ServerObjectDestroyed() {
  --objects;
}
long ServerObjectCount() {
  return objects;
}

}  // namespace corvane

using namespace corvane;

extern "C" {

__attribute__((visibility("default"))) int32_t DllGetClassObject(
    const char* clsid, std::shared_ptr<plat::ClassFactory>* out) {
  if (!out) return plat::kClassNotAvailable;
  *out = nullptr;
  if (!clsid || plat::UCase(clsid) != kClsidVornelle) return plat::kClassNotAvailable;
  *out = std::make_shared<VornelleFactory>();
  return plat::kSOk;
}

__attribute__((visibility("default"))) int32_t DllCanUnloadNow() {
  return objects == 0 && locks == 0 ? plat::kSOk : plat::kSFalse;
}

__attribute__((visibility("default"))) int32_t DllRegisterServer() {
  using plat::kHkeyClassesRoot;
  const std::string file = LibraryFile();
  if (file.empty()) return plat::kSelfRegError;
  const std::string clsKey = std::string("CLSID\\") + kClsidVornelle;
  const std::string libKey = std::string("TypeLib\\") + kTypeLibId + "\\" + kTypeLibVersion;
  bool ok =
      plat::RegisterInprocClass(kClsidVornelle, kProgId, file, kThreadingModel) &&
      plat::RegWriteString(kHkeyClassesRoot, clsKey, "", kProgId) == 0 &&
      plat::RegWriteString(kHkeyClassesRoot, clsKey + "\\VERSION", "", kTypeLibVersion) == 0 &&
      plat::RegWriteString(kHkeyClassesRoot, clsKey + "\\TypeLib", "", kTypeLibId) == 0 &&
      plat::RegWriteString(kHkeyClassesRoot, std::string(kProgId), "", kProgId) == 0 &&
      plat::RegWriteString(kHkeyClassesRoot, libKey, "", kLibraryTitle) == 0 &&
      plat::RegWriteString(kHkeyClassesRoot, libKey + "\\" + kTypeLibLocale + "\\win32", "",
                           file) == 0 &&
      plat::RegWriteString(kHkeyClassesRoot, libKey + "\\FLAGS", "", "0") == 0 &&
      WriteInterface(kIidVornelle, "_Vornelle") &&
      WriteInterface(kIidVornelleEarlier, "_Vornelle") &&
      WriteInterface(kDiidVornelleEvents, "__Vornelle") &&
      WriteInterface(kDiidVornelleEventsEarlier, "__Vornelle");
  return ok ? plat::kSOk : plat::kSelfRegError;
}

__attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  using plat::kHkeyClassesRoot;
  plat::UnregisterClass(kClsidVornelle, kProgId);
  plat::RegDeleteTree(kHkeyClassesRoot, std::string("TypeLib\\") + kTypeLibId);
  for (const char* iid :
       {kIidVornelle, kIidVornelleEarlier, kDiidVornelleEvents, kDiidVornelleEventsEarlier})
    plat::RegDeleteTree(kHkeyClassesRoot, std::string("Interface\\") + iid);
  return plat::kSOk;
}

}  // extern "C"
