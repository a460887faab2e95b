// The word-processor converters: CreatePDFfromWord (distilling), CreatePDFfromWord2 (the
// PDF printer) and CreatePSfromWord (PostScript only), on "Word.Application".
#include "automation/class_registry.h"
#include "automation/text.h"
#include "pipeline.h"
#include "vornelle_class.h"
#include "win/files.h"

namespace corvane {

namespace {

using plat::Arg;
using plat::ByRef;

// What the three converters share: the objects, the printer read before, and the preparation:
// create the application, open the document, turn alerts off, set the orientation and the
// page numbers, choose the printer.
struct WordCall {
  // RunConverter gets this member by reference, and Prepare fills it in step by step, so an
  // application that started before Open failed is already recorded here.
  ConverterObjects objects;
  // Empty until Prepare reads it. RestoreAndQuit writes it back, so that call belongs after a
  // completed Prepare.
  std::string previousPrinter;

  void Prepare(Vornelle& v, ByRef<std::string>& document, ByRef<std::string>& password,
               ByRef<std::string>& writePassword, bool landscape, bool footer, bool header,
               int32_t alignment, ByRef<bool>& firstPage, ByRef<std::string>& printer) {
    objects.app = plat::CreateObject("Word.Application");
    {
      // The caller's texts go by reference: what the application writes back reaches them.
      Variant path(*document), open(*password), write(*writePassword);
      // The path is positional and the two passwords go by name. Both passwords are passed even
      // when empty. The three variants are copied back only after Open returns, so a failing Open
      // leaves the caller's texts as they were.
      objects.doc = plat::Call(plat::Get(objects.app, "Documents"), "Open",
                               {Arg::Ref(path), plat::NamedRef("PasswordDocument", open),
                                plat::NamedRef("WritePasswordDocument", write)})
                        .ToObject();
      *document = path.ToString();
      *password = open.ToString();
      *writePassword = write.ToString();
    }
    plat::Put(objects.app, "DisplayAlerts", Variant(int16_t(0)));
    // A document that refuses the orientation keeps its own.
    plat::TryStep([&] {
      plat::Put(plat::Get(objects.doc, "PageSetup"), "Orientation",
                Variant(int16_t(landscape ? 1 : 0)));
    });
    // The orientation step may fail without ending the conversion, so its error is cleared before
    // the steps that do count.
    plat::Err().Clear();
    // Only 0 and 2 pass through; everything else becomes 1. So 1, 7 and -3 all give 1, and an
    // out-of-range value never reaches the application.
    int16_t align = alignment == 0 ? 0 : alignment == 2 ? 2 : 1;
    // `part` is the name of the section property to read, "Footers" or "Headers". Numbers are
    // added through item 1 of section 1 only; no other section is addressed here.
    auto addNumbers = [&](const char* part) {
      plat::ObjectRef section =
          plat::Get(objects.doc, "Sections", {Variant(int16_t(1))}).ToObject();
      plat::ObjectRef numbers =
          plat::Get(plat::Get(section, part, {Variant(int16_t(1))}), "PageNumbers").ToObject();
      Variant alignArg(align);
      // The flag makes a round trip through the variant. When both footer and header are wanted,
      // the header call starts from the value the footer call left behind.
      Variant firstArg(*firstPage);
      plat::Call(
          numbers, "Add",
          {plat::NamedRef("PageNumberAlignment", alignArg), plat::NamedRef("FirstPage", firstArg)});
      *firstPage = firstArg.ToBool();
    };
    if (footer) addNumbers("Footers");
    if (header) addNumbers("Headers");
    // Must be read before the assignment below; afterwards it would return the chosen printer, and
    // the clean-up would restore the wrong one.
    previousPrinter = plat::Get(objects.app, "ActivePrinter").ToString();
    // The chosen name is not written back: the caller's argument keeps its value.
    std::string chosen = *printer;
    plat::Put(objects.app, "ActivePrinter", Variant(PrinterFallback(v, chosen, false)));
  }

  // PrintOut: into `file` when given, with the page list when it is not blank.
  void Print(ByRef<std::string>& pages, std::string* file) {
    // Both variants live to the end of the method because the arguments refer to them and their
    // values are read after the call.
    Variant output(file ? *file : std::string()), list(*pages);
    plat::Args args;
    // Without a file the argument is left out altogether, not passed as an empty name.
    if (file) args.push_back(plat::NamedRef("Outputfilename", output));
    // Trimming serves the test only; the list itself is sent as given. "2-5" adds Range 4 and
    // Pages "2-5", while "  " adds neither.
    if (!plat::Trim(*pages).empty()) {
      args.push_back(plat::Named("Range", Variant(int16_t(4))));
      args.push_back(plat::NamedRef("Pages", list));
    }
    plat::Call(objects.doc, "PrintOut", args);
    if (file) *file = output.ToString();
    *pages = list.ToString();
  }

  // The clean-up: the printer and the alerts back, the document closed without saving, quit.
  void RestoreAndQuit() {
    // The qualifier is needed: inside this struct the bare name would find the member itself, not
    // the shared function.
    corvane::RestoreAndQuit(objects, [&] {
      plat::Put(objects.app, "ActivePrinter", Variant(previousPrinter));
      plat::Put(objects.app, "DisplayAlerts", Variant(int16_t(-1)));
    });
  }
};

}  // namespace

void Vornelle::CreatePDFfromWord(ByRef<std::string> strPDFFile, ByRef<std::string> strWordDocument,
                                 ByRef<std::string> strPassword,
                                 ByRef<std::string> strWritePassword, ByRef<std::string> strPages,
                                 ByRef<bool> blnLandscape, ByRef<bool> blnPageNumberInFooter,
                                 ByRef<bool> blnPageNumberInHeader,
                                 ByRef<int32_t> lngPageNumberAlignment, ByRef<bool> blnFirstPage,
                                 ByRef<std::string> strDistiller, ByRef<bool> blnShowWindow,
                                 ByRef<bool> blnSpoolJobs, ByRef<std::string> strJobOptionsFile,
                                 ByRef<bool> blnApplySecurity) {
  // Runs before the word processor is created, so a source that fails here leaves no application
  // to close.
  SourceTest(*strWordDocument);
  WordCall call;
  RunConverter(*this, call.objects, true, [&] {
    call.Prepare(*this, strWordDocument, strPassword, strWritePassword, *blnLandscape,
                 *blnPageNumberInFooter, *blnPageNumberInHeader, *lngPageNumberAlignment,
                 blnFirstPage, strDistiller);
    // The clean-up is handed over as a callback instead of following the call as in the other two
    // converters; calling it here as well would run it twice.
    DistilPrintJob(
        *this, *strPDFFile, [&](std::string* psFile) { call.Print(strPages, psFile); },
        [&] { call.RestoreAndQuit(); }, *blnShowWindow, *blnSpoolJobs, *strJobOptionsFile,
        *blnApplySecurity);
  });
}

void Vornelle::CreatePDFfromWord2(ByRef<std::string> strPDFFile, ByRef<std::string> strWordDocument,
                                  ByRef<std::string> strPassword,
                                  ByRef<std::string> strWritePassword, ByRef<std::string> strPages,
                                  ByRef<bool> blnLandscape, ByRef<bool> blnPageNumberInFooter,
                                  ByRef<bool> blnPageNumberInHeader,
                                  ByRef<int32_t> lngPageNumberAlignment, ByRef<bool> blnFirstPage,
                                  ByRef<std::string> strDistiller, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strWordDocument);
  WordCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.Prepare(*this, strWordDocument, strPassword, strWritePassword, *blnLandscape,
                 *blnPageNumberInFooter, *blnPageNumberInHeader, *lngPageNumberAlignment,
                 blnFirstPage, strDistiller);
    // Print gets no file name, since the PDF path goes to PrintToPdfPrinter. The page list still
    // applies.
    PrintToPdfPrinter(
        *strPDFFile, [&] { call.Print(strPages, nullptr); }, *blnCloseAcrobat);
    call.RestoreAndQuit();
  });
}

void Vornelle::CreatePSfromWord(ByRef<std::string> strPSFile, ByRef<std::string> strWordDocument,
                                ByRef<std::string> strPassword, ByRef<std::string> strWritePassword,
                                ByRef<std::string> strPages, ByRef<bool> blnLandscape,
                                ByRef<bool> blnPageNumberInFooter,
                                ByRef<bool> blnPageNumberInHeader,
                                ByRef<int32_t> lngPageNumberAlignment, ByRef<bool> blnFirstPage,
                                ByRef<std::string> strDistiller) {
  SourceTest(*strWordDocument);
  WordCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.Prepare(*this, strWordDocument, strPassword, strWritePassword, *blnLandscape,
                 *blnPageNumberInFooter, *blnPageNumberInHeader, *lngPageNumberAlignment,
                 blnFirstPage, strDistiller);
    // PrintAndWait supplies the name that becomes "Outputfilename", and Print stores the
    // application's version back through the same pointer.
    PrintAndWait(*strPSFile, [&](std::string* file) { call.Print(strPages, file); });
    // Comes after the wait, so the document stays open and the chosen printer stays active until
    // PrintAndWait has returned.
    call.RestoreAndQuit();
  });
}

}  // namespace corvane
