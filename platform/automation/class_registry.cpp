/*
 * Turns a ProgID or a braced class id into a live object through entries in the class store, and
 * writes or removes those entries. A ProgID leads to a class id, and the id to a server string,
 * which names either a factory kept in this process or a library to load. Entries live in the
 * store but factories and library handles live in this process, so a built-in entry can be created
 * from only after its factory has been registered here too.
 */
#include "automation/class_registry.h"

#include <cstdio>

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "automation/class_store.h"
#include "automation/error.h"
#include "automation/text.h"

namespace plat {
namespace {

constexpr std::string_view kBuiltinPrefix = "builtin:";

std::map<std::string, ObjectFactory>& Builtins() {
  static std::map<std::string, ObjectFactory> builtins;
  return builtins;
}

// Keyed by the path exactly as given. Handles stay in the map and are not closed, because live
// objects still run code from their library.
std::map<std::string, void*>& LoadedLibraries() {
  static std::map<std::string, void*> loaded;
  return loaded;
}

// 429, and why when the registrations could not even be read (a root of another user).
[[noreturn]] void CannotCreate(const std::string& name) {
  const std::string why = class_store::WhyUnreadable();
  throw AutomationError(kErrCannotCreateObject, name,
                        ErrorText(kErrCannotCreateObject) + (why.empty() ? "" : ": " + why + "."));
}

void* LoadLibrary(const std::string& path) {
  auto& loaded = LoadedLibraries();
  if (auto it = loaded.find(path); it != loaded.end()) return it->second;
  // RTLD_NOW makes an unresolved symbol fail here instead of in a later call, and RTLD_LOCAL keeps
  // apart servers that export the same entry point names. A failed load is not remembered, so the
  // next call tries again.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) loaded[path] = handle;
  return handle;
}

std::string MadeUpClassId(const std::string& progId) {
  // A stable identifier for a test registration: a hash of the ProgID in GUID form.
  uint64_t h1 = 1469598103934665603ull, h2 = 1099511628211ull;
  // Lower-casing first gives "Test.Doc" and "test.doc" the same id.
  for (char c : LCase(progId)) {
    h1 = (h1 ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h2 = (h2 + static_cast<unsigned char>(c)) * 6364136223846793005ull + 1;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(h1 >> 32),
                static_cast<unsigned>((h1 >> 16) & 0xFFFF), static_cast<unsigned>(h1 & 0xFFFF),
                static_cast<unsigned>(h2 >> 48),
                static_cast<unsigned long long>(h2 & 0xFFFFFFFFFFFFull));
  return buf;
}

}  // namespace

std::string ServerLibraryPath(const void* addressInModule) {
  Dl_info info{};
  if (!dladdr(addressInModule, &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

std::string ClassIdOf(const std::string& progId) {
  return class_store::Read(progId + "\\CLSID", "").value_or("");
}

ObjectRef CreateObject(const std::string& name) {
  std::string clsid = Trim(name);
  if (clsid.empty()) CannotCreate(name);
  // A leading brace marks a class id, used as it stands; other text, such as "AcroExch.AVDoc", is
  // looked up as a ProgID. The emptiness check above must come first, since front() needs a
  // character.
  if (clsid.front() != '{') clsid = ClassIdOf(clsid);
  if (clsid.empty()) CannotCreate(name);
  auto server = class_store::Read("CLSID\\" + clsid + "\\InprocServer32", "");
  if (!server || server->empty()) CannotCreate(name);

  if (server->starts_with(kBuiltinPrefix)) {
    auto it = Builtins().find(server->substr(kBuiltinPrefix.size()));
    if (it == Builtins().end()) CannotCreate(name);
    ObjectRef obj = it->second();
    if (!obj) CannotCreate(name);
    return obj;
  }

  void* handle = LoadLibrary(*server);
  if (!handle) CannotCreate(name);
  auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!get) CannotCreate(name);
  std::shared_ptr<ClassFactory> factory;
  // Success with a null factory is refused as well, since the next line dereferences it.
  if (get(clsid.c_str(), &factory) != kSOk || !factory) CannotCreate(name);
  ObjectRef obj = factory->CreateInstance();
  if (!obj) CannotCreate(name);
  return obj;
}

void RegisterBuiltinFactory(const std::string& builtinName, ObjectFactory factory) {
  // Registering a name again replaces its factory for later creations.
  Builtins()[builtinName] = std::move(factory);
}

bool RegisterBuiltinClass(const std::string& clsid, const std::string& progId,
                          const std::string& builtinName) {
  return RegisterInprocClass(clsid, progId, std::string(kBuiltinPrefix) + builtinName);
}

std::string RegisterFactory(const std::string& progId, ObjectFactory factory, std::string clsid) {
  if (clsid.empty()) clsid = MadeUpClassId(progId);
  RegisterBuiltinFactory(progId, std::move(factory));
  RegisterBuiltinClass(clsid, progId, progId);
  return clsid;
}

bool RegisterInprocClass(const std::string& clsid, const std::string& progId,
                         const std::string& libraryPath, const std::string& threadingModel) {
  const std::string key = "CLSID\\" + clsid;
  // The chain stops at the first failed write and leaves earlier ones in place, so false can mean
  // a partial registration.
  bool ok = class_store::Write(key + "\\InprocServer32", "", libraryPath) &&
            class_store::Write(key + "\\InprocServer32", "ThreadingModel", threadingModel);
  if (!progId.empty()) {
    ok = ok && class_store::Write(key + "\\ProgID", "", progId) &&
         class_store::Write(progId + "\\CLSID", "", clsid);
  }
  return ok;
}

bool UnregisterClass(const std::string& clsid, const std::string& progId) {
  // Both removals run before their results are combined, so a failure of the first does not skip
  // the second.
  bool a = class_store::Remove("CLSID\\" + clsid);
  bool b = progId.empty() || class_store::Remove(progId);
  return a && b;
}

int32_t RegisterServerLibrary(const std::string& libraryPath, bool unregister,
                              std::string* message) {
  void* handle = LoadLibrary(libraryPath);
  if (!handle) {
    // A null handle means dlopen has just failed, so dlerror still holds its text.
    if (message) *message = std::string("cannot load ") + libraryPath + ": " + dlerror();
    return kSelfRegError;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entry));
  if (!fn) {
    if (message) *message = libraryPath + " has no entry point " + entry;
    return kSelfRegError;
  }
  int32_t hr = fn();
  if (message) *message = std::string(entry) + (hr == kSOk ? " succeeded" : " failed");
  return hr;
}

}  // namespace plat
