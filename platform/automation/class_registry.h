// The class registry: creating objects by name (ProgID) or class identifier, as the
// platform does, through the registry store.
//
// Registration lives in HKEY_CLASSES_ROOT:
//   <ProgID>\CLSID                       (default) = {class id}
//   CLSID\{class id}\ProgID              (default) = <ProgID>
//   CLSID\{class id}\InprocServer32      (default) = host path of a shared library, or
//                                        "builtin:<name>" for a server compiled into the
//                                        process; ThreadingModel = Apartment
// An in-process server is a shared library exporting the four entry points below; it is
// loaded with dlopen the first time one of its classes is created and stays loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/object.h"

namespace plat {

// Result codes of the server entry points.
inline constexpr int32_t kSOk = 0;
inline constexpr int32_t kSFalse = 1;
inline constexpr int32_t kClassNotAvailable = static_cast<int32_t>(0x80040111u);
inline constexpr int32_t kSelfRegError = static_cast<int32_t>(0x80040200u);

// The class factory a server hands out for one of its classes.
class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  virtual ObjectRef CreateInstance() = 0;
  // Keeps the server loaded while locked.
  virtual void LockServer(bool lock) = 0;
};

// A factory over a function, for servers built into the process and for tests.
class FunctionClassFactory : public ClassFactory {
 public:
  explicit FunctionClassFactory(ObjectFactory fn) : fn_(std::move(fn)) {}
  ObjectRef CreateInstance() override { return fn_(); }
  void LockServer(bool) override {}

 private:
  ObjectFactory fn_;
};

// The entry points of an in-process server, as extern "C" symbols.
using DllGetClassObjectFn = int32_t (*)(const char* clsid, std::shared_ptr<ClassFactory>* out);
using DllCanUnloadNowFn = int32_t (*)();
using DllRegisterServerFn = int32_t (*)();
using DllUnregisterServerFn = int32_t (*)();

// The host path of the shared library that holds `addressInModule`, as the loader knows it
// ("" when unknown): what a server registers as its own file.
std::string ServerLibraryPath(const void* addressInModule);

// Creates an object by ProgID ("AcroExch.PDDoc") or class id ("{...}"). A name that is not
// registered, a server that cannot be loaded or that refuses the class raise 429.
ObjectRef CreateObject(const std::string& progIdOrClsid);

// The class id registered for a ProgID; "" when none.
std::string ClassIdOf(const std::string& progId);

// Built-in servers: a factory known to this process under `builtinName`.
void RegisterBuiltinFactory(const std::string& builtinName, ObjectFactory factory);
// Writes the registration of a built-in class (ProgID optional) into the registry store.
// Returns false when the registry cannot be written.
bool RegisterBuiltinClass(const std::string& clsid, const std::string& progId,
                          const std::string& builtinName);
// Both at once, as tests do with fakes: a class id is made up from the ProgID when "" is
// given. Returns the class id.
std::string RegisterFactory(const std::string& progId, ObjectFactory factory,
                            std::string clsid = {});

// Writes or removes the registration of a class served by the shared library at
// `libraryPath` (a host path).
bool RegisterInprocClass(const std::string& clsid, const std::string& progId,
                         const std::string& libraryPath,
                         const std::string& threadingModel = "Apartment");
bool UnregisterClass(const std::string& clsid, const std::string& progId);

// Loads a shared library and calls its DllRegisterServer (or DllUnregisterServer). Returns
// the entry point's result, or kSelfRegError when the library or the entry is missing;
// `message` tells what happened.
int32_t RegisterServerLibrary(const std::string& libraryPath, bool unregister,
                              std::string* message = nullptr);

}  // namespace plat
