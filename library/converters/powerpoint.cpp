// The presentation converters on "Powerpoint.Application": CreatePDFfromPowerPoint
// (distilling), CreatePDFfromPowerPoint2 (the PDF printer) and CreatePSfromPowerPoint
// (PostScript only).
#include "automation/class_registry.h"
#include "pipeline.h"
#include "vornelle_class.h"
#include "win/files.h"

namespace corvane {

namespace {

using plat::Arg;
using plat::ByRef;

// What the three converters share: the objects, the print options' printer read before,
// and the preparation: create the application, show it minimized, open the presentation, set
// the orientation, choose the printer.
struct PowerPointCall {
  ConverterObjects objects;
  std::string previousPrinter;

  PowerPointCall() {
    // A presentation closes without arguments; nothing is saved.
    objects.closeDocument = [](const plat::ObjectRef& doc) { plat::Call(doc, "Close"); };
  }

  void Prepare(Vornelle& v, ByRef<std::string>& document, bool horizontal,
               const std::string& printer) {
    objects.app = plat::CreateObject("Powerpoint.Application");
    plat::Put(objects.app, "Visible", Variant(int16_t(-1)));
    plat::Put(objects.app, "WindowState", Variant(int16_t(2)));
    Variant path(*document);
    objects.doc =
        plat::Call(plat::Get(objects.app, "Presentations"), "Open", {Arg::Ref(path)}).ToObject();
    *document = path.ToString();
    plat::Put(plat::Get(objects.doc, "PageSetup"), "SlideOrientation",
              Variant(int16_t(horizontal ? 1 : 2)));
    previousPrinter = plat::Get(plat::Get(objects.doc, "PrintOptions"), "ActivePrinter").ToString();
    // The chosen name is not written back: the caller's argument keeps its value.
    std::string chosen = printer;
    plat::Put(plat::Get(objects.doc, "PrintOptions"), "ActivePrinter",
              Variant(PrinterFallback(v, chosen, false)));
  }

  // PrintOut with the slide range, and the file when printing to one.
  void Print(ByRef<int32_t>& from, ByRef<int32_t>& to, std::string* file) {
    Variant start(*from), end(*to), output(file ? *file : std::string());
    plat::Args args = {plat::NamedRef("From", start), plat::NamedRef("To", end)};
    if (file) args.push_back(plat::NamedRef("PrintToFile", output));
    plat::Call(objects.doc, "PrintOut", args);
    *from = start.ToLong();
    *to = end.ToLong();
    if (file) *file = output.ToString();
  }

  // The clean-up: the print options' printer back, the presentation closed, quit.
  void RestoreAndQuit() {
    corvane::RestoreAndQuit(objects, [&] {
      plat::Put(plat::Get(objects.doc, "PrintOptions"), "ActivePrinter", Variant(previousPrinter));
    });
  }
};

}  // namespace

void Vornelle::CreatePDFfromPowerPoint(
    ByRef<std::string> strPDFFile, ByRef<std::string> strPPDocument, ByRef<int32_t> lngStartSlide,
    ByRef<int32_t> lngEndSlide, ByRef<bool> blnHorizontalOrientation,
    ByRef<std::string> strDistiller, ByRef<bool> blnShowWindow, ByRef<bool> blnSpoolJobs,
    ByRef<std::string> strJobOptionsFile, ByRef<bool> blnApplySecurity) {
  SourceTest(*strPPDocument);
  PowerPointCall call;
  RunConverter(*this, call.objects, true, [&] {
    call.Prepare(*this, strPPDocument, *blnHorizontalOrientation, *strDistiller);
    DistilPrintJob(
        *this, *strPDFFile,
        [&](std::string* psFile) { call.Print(lngStartSlide, lngEndSlide, psFile); },
        [&] { call.RestoreAndQuit(); }, *blnShowWindow, *blnSpoolJobs, *strJobOptionsFile,
        *blnApplySecurity);
  });
}

void Vornelle::CreatePDFfromPowerPoint2(ByRef<std::string> strPDFFile,
                                        ByRef<std::string> strPPDocument,
                                        ByRef<int32_t> lngStartSlide, ByRef<int32_t> lngEndSlide,
                                        ByRef<bool> blnHorizontalOrientation,
                                        ByRef<std::string> strDistiller,
                                        ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strPPDocument);
  PowerPointCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.Prepare(*this, strPPDocument, *blnHorizontalOrientation, *strDistiller);
    PrintToPdfPrinter(
        *strPDFFile, [&] { call.Print(lngStartSlide, lngEndSlide, nullptr); }, *blnCloseAcrobat);
    call.RestoreAndQuit();
  });
}

void Vornelle::CreatePSfromPowerPoint(ByRef<std::string> strPSFile,
                                      ByRef<std::string> strPPDocument,
                                      ByRef<int32_t> lngStartSlide, ByRef<int32_t> lngEndSlide,
                                      ByRef<bool> blnHorizontalOrientation,
                                      ByRef<std::string> strDistiller) {
  SourceTest(*strPPDocument);
  PowerPointCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.Prepare(*this, strPPDocument, *blnHorizontalOrientation, *strDistiller);
    PrintAndWait(*strPSFile,
                 [&](std::string* file) { call.Print(lngStartSlide, lngEndSlide, file); });
    call.RestoreAndQuit();
  });
}

}  // namespace corvane
