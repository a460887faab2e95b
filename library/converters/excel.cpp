// The spreadsheet converters on "Excel.Application": CreatePDFfromExcel (distilling),
// CreatePDFfromExcel2 (the PDF printer), CreatePSfromExcel (PostScript only) and the list
// forms CreatePDFfromMultiExcel (PostScript parts) and CreatePDFfromMultiExcel2 (part PDFs).
#include "automation/class_registry.h"
#include "automation/error.h"
#include "automation/text.h"
#include "pipeline.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"

namespace corvane {

namespace {

using plat::Arg;
using plat::ByRef;

// The page settings every worksheet of one call receives (the caller's variables: the
// margins go to InchesToPoints by reference).
struct SheetOptions {
  // Printed as the sheet's gridlines.
  bool grid = false;
  std::string header;
  // 0 puts the header left, 1 in the centre, any other value right.
  int32_t headerAlignment = 1;
  std::string footer;
  // 0 puts the footer left, 2 right, any other value in the centre. The fallback differs from the
  // header's: 3 gives a right header but a centred footer.
  int32_t footerAlignment = 0;
  // These point at the caller's doubles, so they must outlive the options. Setup dereferences all
  // six without a null check, so a SheetOptions has to be filled by Options first.
  double* margins[6] = {};  // top, left, right, bottom, header, footer (inches)
};

// Paired by index with SheetOptions::margins; a change of order in one needs the same change in
// the other and in Options.
constexpr const char* kMarginProperties[6] = {"TopMargin",    "LeftMargin",   "RightMargin",
                                              "BottomMargin", "HeaderMargin", "FooterMargin"};

// The item range of the list form, as 16-bit indexes (beyond them: overflow).
struct Items {
  // The defaults form an empty range: a loop from 0 to -1 does not run.
  int16_t lower = 0, upper = -1;
};

// The Excel side of one converter call. Open comes first, then Setup for a worksheet, then Print
// on the sheet Setup returned, and RestoreAndQuit once nothing more is needed from the workbook.
// The converters also pass objects to RunConverter, so the application and workbook are reachable
// outside this struct.
struct ExcelCall {
  ConverterObjects objects;

  // Opening: the application, the workbook with both passwords (always passed), alerts off.
  void Open(ByRef<std::string>& workbook, ByRef<std::string>& password,
            ByRef<std::string>& writePassword) {
    // Stored in objects before the workbook is opened, so the application is already held there if
    // opening fails.
    objects.app = plat::CreateObject("Excel.Application");
    // Excel receives these local Variants by reference. The caller's strings are updated from them
    // after the call has succeeded; if it raises, they keep their values.
    Variant path(*workbook), open(*password), write(*writePassword);
    objects.doc = plat::Call(plat::Get(objects.app, "Workbooks"), "Open",
                             {Arg::Ref(path), plat::NamedRef("Password", open),
                              plat::NamedRef("WriteResPassword", write)})
                      .ToObject();
    *workbook = path.ToString();
    *password = open.ToString();
    *writePassword = write.ToString();
    // Keeps Excel from stopping an unattended run with a prompt. RestoreAndQuit supplies the step
    // that switches alerts on again.
    plat::Put(objects.app, "DisplayAlerts", Variant(false));
  }

  // Worksheet setup: the worksheet for the value as given, then its page settings.
  plat::ObjectRef Setup(Variant& worksheet, const SheetOptions& o, bool landscape,
                        int32_t firstPage) {
    // Declared outside the try block because the page setup and the return value need it
    // afterwards.
    plat::ObjectRef sheet;
    try {
      sheet = plat::Get(objects.doc, "Worksheets", {Arg::Ref(worksheet)}).ToObject();
    } catch (const plat::AutomationError& e) {
      // A worksheet the workbook does not have: the error keeps its number and names it.
      if (e.number() != plat::kErrSubscript) throw;
      throw plat::AutomationError(e.number(), e.source(),
                                  plat::ErrorText(e.number()) + ": the workbook has no worksheet " +
                                      worksheet.ToString() + ".");
    }
    plat::ObjectRef setup = plat::Get(sheet, "PageSetup").ToObject();
    plat::Put(setup, "PrintGridlines", Variant(o.grid));
    // Excel's orientation values: 1 is portrait, 2 is landscape.
    plat::Put(setup, "Orientation", Variant(int16_t(landscape ? 2 : 1)));
    // A blank header leaves the one stored in the workbook as it is. Trim serves only for this
    // test; the text is set with its own spaces.
    if (!plat::Trim(o.header).empty()) {
      const char* section = o.headerAlignment == 1   ? "CenterHeader"
                            : o.headerAlignment == 0 ? "LeftHeader"
                                                     : "RightHeader";
      plat::Put(setup, section, Variant(o.header));
    }
    if (!plat::Trim(o.footer).empty()) {
      const char* section = o.footerAlignment == 0   ? "LeftFooter"
                            : o.footerAlignment == 2 ? "RightFooter"
                                                     : "CenterFooter";
      plat::Put(setup, section, Variant(o.footer));
    }
    for (int i = 0; i < 6; ++i) {
      // Zero and negative margins keep the workbook's own setting. Written as a negated
      // comparison, the test skips NaN too.
      if (!(*o.margins[i] > 0)) continue;
      Variant inches(*o.margins[i]);
      // PageSetup margins are in points, 72 to the inch, so 0.5 inches becomes 36 points. The
      // caller's variable stays in inches, which lets the next worksheet of a list convert the
      // same value again.
      Variant points = plat::Call(objects.app, "InchesToPoints", {Arg::Ref(inches)});
      *o.margins[i] = inches.ToDouble();
      plat::Put(setup, kMarginProperties[i], points);
    }
    // Set on the sheet's PageSetup, so it has to happen before Print.
    plat::Put(setup, "FirstPageNumber", Variant(firstPage));
    return sheet;
  }

  // The range's PrintOut: into `file` when given (six named arguments), else to the
  // printer alone.
  static void Print(const plat::ObjectRef& sheet, Variant& range, std::string* file,
                    std::string& printer) {
    // The range is resolved on the given sheet, so only those cells are printed and not the whole
    // worksheet.
    plat::ObjectRef cells = plat::Get(sheet, "Range", {Arg::Ref(range)}).ToObject();
    Variant output(file ? *file : std::string()), active(printer);
    if (file) {
      // With PrintToFile set, Excel writes the printer's output to PrToFilename instead of sending
      // it to the device. The name is read back afterwards in case Excel changed it.
      plat::Call(cells, "PrintOut",
                 {plat::Named("Copies", Variant(int16_t(1))), plat::Named("preview", false),
                  plat::Named("PrintToFile", true), plat::Named("Collate", true),
                  plat::NamedRef("PrToFilename", output), plat::NamedRef("ActivePrinter", active)});
      *file = output.ToString();
    } else {
      // No file name is given here; the printer side has to supply the name of the output.
      plat::Call(cells, "PrintOut", {plat::NamedRef("ActivePrinter", active)});
    }
    // The name Excel leaves in the argument goes back to the caller's variable, which the list
    // forms use again for the next worksheet.
    printer = active.ToString();
  }

  // The same for the caller's range text, which the application may write back.
  static void Print(const plat::ObjectRef& sheet, ByRef<std::string>& range, std::string* file,
                    std::string& printer) {
    // Wraps the text in a Variant for the other overload. The copy back is skipped if printing
    // raises, so the caller's range then stays unchanged.
    Variant text(*range);
    Print(sheet, text, file, printer);
    *range = text.ToString();
  }

  // Defined below the struct, after the free helpers it calls.
  Items EachWorksheet(Vornelle& v, Variant& worksheets, const Variant& landscape,
                      const Variant& firstPageNumbers, const SheetOptions& options,
                      std::string& printer,
                      const std::function<void(int32_t, const plat::ObjectRef&)>& print);

  // Restore-and-quit: alerts on again, the workbook closed without saving, quit.
  void RestoreAndQuit() {
    // The namespace is needed: inside this member the plain name would find the member itself and
    // not the shared function.
    corvane::RestoreAndQuit(objects,
                            [&] { plat::Put(objects.app, "DisplayAlerts", Variant(true)); });
  }
};

// Gathers the caller's page settings. Texts, flag and alignments are copied, while the margins are
// kept as addresses so that Setup can write to the caller's variables.
SheetOptions Options(ByRef<bool>& grid, ByRef<std::string>& header, ByRef<int32_t>& headerAlign,
                     ByRef<std::string>& footer, ByRef<int32_t>& footerAlign, ByRef<double>& top,
                     ByRef<double>& left, ByRef<double>& right, ByRef<double>& bottom,
                     ByRef<double>& headerMargin, ByRef<double>& footerMargin) {
  SheetOptions o;
  o.grid = *grid;
  o.header = *header;
  o.headerAlignment = *headerAlign;
  o.footer = *footer;
  o.footerAlignment = *footerAlign;
  // &* takes the address of the value behind each ByRef. The order must match kMarginProperties:
  // top, left, right, bottom, header, footer.
  double* margins[6] = {&*top, &*left, &*right, &*bottom, &*headerMargin, &*footerMargin};
  std::copy(std::begin(margins), std::end(margins), std::begin(o.margins));
  return o;
}

Items ItemRange(const Variant& worksheets) {
  const plat::VArray& list = worksheets.Array();
  // ToInteger narrows each bound to 16 bits. A list with bounds 1 and 3 gives {1, 3}; an upper
  // bound of 40000 does not fit and raises.
  return {Variant(list.LBound()).ToInteger(), Variant(list.UBound()).ToInteger()};
}

// The first-page list: indices 0 to the upper bound of the worksheet list, 1 each when
// no list is given, else the given list's elements as whole numbers.
std::vector<int32_t> FirstPageList(const Variant& worksheets, const Variant& firstPages) {
  const int32_t upper = worksheets.Array().UBound();
  // An empty list with bounds 0 and -1 ends here with the subscript error, before any worksheet is
  // set up.
  if (upper < 0) plat::Raise(plat::kErrSubscript);
  // Sized from index 0 whatever the lower bound: a worksheet list from 1 to 3 gives four entries,
  // so an item's index can be used directly.
  std::vector<int32_t> list(static_cast<size_t>(upper) + 1, 1);
  for (int32_t i = 0; i <= upper; ++i) {
    plat::DoEvents();
    // The given list is read from index 0 as well, even when the worksheets start at 1.
    if (!firstPages.IsMissing()) list[i] = firstPages.Array()[i].ToLong();
  }
  return list;
}

// The first page number of item i (the list holds indices 0 to its upper bound).
int32_t FirstPageAt(const std::vector<int32_t>& list, int32_t i) {
  // A worksheet list with a negative lower bound gets here with i = -1, for example, and raises
  // instead of indexing outside the vector.
  if (i < 0 || i >= static_cast<int32_t>(list.size())) plat::Raise(plat::kErrSubscript);
  return list[static_cast<size_t>(i)];
}

// The landscape flag of an item: its value as a Boolean, Null counting as False. The list
// is optional: without one every worksheet keeps the default orientation, portrait.
bool LandscapeAt(const Variant& flags, int32_t i) {
  if (flags.IsMissing()) return false;
  // Read with the worksheet's own index, so the flags need the same indexes as the worksheet list.
  const Variant& flag = flags.Array()[i];
  return flag.IsNull() ? false : flag.ToBool();
}

// The list forms' worksheets, item by item in index order with messages processed before
// each: the worksheet set up with its orientation and first page number, the printer
// fallback, then `print` with the item's index and worksheet. Returns the item range.
Items ExcelCall::EachWorksheet(Vornelle& v, Variant& worksheets, const Variant& landscape,
                               const Variant& firstPageNumbers, const SheetOptions& options,
                               std::string& printer,
                               const std::function<void(int32_t, const plat::ObjectRef&)>& print) {
  // The whole list is converted before the loop, so a first page number that is no number raises
  // before any worksheet is printed.
  const std::vector<int32_t> firstPages = FirstPageList(worksheets, firstPageNumbers);
  const Items items = ItemRange(worksheets);
  // The counter is wider than the bounds on purpose of the loop's end: with upper at 32767 a
  // 16-bit counter could not pass it.
  for (int32_t i = items.lower; i <= items.upper; ++i) {
    plat::DoEvents();
    const bool landscapeAt = LandscapeAt(landscape, i);
    const int32_t firstPage = FirstPageAt(firstPages, i);
    // The list element itself goes to Setup, not a copy, because it is passed to Excel by
    // reference.
    plat::ObjectRef sheet = Setup(worksheets.Array()[i], options, landscapeAt, firstPage);
    // Runs again for each item, as the previous print may have written a different name into
    // printer.
    PrinterFallback(v, printer, true);
    print(i, sheet);
  }
  return items;
}

}  // namespace

// Prints one range to PostScript and distils it. Page setup and printer choice are finished before
// DistilPrintJob starts, because the print step it is given uses both.
void Vornelle::CreatePDFfromExcel(
    ByRef<std::string> strPDFFile, ByRef<std::string> strExcelWorkbook,
    ByRef<Variant> varExcelWorksheet, ByRef<std::string> strRange, ByRef<std::string> strPassword,
    ByRef<std::string> strWriteResPassword, ByRef<bool> blnUseGrid, ByRef<bool> blnLandscape,
    ByRef<std::string> strHeader, ByRef<int32_t> lngHeaderAlignment, ByRef<std::string> strFooter,
    ByRef<int32_t> lngFooterAlignment, ByRef<double> dblTopMargin, ByRef<double> dblLeftMargin,
    ByRef<double> dblRightMargin, ByRef<double> dblBottomMargin, ByRef<double> dblHeaderMargin,
    ByRef<double> dblFooterMargin, ByRef<int32_t> lngFirstPageNumber,
    ByRef<std::string> strDistiller, ByRef<bool> blnShowWindow, ByRef<bool> blnSpoolJobs,
    ByRef<std::string> strJobOptionsFile, ByRef<bool> blnApplySecurity) {
  // Comes before Excel is started, so an error raised here leaves no application to quit.
  SourceTest(*strExcelWorkbook);
  ExcelCall call;
  RunConverter(*this, call.objects, true, [&] {
    call.Open(strExcelWorkbook, strPassword, strWriteResPassword);
    const SheetOptions options = Options(
        blnUseGrid, strHeader, lngHeaderAlignment, strFooter, lngFooterAlignment, dblTopMargin,
        dblLeftMargin, dblRightMargin, dblBottomMargin, dblHeaderMargin, dblFooterMargin);
    plat::ObjectRef sheet =
        call.Setup(*varExcelWorksheet, options, *blnLandscape, *lngFirstPageNumber);
    PrinterFallback(*this, *strDistiller, true);
    // Printing and closing Excel are handed over as two callbacks: DistilPrintJob supplies the
    // PostScript file name for the first and decides when each one runs.
    DistilPrintJob(
        *this, *strPDFFile,
        [&](std::string* psFile) { ExcelCall::Print(sheet, strRange, psFile, *strDistiller); },
        [&] { call.RestoreAndQuit(); }, *blnShowWindow, *blnSpoolJobs, *strJobOptionsFile,
        *blnApplySecurity);
  });
}

// Takes the same workbook steps as CreatePDFfromExcel but prints to the PDF printer, so there is
// no PostScript file and no job options.
void Vornelle::CreatePDFfromExcel2(
    ByRef<std::string> strPDFFile, ByRef<std::string> strExcelWorkbook,
    ByRef<Variant> varExcelWorksheet, ByRef<std::string> strRange, ByRef<std::string> strPassword,
    ByRef<std::string> strWriteResPassword, ByRef<bool> blnUseGrid, ByRef<bool> blnLandscape,
    ByRef<std::string> strHeader, ByRef<int32_t> lngHeaderAlignment, ByRef<std::string> strFooter,
    ByRef<int32_t> lngFooterAlignment, ByRef<double> dblTopMargin, ByRef<double> dblLeftMargin,
    ByRef<double> dblRightMargin, ByRef<double> dblBottomMargin, ByRef<double> dblHeaderMargin,
    ByRef<double> dblFooterMargin, ByRef<int32_t> lngFirstPageNumber,
    ByRef<std::string> strDistiller, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strExcelWorkbook);
  ExcelCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.Open(strExcelWorkbook, strPassword, strWriteResPassword);
    const SheetOptions options = Options(
        blnUseGrid, strHeader, lngHeaderAlignment, strFooter, lngFooterAlignment, dblTopMargin,
        dblLeftMargin, dblRightMargin, dblBottomMargin, dblHeaderMargin, dblFooterMargin);
    plat::ObjectRef sheet =
        call.Setup(*varExcelWorksheet, options, *blnLandscape, *lngFirstPageNumber);
    PrinterFallback(*this, *strDistiller, true);
    // The printer goes with the print call, after the save dialog's rows are queued: one
    // that is not installed is refused before.
    RequirePrinter(*strDistiller);
    // The null file makes Print use the printer alone; the target name goes to PrintToPdfPrinter
    // and not to Excel.
    PrintToPdfPrinter(
        *strPDFFile, [&] { ExcelCall::Print(sheet, strRange, nullptr, *strDistiller); },
        *blnCloseAcrobat);
    // Reached only when the print step has returned without an error; on failure the ending is
    // left to RunConverter.
    call.RestoreAndQuit();
  });
}

// Stops at the PostScript stage: the file printed by Excel is itself the result, so no distilling
// step follows.
void Vornelle::CreatePSfromExcel(
    ByRef<std::string> strPSFile, ByRef<std::string> strExcelWorkbook,
    ByRef<Variant> varExcelWorksheet, ByRef<std::string> strRange, ByRef<std::string> strPassword,
    ByRef<std::string> strWriteResPassword, ByRef<bool> blnUseGrid, ByRef<bool> blnLandscape,
    ByRef<std::string> strHeader, ByRef<int32_t> lngHeaderAlignment, ByRef<std::string> strFooter,
    ByRef<int32_t> lngFooterAlignment, ByRef<double> dblTopMargin, ByRef<double> dblLeftMargin,
    ByRef<double> dblRightMargin, ByRef<double> dblBottomMargin, ByRef<double> dblHeaderMargin,
    ByRef<double> dblFooterMargin, ByRef<int32_t> lngFirstPageNumber,
    ByRef<std::string> strDistiller, ByRef<bool> /*blnShowWindow*/, ByRef<bool> /*blnSpoolJobs*/) {
  SourceTest(*strExcelWorkbook);
  ExcelCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.Open(strExcelWorkbook, strPassword, strWriteResPassword);
    const SheetOptions options = Options(
        blnUseGrid, strHeader, lngHeaderAlignment, strFooter, lngFooterAlignment, dblTopMargin,
        dblLeftMargin, dblRightMargin, dblBottomMargin, dblHeaderMargin, dblFooterMargin);
    plat::ObjectRef sheet =
        call.Setup(*varExcelWorksheet, options, *blnLandscape, *lngFirstPageNumber);
    PrinterFallback(*this, *strDistiller, true);
    // Checked before PrintAndWait, so a missing printer ends the call before the print step
    // begins.
    RequirePrinter(*strDistiller);
    // PrintAndWait hands its callback the file to print into; that pointer is what makes Print
    // choose the print-to-file form.
    PrintAndWait(*strPSFile, [&](std::string* file) {
      ExcelCall::Print(sheet, strRange, file, *strDistiller);
    });
    call.RestoreAndQuit();
  });
}

// Prints each listed worksheet to its own PostScript file and then makes one PDF from them.
// Worksheets, ranges and, when given, landscape flags are read with the same index, so their
// bounds have to agree: worksheets from 1 to 3 need ranges 1, 2 and 3.
void Vornelle::CreatePDFfromMultiExcel(
    ByRef<std::string> strPDFFile, ByRef<std::string> strExcelWorkbook,
    ByRef<Variant> varExcelWorksheets, ByRef<Variant> varRanges, ByRef<std::string> strPassword,
    ByRef<std::string> strWriteResPassword, ByRef<bool> blnUseGrid, ByRef<Variant> varLandscape,
    ByRef<std::string> strHeader, ByRef<int32_t> lngHeaderAlignment, ByRef<std::string> strFooter,
    ByRef<int32_t> lngFooterAlignment, ByRef<double> dblTopMargin, ByRef<double> dblLeftMargin,
    ByRef<double> dblRightMargin, ByRef<double> dblBottomMargin, ByRef<double> dblHeaderMargin,
    ByRef<double> dblFooterMargin, ByRef<Variant> varFirstPageNumber,
    ByRef<std::string> strDistiller, ByRef<bool> blnShowWindow, ByRef<bool> blnSpoolJobs,
    ByRef<bool> blnApplySecurity) {
  SourceTest(*strExcelWorkbook);
  ExcelCall call;
  RunConverter(*this, call.objects, true, [&] {
    call.Open(strExcelWorkbook, strPassword, strWriteResPassword);
    const SheetOptions options = Options(
        blnUseGrid, strHeader, lngHeaderAlignment, strFooter, lngFooterAlignment, dblTopMargin,
        dblLeftMargin, dblRightMargin, dblBottomMargin, dblHeaderMargin, dblFooterMargin);
    Variant parts;
    const Items items =
        call.EachWorksheet(*this, *varExcelWorksheets, *varLandscape, *varFirstPageNumber, options,
                           *strDistiller, [&](int32_t i, const plat::ObjectRef& sheet) {
                             std::string psFile = TempFileName(".ps");
                             // Stored under the worksheet's index, so the range returned by
                             // EachWorksheet also fits the parts when they are deleted.
                             SetPart(parts, i, psFile);
                             PrintAndWait(psFile, [&](std::string* file) {
                               // The element is a Variant, so this picks the first Print overload,
                               // which passes the caller's list element to Excel by reference.
                               ExcelCall::Print(sheet, varRanges->Array()[i], file, *strDistiller);
                             });
                           });
    // The parts are complete files by now, so Excel can go before they are assembled.
    call.RestoreAndQuit();
    AssemblePostScriptParts(*this, *strPDFFile, parts, *strDistiller, *blnShowWindow, *blnSpoolJobs,
                            *blnApplySecurity);
    // Comes after assembly, which still reads the parts. If assembling raises, this line is not
    // reached.
    DeleteParts(parts, items.lower, items.upper, true);
  });
}

// The list form on the PDF printer: every worksheet becomes a PDF of its own, and these are joined
// at the end. The lists are matched by index as in CreatePDFfromMultiExcel.
void Vornelle::CreatePDFfromMultiExcel2(
    ByRef<std::string> strPDFFile, ByRef<std::string> strExcelWorkbook,
    ByRef<Variant> varExcelWorksheets, ByRef<Variant> varRanges, ByRef<std::string> strPassword,
    ByRef<std::string> strWriteResPassword, ByRef<bool> blnUseGrid, ByRef<Variant> varLandscape,
    ByRef<std::string> strHeader, ByRef<int32_t> lngHeaderAlignment, ByRef<std::string> strFooter,
    ByRef<int32_t> lngFooterAlignment, ByRef<double> dblTopMargin, ByRef<double> dblLeftMargin,
    ByRef<double> dblRightMargin, ByRef<double> dblBottomMargin, ByRef<double> dblHeaderMargin,
    ByRef<double> dblFooterMargin, ByRef<Variant> varFirstPageNumber,
    ByRef<std::string> strDistiller, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strExcelWorkbook);
  ExcelCall call;
  RunConverter(*this, call.objects, false, [&] {
    call.Open(strExcelWorkbook, strPassword, strWriteResPassword);
    const SheetOptions options = Options(
        blnUseGrid, strHeader, lngHeaderAlignment, strFooter, lngFooterAlignment, dblTopMargin,
        dblLeftMargin, dblRightMargin, dblBottomMargin, dblHeaderMargin, dblFooterMargin);
    Variant parts;
    const Items items = call.EachWorksheet(
        *this, *varExcelWorksheets, *varLandscape, *varFirstPageNumber, options, *strDistiller,
        [&](int32_t i, const plat::ObjectRef& sheet) {
          std::string part = TempFileName(".pdf");
          SetPart(parts, i, part);
          // Each part is a complete printer job with its own target name, and it has to return
          // before EachWorksheet sets up the next sheet.
          PrintToPdfPrinter(
              part, [&] { ExcelCall::Print(sheet, varRanges->Array()[i], nullptr, *strDistiller); },
              *blnCloseAcrobat);
        });
    call.RestoreAndQuit();
    // Unlike the PostScript form, joining needs no printer or distilling settings, since the parts
    // are PDFs already.
    AssemblePdfParts(*this, *strPDFFile, parts);
    DeleteParts(parts, items.lower, items.upper, true);
  });
}

}  // namespace corvane
