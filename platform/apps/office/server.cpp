// The in-process server of the office applications' automation classes: the four entry
// points. Each application class is one row of the table.

#include <atomic>
#include <string>

#include "automation/class_registry.h"
#include "automation/text.h"
#include "office/apps.h"

namespace plat::office {

namespace {
std::atomic<int32_t> live{0};
}

int32_t LiveOfficeObjects() {
  return live;
}
void CountObject(int delta) {
  live += delta;
}

}  // namespace plat::office

namespace {

struct ClassEntry {
  const char* clsid;
  const char* progId;
  plat::ObjectRef (*create)();
};

const ClassEntry kClasses[] = {
    {"{3F1B7C20-5D8E-4A61-9C0B-7E2D4F6A8B01}", "Word.Application",
     plat::office::NewWordApplication},
    {"{3F1B7C20-5D8E-4A61-9C0B-7E2D4F6A8B02}", "Excel.Application",
     plat::office::NewExcelApplication},
    {"{3F1B7C20-5D8E-4A61-9C0B-7E2D4F6A8B03}", "PowerPoint.Application",
     plat::office::NewPowerPointApplication},
    {"{7A41C0E2-93B5-4D2F-8E61-2C5F0B9D3A17}", "Visio.Application",
     plat::office::NewVisioApplication},
    {"{C84E2F19-6B07-4A3D-9F52-E1D07A6B4C28}", "AutoCAD.Application",
     plat::office::NewAutoCadApplication},
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t DllGetClassObject(
    const char* clsid, std::shared_ptr<plat::ClassFactory>* out) {
  for (const ClassEntry& c : kClasses) {
    if (plat::SameName(clsid ? clsid : "", c.clsid)) {
      *out = std::make_shared<plat::FunctionClassFactory>(c.create);
      return plat::kSOk;
    }
  }
  return plat::kClassNotAvailable;
}

__attribute__((visibility("default"))) int32_t DllCanUnloadNow() {
  return plat::office::LiveOfficeObjects() == 0 ? plat::kSOk : plat::kSFalse;
}

__attribute__((visibility("default"))) int32_t DllRegisterServer() {
  const std::string path = plat::ServerLibraryPath(kClasses);
  for (const ClassEntry& c : kClasses)
    if (!plat::RegisterInprocClass(c.clsid, c.progId, path)) return plat::kSelfRegError;
  return plat::kSOk;
}

__attribute__((visibility("default"))) int32_t DllUnregisterServer() {
  bool ok = true;
  for (const ClassEntry& c : kClasses)
    ok = plat::UnregisterClass(c.clsid, c.progId) && ok;
  return ok ? plat::kSOk : plat::kSelfRegError;
}

}  // extern "C"
