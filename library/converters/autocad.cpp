// The drawing converters: CreatePDFfromAutoCAD plots one layout, CreatePDFfromMultiAutoCAD a
// list of layouts joined into one PDF, through "AutoCAD.Application". The printer follows
// the Acrobat version: the PDFWriter printer (its output name preset in the registry) up to
// 5, above 5 the Distiller printer with keyrelay's save row and the wait for the file.
#include "automation/class_registry.h"
#include "automation/error.h"
#include "pipeline.h"
#include "printer_choice.h"
#include "vornelle_class.h"
#include "win/clock.h"

namespace corvane {

namespace {

struct DrawingCall {
  plat::ObjectRef app, doc;

  // Create AutoCAD and open the drawing read-only.
  void Open(ByRef<std::string>& drawing) {
    app = plat::CreateObject("AutoCAD.Application");
    Variant path(*drawing);
    doc = plat::Call(plat::Get(plat::Get(app, "Application"), "Documents"), "Open",
                     {plat::Arg::Ref(path), Variant(true)})
              .ToObject();
    *drawing = path.ToString();
  }

  // Make the layout the active one and plot it to the printer.
  void Plot(const Variant& layout, const std::string& printer) {
    plat::Args index;
    index.push_back(layout.IsMissing() ? plat::Arg::Missing() : plat::Arg(layout));
    Variant chosen = plat::Get(doc, "Layouts", std::move(index));
    plat::Put(doc, "ActiveLayout", chosen);
    plat::Call(plat::Get(doc, "Plot"), "PlotToDevice", {Variant(printer)});
  }

  // Success: the drawing closed without saving, AutoCAD quit.
  void RestoreAndQuit() {
    plat::Call(doc, "Close", {Variant(false)});
    doc = nullptr;
    plat::Call(app, "Quit");
    app = nullptr;
  }

  // Failure: the drawing closed without an argument, AutoCAD quit, as far as they are held.
  void Cleanup() {
    if (doc) {
      plat::ObjectRef held = std::move(doc);
      doc = nullptr;
      plat::Call(held, "Close");
    }
    if (app) {
      plat::ObjectRef held = std::move(app);
      app = nullptr;
      plat::Call(held, "Quit");
    }
  }
};

}  // namespace

void Vornelle::CreatePDFfromAutoCAD(ByRef<std::string> strPDFFile, ByRef<std::string> strDWGFile,
                                    ByRef<Variant> varLayout, std::string strPDFWriter,
                                    ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strDWGFile);
  DrawingCall call;
  RunWithStrictCleanup(
      [&] {
        std::string printer = strPDFWriter;
        const bool distiller = AcrobatVersionNumber(*this) > 5;
        if (distiller) printer = PrinterName();
        // A printer that is not installed ends the call before the earlier target goes.
        RequirePrinter(printer);
        auto print = [&] {
          call.Open(strDWGFile);
          call.Plot(*varLayout, printer);
        };
        // The PDFWriter replaces the preset file itself once its job is done.
        if (distiller) {
          PrintToPdfPrinter(*strPDFFile, print, *blnCloseAcrobat, true, false);
        } else {
          PresetPdfWriter(*strPDFFile);
          print();
          PrintPause();
        }
        call.RestoreAndQuit();
      },
      [&] { call.Cleanup(); });
}

void Vornelle::CreatePDFfromMultiAutoCAD(ByRef<std::string> strPDFFile,
                                         ByRef<std::string> strDWGFile, ByRef<Variant> varLayouts,
                                         std::string strPDFWriter, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strDWGFile);
  DrawingCall call;
  RunWithStrictCleanup(
      [&] {
        call.Open(strDWGFile);
        std::string printer = strPDFWriter;
        if (AcrobatVersionNumber(*this) > 5) printer = PrinterName();
        RequirePrinter(printer);
        if (!varLayouts->IsArray()) plat::Raise(13);
        const int32_t lower = varLayouts->Array().LBound();
        const int32_t upper = varLayouts->Array().UBound();
        Variant parts(plat::VArray(0, -1));
        for (int32_t i = lower; i <= upper; ++i) {
          if (i > 32767 || i < -32768) plat::Raise(6);  // the counter is a 16-bit number
          plat::DoEvents();
          const std::string part = TempFileName(".pdf");
          if (AcrobatVersionNumber(*this) < 6) PresetPdfWriter(part);
          DeleteBeforeWrite(part);
          auto plot = [&] { call.Plot(varLayouts->Array()[i], printer); };
          // The Distiller printer's part is a print job like any other: one that fails ends
          // the call at once.
          if (AcrobatVersionNumber(*this) > 5) {
            PrintToPdfPrinter(part, plot, *blnCloseAcrobat, true, false);
          } else {
            plot();
            PrintPause();
          }
          SetPart(parts, i, part);
        }
        call.RestoreAndQuit();
        AssemblePdfParts(*this, *strPDFFile, parts);
        if (upper >= lower) DeleteParts(parts, lower, upper, false);
      },
      [&] { call.Cleanup(); });
}

}  // namespace corvane
