// The text-file converters: CreatePDFfromTextFile (distilling), CreatePDFfromTextFile2 (the
// PDF printer) and CreatePSfromTextFile (PostScript only) lay the text out in
// "Word.Application"; CreatePDFfromTextFile3 has Notepad print the unformatted file while
// the PDF printer is the Windows default printer.
#include <optional>

#include "automation/class_registry.h"
#include "automation/text.h"
#include "library_error.h"
#include "pipeline.h"
#include "print/printers.h"
#include "printer_switch.h"
#include "vornelle_class.h"
#include "win/files.h"
#include "win/shell.h"

namespace corvane {

namespace {

using plat::Arg;

// The layout group as the caller passed it.
struct TextLayout {
  bool landscape;
  std::string font;
  bool bold;
  int16_t fontSize;
  int32_t fontColor;
  bool italic, underline, footer, header;
  int32_t alignment;
  float top, left, right, bottom;
  ByRef<bool>& firstPage;
};

// The word-processor call of the three layout converters: the objects, the active printer
// read before it was switched.
struct TextCall {
  ConverterObjects objects;
  std::string previousPrinter;

  // LayOutTextFile: create, open, page and font settings, page numbers, margins, alerts off,
  // the printer.
  void LayOut(Vornelle& v, ByRef<std::string>& textFile, const TextLayout& l,
              const std::string& printer) {
    objects.app = plat::CreateObject("Word.Application");
    {
      Variant path(*textFile);
      objects.doc =
          plat::Call(plat::Get(objects.app, "Documents"), "Open", {Arg::Ref(path)}).ToObject();
      *textFile = path.ToString();
    }
    const plat::ObjectRef& doc = objects.doc;
    plat::Put(plat::Get(doc, "PageSetup"), "Orientation", Variant(int16_t(l.landscape ? 1 : 0)));
    auto font = [&] { return plat::Get(plat::Get(doc, "Content"), "Font"); };
    const std::string fontName = plat::Trim(l.font);
    if (!fontName.empty()) plat::Put(font(), "Name", Variant(fontName));
    plat::Put(font(), "Bold", Variant(l.bold));
    plat::Put(font(), "Size", Variant(l.fontSize));
    if (l.fontColor > 0) plat::Put(font(), "Color", Variant(l.fontColor));
    plat::Put(font(), "Italic", Variant(l.italic));
    plat::Put(font(), "Underline", Variant(l.underline));
    const int16_t align = l.alignment == 0 ? 0 : l.alignment == 2 ? 2 : 1;
    auto addNumbers = [&](const char* part) {
      plat::ObjectRef section = plat::Get(doc, "Sections", {Variant(int16_t(1))}).ToObject();
      plat::ObjectRef numbers =
          plat::Get(plat::Get(section, part, {Variant(int16_t(1))}), "PageNumbers").ToObject();
      Variant alignArg(align);
      Variant firstArg(*l.firstPage);
      plat::Call(
          numbers, "Add",
          {plat::NamedRef("PageNumberAlignment", alignArg), plat::NamedRef("FirstPage", firstArg)});
      *l.firstPage = firstArg.ToBool();
    };
    if (l.footer) addNumbers("Footers");
    if (l.header) addNumbers("Headers");
    const std::pair<const char*, float> margins[] = {{"TopMargin", l.top},
                                                     {"LeftMargin", l.left},
                                                     {"RightMargin", l.right},
                                                     {"BottomMargin", l.bottom}};
    for (const auto& [member, value] : margins)
      if (value > 0) plat::Put(plat::Get(doc, "PageSetup"), member, Variant(value));
    plat::Put(objects.app, "DisplayAlerts", Variant(int16_t(0)));
    previousPrinter = plat::Get(objects.app, "ActivePrinter").ToString();
    // The chosen name is not written back: the caller's argument keeps its value.
    std::string chosen = printer;
    plat::Put(objects.app, "ActivePrinter", Variant(PrinterFallback(v, chosen, false)));
  }

  // PrintOut with the one named argument "Outputfilename", or without arguments.
  void Print(std::string* file) {
    if (!file) {
      plat::Call(objects.doc, "PrintOut");
      return;
    }
    Variant output(*file);
    plat::Call(objects.doc, "PrintOut", {plat::NamedRef("Outputfilename", output)});
    *file = output.ToString();
  }

  void RestoreAndQuit() {
    corvane::RestoreAndQuit(objects, [&] {
      plat::Put(objects.app, "ActivePrinter", Variant(previousPrinter));
      plat::Put(objects.app, "DisplayAlerts", Variant(int16_t(-1)));
    });
  }
};

}  // namespace

#define FOLIVEX_TEXT_LAYOUT                                                                        \
  TextLayout layout {                                                                              \
    *blnLandscape, *strFont, *blnFontBold, *intFontSize, *lngFontColor, *blnFontItalic,            \
        *blnFontUnderline, *blnPageNumberInFooter, *blnPageNumberInHeader,                         \
        *lngPageNumberAlignment, *sngTopMargin, *sngLeftMargin, *sngRightMargin, *sngBottomMargin, \
        blnFirstPage                                                                               \
  }

void Vornelle::CreatePDFfromTextFile(
    ByRef<std::string> strPDFFile, ByRef<std::string> strTextfile, ByRef<bool> blnLandscape,
    ByRef<std::string> strFont, ByRef<bool> blnFontBold, ByRef<int16_t> intFontSize,
    ByRef<int32_t> lngFontColor, ByRef<bool> blnFontItalic, ByRef<bool> blnFontUnderline,
    ByRef<bool> blnPageNumberInFooter, ByRef<bool> blnPageNumberInHeader,
    ByRef<int32_t> lngPageNumberAlignment, ByRef<float> sngTopMargin, ByRef<float> sngLeftMargin,
    ByRef<float> sngRightMargin, ByRef<float> sngBottomMargin, ByRef<bool> blnFirstPage,
    ByRef<std::string> strDistiller, ByRef<bool> blnShowWindow, ByRef<bool> blnSpoolJobs,
    ByRef<std::string> strJobOptionsFile, ByRef<bool> blnApplySecurity) {
  SourceTest(*strTextfile);
  FOLIVEX_TEXT_LAYOUT;
  TextCall call;
  RunConverter(*this, call.objects, true, [&] {
    call.LayOut(*this, strTextfile, layout, *strDistiller);
    DistilPrintJob(
        *this, *strPDFFile, [&](std::string* psFile) { call.Print(psFile); },
        [&] { call.RestoreAndQuit(); }, *blnShowWindow, *blnSpoolJobs, *strJobOptionsFile,
        *blnApplySecurity);
  });
}

void Vornelle::CreatePDFfromTextFile2(
    ByRef<std::string> strPDFFile, ByRef<std::string> strTextfile, ByRef<bool> blnLandscape,
    ByRef<std::string> strFont, ByRef<bool> blnFontBold, ByRef<int16_t> intFontSize,
    ByRef<int32_t> lngFontColor, ByRef<bool> blnFontItalic, ByRef<bool> blnFontUnderline,
    ByRef<bool> blnPageNumberInFooter, ByRef<bool> blnPageNumberInHeader,
    ByRef<int32_t> lngPageNumberAlignment, ByRef<float> sngTopMargin, ByRef<float> sngLeftMargin,
    ByRef<float> sngRightMargin, ByRef<float> sngBottomMargin, ByRef<bool> blnFirstPage,
    ByRef<std::string> strDistiller, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strTextfile);
  FOLIVEX_TEXT_LAYOUT;
  TextCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.LayOut(*this, strTextfile, layout, *strDistiller);
    // No print pause: the wait starts at once.
    PrintToPdfPrinter(
        *strPDFFile, [&] { call.Print(nullptr); }, *blnCloseAcrobat, false);
    call.RestoreAndQuit();
  });
}

void Vornelle::CreatePSfromTextFile(ByRef<std::string> strPSFile, ByRef<std::string> strTextfile,
                                    ByRef<bool> blnLandscape, ByRef<std::string> strFont,
                                    ByRef<bool> blnFontBold, ByRef<int16_t> intFontSize,
                                    ByRef<int32_t> lngFontColor, ByRef<bool> blnFontItalic,
                                    ByRef<bool> blnFontUnderline, ByRef<bool> blnPageNumberInFooter,
                                    ByRef<bool> blnPageNumberInHeader,
                                    ByRef<int32_t> lngPageNumberAlignment,
                                    ByRef<float> sngTopMargin, ByRef<float> sngLeftMargin,
                                    ByRef<float> sngRightMargin, ByRef<float> sngBottomMargin,
                                    ByRef<bool> blnFirstPage, ByRef<std::string> strDistiller) {
  SourceTest(*strTextfile);
  FOLIVEX_TEXT_LAYOUT;
  TextCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.LayOut(*this, strTextfile, layout, *strDistiller);
    PrintAndWait(*strPSFile, [&](std::string* file) { call.Print(file); });
    call.RestoreAndQuit();
  });
}

#undef FOLIVEX_TEXT_LAYOUT

void Vornelle::CreatePDFfromTextFile3(ByRef<std::string> strPDFFile, ByRef<std::string> strTextfile,
                                      ByRef<std::string> strDistiller,
                                      ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strTextfile);
  std::string previous;  // empty until read: SetDefPrinter with "" changes nothing
  std::optional<PrinterSwitchLock> switching;  // released after the printer is set back
  WithFailurePath(
      [&] {
        switching.emplace(*this);
        previous = switching->replaced();    // a name SetDefPrinter takes
        std::string chosen = *strDistiller;  // not written back
        // Notepad prints on the default printer, so the chosen one must become it: a printer
        // that is not installed, or that the switch leaves aside, raises.
        const std::string printer = PrinterFallback(*this, chosen, false);
        RequirePrinter(printer);
        switching->SwitchTo(printer);
        // Notepad is neither waited for nor examined. No print pause: the wait starts at once.
        PrintToPdfPrinter(
            *strPDFFile,
            [&] { plat::Shell("notepad.exe /p \"" + *strTextfile + "\"", plat::kHide); },
            *blnCloseAcrobat, false);
        SetDefPrinter(previous);
        switching.reset();
      },
      [&] { SetDefPrinter(previous); });
}

}  // namespace corvane
