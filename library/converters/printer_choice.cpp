/*
 * Helpers for converters that print through Acrobat: they read its version as a number, preset the
 * next job's output path in the registry, and run steps whose failure triggers a clean-up before
 * the error is raised again.
 */
#include "printer_choice.h"

#include "automation/error.h"
#include "cls_registry.h"
#include "corvane/identity.h"
#include "library_error.h"
#include "vornelle_class.h"

namespace corvane {

double AcrobatVersionNumber(Vornelle& v) {
  return VersionValue(v.AcrobatVersion());
}

void PresetPdfWriter(const std::string& pdfPath) {
  clsRegistry registry;
  registry.OpenRegistry(static_cast<int32_t>(plat::kHkeyCurrentUser), kPdfWriterKey);
  int32_t type = 1;  // REG_SZ
  registry.CreateValue("PDFFilename", plat::Variant(pdfPath), type);
  registry.CloseRegistry();
}

void RunWithStrictCleanup(const std::function<void()>& steps,
                          const std::function<void()>& cleanup) {
  CallHelpers helpers;  // the keyrelay rows of this call end with it
  plat::AutomationError caught(0, "", "");
  try {
    steps();
    return;
  } catch (...) {
    caught = plat::CurrentError();
  }
  try {
    cleanup();
  } catch (...) {
    // The clean-up's error replaces the one from the steps, so its number and description are
    // raised below.
    caught = plat::CurrentError();
  }
  throw plat::AutomationError(caught.number(), kLibraryTitle, caught.description());
}

}  // namespace corvane
