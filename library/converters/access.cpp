// The database-report converters: CreatePDFfromAccessReport prints one report,
// CreatePDFfromMultiAccessReport a list of reports joined into one PDF, through
// "Access.Application". The printer follows the Acrobat version as for drawings and is
// selected in the application by its device name before the database is opened.
#include "automation/class_registry.h"
#include "automation/error.h"
#include "automation/text.h"
#include "library_error.h"
#include "pipeline.h"
#include "printer_choice.h"
#include "vornelle_class.h"
#include "win/clock.h"

namespace corvane {

namespace {

struct DatabaseCall {
  plat::ObjectRef app;

  // Create the application, choose the printer by the version, select it by device name
  // and open the database.
  std::string Start(Vornelle& v, const std::string& pdfWriter, ByRef<std::string>& database,
                    ByRef<std::string>& password) {
    app = plat::CreateObject("Access.Application");
    std::string printer = pdfWriter;
    if (AcrobatVersionNumber(v) > 5) printer = v.PrinterName();
    SelectPrinter(printer);
    Variant path(*database), secret(*password);
    plat::Call(app, "OpenCurrentDatabase",
               {plat::NamedRef("filepath", path), plat::NamedRef("bstrPassword", secret)});
    *database = path.ToString();
    *password = secret.ToString();
    return printer;
  }

  // The first printer of the application's Printers collection whose device name equals
  // the chosen one without regard to case becomes the application's printer; none raises.
  void SelectPrinter(const std::string& printer) {
    plat::ObjectRef printers = plat::Get(app, "Printers").ToObject();
    const int32_t count = plat::Get(printers, "Count").ToLong();
    for (int32_t i = 0; i < count; ++i) {
      plat::DoEvents();
      Variant candidate = plat::Get(printers, "Item", {Variant(i)});
      if (plat::LCase(plat::Get(candidate, "DeviceName").ToString()) == plat::LCase(printer)) {
        plat::Put(app, "Printer", candidate);
        return;
      }
    }
    // Without it the report would go to the application's default printer.
    RaiseLibraryError("Printer " + printer + " does not exist.");
  }

  // Prints one report and closes it (object type 3: report; 2: do not save).
  void PrintReport(plat::Args openArgs, const Variant& name) {
    plat::Call(plat::Get(app, "DoCmd"), "OpenReport", std::move(openArgs));
    plat::Call(plat::Get(app, "DoCmd"), "Close", {Variant(int16_t(3)), name, Variant(int16_t(2))});
  }

  // Restore-and-quit, and the failure path's clean-up: the database closed, the
  // application quit and released.
  void Quit() {
    if (!app) return;
    plat::ObjectRef held = app;
    plat::Call(held, "CloseCurrentDatabase");
    app = nullptr;
    plat::Call(held, "Quit");
  }
};

}  // namespace

void Vornelle::CreatePDFfromAccessReport(
    ByRef<std::string> strPDFFile, ByRef<std::string> strDatabase, ByRef<std::string> strReportName,
    ByRef<std::string> strPassword, ByRef<std::string> strFilter,
    ByRef<std::string> strWhereCondition, std::string strPDFWriter, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strDatabase);
  DatabaseCall call;
  RunWithStrictCleanup(
      [&] {
        call.Start(*this, strPDFWriter, strDatabase, strPassword);
        if (AcrobatVersionNumber(*this) < 6) PresetPdfWriter(*strPDFFile);
        const Variant name(*strReportName);
        auto print = [&] {
          call.PrintReport({name, Variant(int16_t(0)), Variant(*strFilter),
                            Variant(*strWhereCondition), Variant(int16_t(1))},
                           name);
        };
        // The PDFWriter replaces the preset file itself once its job is done.
        if (AcrobatVersionNumber(*this) > 5) {
          PrintToPdfPrinter(*strPDFFile, print, *blnCloseAcrobat, true, false);
        } else {
          print();
          PrintPause();
        }
        call.Quit();
      },
      [&] { call.Quit(); });
}

void Vornelle::CreatePDFfromMultiAccessReport(
    ByRef<std::string> strPDFFile, ByRef<std::string> strDatabase, ByRef<Variant> varReportNames,
    ByRef<std::string> strPassword, std::string strPDFWriter, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strDatabase);
  DatabaseCall call;
  RunWithStrictCleanup(
      [&] {
        call.Start(*this, strPDFWriter, strDatabase, strPassword);
        if (!varReportNames->IsArray()) plat::Raise(13);
        const int32_t lower = varReportNames->Array().LBound();
        const int32_t upper = varReportNames->Array().UBound();
        Variant parts(plat::VArray(0, -1));
        for (int32_t i = lower; i <= upper; ++i) {
          if (i > 32767 || i < -32768) plat::Raise(6);  // the counter is a 16-bit number
          plat::DoEvents();
          const std::string part = TempFileName(".pdf");
          if (AcrobatVersionNumber(*this) < 6) PresetPdfWriter(part);
          DeleteBeforeWrite(part);
          const Variant name = varReportNames->Array()[i];
          auto print = [&] {
            call.PrintReport({name, plat::Named("View", Variant(int16_t(0))),
                              plat::Named("WindowMode", Variant(int16_t(1)))},
                             name);
          };
          // The Distiller printer's part is a print job like any other: one that fails ends
          // the call at once.
          if (AcrobatVersionNumber(*this) > 5) {
            PrintToPdfPrinter(part, print, *blnCloseAcrobat, true, false);
          } else {
            print();
            PrintPause();
          }
          SetPart(parts, i, part);
        }
        call.Quit();
        AssemblePdfParts(*this, *strPDFFile, parts);
        if (upper >= lower) DeleteParts(parts, lower, upper, false);
      },
      [&] { call.Quit(); });
}

}  // namespace corvane
