// The library file's table for the shared entry points (automation/inproc_server.h): the
// class it serves and the type library and interfaces it registers beside it.
#include "server.h"

#include <atomic>
#include <string>

#include "automation/inproc_server.h"
#include "corvane/identity.h"
#include "vornelle_class.h"
#include "win/registry.h"

namespace corvane {
namespace {

// Atomic, so that objects made and released on different threads at the same moment lose no count.
std::atomic<long> objects{0};

// The standard marshaller of automation interfaces.
constexpr char kOleAutomationProxy[] = "{00020424-0000-0000-C000-000000000046}";

// Puts one interface's keys under its id. The && chain stops at the first write that fails and
// returns false; what was written before it stays.
bool WriteInterface(const char* iid, const char* name) {
  const std::string key = std::string("Interface\\") + iid;
  using plat::kHkeyClassesRoot;
  // The automation marshaller works from a type library, so TypeLib and its Version value must
  // name the one RegisterTypeLibrary writes. An empty value name is the key's default value.
  return plat::RegWriteString(kHkeyClassesRoot, key, "", name) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\ProxyStubClsid", "",
                              kOleAutomationProxy) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\ProxyStubClsid32", "",
                              kOleAutomationProxy) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\TypeLib", "", kTypeLibId) == 0 &&
         plat::RegWriteString(kHkeyClassesRoot, key + "\\TypeLib", "Version", kTypeLibVersion) == 0;
}

// The type library, the class's own keys and the interfaces, beside the class.
bool RegisterTypeLibrary(const std::string& file) {
  using plat::kHkeyClassesRoot;
  const std::string clsKey = std::string("CLSID\\") + kClsidVornelle;
  const std::string libKey = std::string("TypeLib\\") + kTypeLibId + "\\" + kTypeLibVersion;
  // Nothing is rolled back: after a false result the keys written before the failing one are still
  // there.
  return plat::RegWriteString(kHkeyClassesRoot, clsKey, "", kProgId) == 0 &&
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
}

// Removes a key of the registration; one that is not there is gone already.
bool RemoveKey(const std::string& path) {
  const int32_t r = plat::RegDeleteTree(plat::kHkeyClassesRoot, path);
  return r == plat::kErrorSuccess || r == plat::kErrorFileNotFound;
}

bool UnregisterTypeLibrary() {
  bool ok = RemoveKey(std::string("TypeLib\\") + kTypeLibId);
  // RemoveKey stands left of && so that it runs for each id even after an earlier failure; with ok
  // first, one failed removal would leave the remaining interfaces registered.
  for (const char* iid :
       {kIidVornelle, kIidVornelleEarlier, kDiidVornelleEvents, kDiidVornelleEventsEarlier})
    ok = RemoveKey(std::string("Interface\\") + iid) && ok;
  return ok;
}

}  // namespace

// Needs exactly one matching ServerObjectDestroyed: a missed one keeps the count above zero, and
// the library looks in use for good.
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

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The lambdas capture nothing; liveObjects reads the count anew at each call.
const plat::InprocServer& plat::ThisServer() {
  static const InprocServer server{
      .classes = {{corvane::kClsidVornelle, corvane::kProgId,
                   []() -> ObjectRef { return corvane::NewVornelle(); }}},
      .liveObjects = [] { return corvane::ServerObjectCount(); },
      .registerMore = corvane::RegisterTypeLibrary,
      .unregisterMore = corvane::UnregisterTypeLibrary,
      .threadingModel = corvane::kThreadingModel,
  };
  return server;
}
