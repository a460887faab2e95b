// The in-process server of Acrobat's automation classes: the four entry points. Registering
// writes the five classes and the installed version that clients read.
#include <malloc.h>

#include <string>

#include "automation/class_registry.h"
#include "objects.h"
#include "win/registry.h"

namespace {

struct ClassEntry {
  const char* clsid;
  const char* progId;
  plat::ObjectRef (*create)();
};

const ClassEntry kClasses[] = {
    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E01}", "AcroExch.App", plat::acrobat::NewApp},
    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E02}", "AcroExch.AVDoc", plat::acrobat::NewAVDoc},
    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E03}", "AcroExch.PDDoc", plat::acrobat::NewPDDoc},
    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E04}", "AcroExch.Rect", plat::acrobat::NewRect},
    {"{6C1A3E10-8F4B-4C5E-9B1D-2A7F0C3D5E05}", "AcroExch.PDBookmark", plat::acrobat::NewBookmark},
};

constexpr char kVersionKey[] = "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion";
constexpr char kVersion[] = "6.0";

bool SameClsid(const std::string& a, const std::string& b) {
  return plat::SameName(a, b);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t DllGetClassObject(
    const char* clsid, std::shared_ptr<plat::ClassFactory>* out) {
  // Documents are read, built and written in buffers of their files' size, one after another:
  // the heap keeps 64 MB beyond its top for them instead of giving it back to the system
  // and faulting it in afresh for the next document.
  static const bool padded = mallopt(M_TOP_PAD, 64 << 20) == 1;
  (void)padded;
  for (const ClassEntry& c : kClasses) {
    if (SameClsid(clsid, c.clsid)) {
      *out = std::make_shared<plat::FunctionClassFactory>(c.create);
      return plat::kSOk;
    }
  }
  return plat::kClassNotAvailable;
}

__attribute__((visibility("default"))) int32_t DllCanUnloadNow() {
  return plat::acrobat::LiveObjects() == 0 ? plat::kSOk : plat::kSFalse;
}

__attribute__((visibility("default"))) int32_t DllRegisterServer() {
  const std::string path = plat::ServerLibraryPath(kClasses);
  for (const ClassEntry& c : kClasses)
    if (!plat::RegisterInprocClass(c.clsid, c.progId, path)) return plat::kSelfRegError;
  if (plat::RegWriteString(plat::kHkeyLocalMachine, kVersionKey, "", kVersion) != 0)
    return plat::kSelfRegError;
  return plat::kSOk;
}

__attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  bool ok = true;
  for (const ClassEntry& c : kClasses)
    ok = plat::UnregisterClass(c.clsid, c.progId) && ok;
  return ok ? plat::kSOk : plat::kSelfRegError;
}

}  // extern "C"
