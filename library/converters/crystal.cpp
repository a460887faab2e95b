// The report-engine converter: CreatePDFfromCrystalReport prints a report through
// "crystal.crpe.application" straight to the Distiller printer, keyrelay answering its save
// dialog. The report engine is never quit: it is released after CanClose.
#include "automation/class_registry.h"
#include "library_error.h"
#include "pipeline.h"
#include "vornelle_class.h"

namespace corvane {

void Vornelle::CreatePDFfromCrystalReport(ByRef<std::string> strPDFFile,
                                          ByRef<std::string> strCrystalReport,
                                          ByRef<std::string> strDistiller,
                                          ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strCrystalReport);
  plat::ObjectRef app, report;
  // The end of the call: the report released, CanClose, the engine released. On the failure
  // path each call that fails is skipped, also on objects never obtained.
  auto end = [&](bool quietly) {
    report = nullptr;
    if (quietly)
      Quietly([&] { plat::Call(app, "CanClose"); });
    else
      plat::Call(app, "CanClose");
    app = nullptr;
  };
  WithFailurePath(
      [&] {
        app = plat::CreateObject("crystal.crpe.application");
        {
          Variant path(*strCrystalReport);
          report = plat::Call(app, "OpenReport", {plat::Arg::Ref(path)}).ToObject();
          *strCrystalReport = path.ToString();
        }
        const std::string printer = PrinterFallback(*this, *strDistiller, true);
        plat::Call(report, "SelectPrinter",
                   {Variant(std::string()), Variant(printer), Variant(std::string())});
        PrintToPdfPrinter(
            *strPDFFile,
            [&] {
              plat::Call(report, "PrintOut", {Variant(false), Variant(int16_t(1))});
            },
            *blnCloseAcrobat, true, false);
        end(false);
      },
      [&] { end(true); });
}

}  // namespace corvane
