// The class Vornelle: its state, creation, accessors and the shared private routines.
// Each group of members lives in its own unit; members not built yet keep the base's
// LibraryError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vornelle_base.h"

namespace corvane {

using plat::ByRef;
using plat::ObjectRef;
using plat::Variant;

class Vornelle : public VornelleBase {
 public:
  Vornelle();
  ~Vornelle() override;

  plat::EventSource* Events() override { return &events_; }

  // Accessors.
  std::string PrinterName() override;
  std::string AcrobatVersion() override;
  std::string get_TempFilePath() override;
  void put_TempFilePath(std::string strPath) override;

  // Distilling PostScript (distill.cpp).
  void CreatePDFfromPS(plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strPSFile,
                       plat::ByRef<std::string> strDistiller, plat::ByRef<bool> blnShowWindow,
                       plat::ByRef<bool> blnSpoolJobs, plat::ByRef<std::string> strJobOptionsFile,
                       plat::ByRef<bool> blnApplySecurity) override;
  void CreatePDFfromMultiPS(plat::ByRef<std::string> strPDFFile,
                            plat::ByRef<plat::Variant> varPSFiles,
                            plat::ByRef<std::string> strDistiller, plat::ByRef<bool> blnShowWindow,
                            plat::ByRef<bool> blnSpoolJobs,
                            plat::ByRef<std::string> strJobOptionsFile,
                            plat::ByRef<bool> blnApplySecurity) override;
  // Hands one PostScript file to the Distiller: the security-capable class when the Acrobat
  // version is above 5 and the flag is exactly True, else the event-capable class held in
  // objAdobeDistiller, whose job events are raised as this class's events. The flags go to
  // the Distiller as given; its result is not examined.
  void DistilPostScript(const std::string& strPSFile, const std::string& strPDFFile,
                        const Variant& blnShowWindow, const Variant& blnSpoolJobs,
                        const std::string& strJobOptionsFile, const Variant& blnApplySecurity);

  // Opening PDFs, page count and text extraction (pdf_open.cpp).
  int32_t GetNumPagesPDF(plat::ByRef<std::string> strPDFFile,
                         plat::ByRef<std::string> strOpenPassword) override;
  void CreateTextfileFromPDF(plat::ByRef<std::string> strPDFFile,
                             plat::ByRef<std::string> strTextfile, plat::ByRef<bool> blnDoubleSpace,
                             plat::ByRef<std::string> strOpenPassword) override;
  // The Acrobat objects one call holds, and OpenInAcrobat in its two forms: view-first
  // (the view object created beforehand) and document-first (`openView` false stops after
  // the document's Open when no password is given).
  struct AcrobatObjects {
    ObjectRef app, view, doc;
  };
  void OpenInAcrobatViewFirst(AcrobatObjects& acro, const std::string& strPDFFile,
                              const std::string& strOpenPassword);
  void OpenInAcrobatDocumentFirst(AcrobatObjects& acro, const std::string& strPDFFile,
                                  const std::string& strOpenPassword, bool openView = true);

  // Merging PDFs and converting images (pdf_merge.cpp).
  void CreatePDFfromMultiPDFinDir(plat::ByRef<std::string> strPDFFile,
                                  plat::ByRef<std::string> strDirectory,
                                  plat::ByRef<std::string> strFiles) override;
  void CreatePDFfromMultiPDF(plat::ByRef<std::string> strPDFFile,
                             plat::ByRef<plat::Variant> varPDFFiles) override;
  void CreatePDFfromImageFile(plat::ByRef<std::string> strPDFFile,
                              plat::ByRef<std::string> strImageFile,
                              plat::ByRef<std::string> strTitle, plat::ByRef<std::string> strAuthor,
                              plat::ByRef<std::string> strSubject,
                              plat::ByRef<std::string> strKeywords) override;
  void CreatePDFfromMultiImage(plat::ByRef<std::string> strPDFFile,
                               plat::ByRef<plat::Variant> varImageFiles) override;

  // The default-printer switch (printer.cpp).
  void SetDefPrinter(std::string strPrinter) override;
  static void SetDefPrinterByAttribute(const std::string& name);
  static void SetDefPrinterByProfile(const std::string& name);
  // The NUL-terminated text at `address`; "" for a null address or a text of 512 bytes or more.
  static std::string AnsiPtrToString(const char* address);
  static void WriteDefaultPrinter(const std::string& printer, const std::string& driver,
                                  const std::string& port);
  // Driver and port: the text before the first "," and between it and the next one ("" when
  // there is no such comma).
  static void SplitDriverAndPort(const std::string& value, std::string& driver, std::string& port);
  static constexpr uint32_t kPrinterAttributeDefault = 0x4;

  // Printing and viewing PDFs (pdf_print.cpp).
  void PrintPDFinDir(plat::ByRef<std::string> strDirectory, plat::ByRef<std::string> strFiles,
                     plat::ByRef<std::string> strPrinter, plat::ByRef<bool> blnSilent) override;
  void PrintPDF(plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strPrinter,
                plat::ByRef<bool> blnSilent, plat::ByRef<int32_t> lngFirstPageNo,
                plat::ByRef<int32_t> lngLastPageNo,
                plat::ByRef<std::string> strOpenPassword) override;
  void OpenPDF(plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strBookmark,
               plat::ByRef<int32_t> lngGoToPageNo, int32_t lngReadType,
               plat::ByRef<std::string> strOpenPassword) override;

  // Text search and bookmarks (pdf_search.cpp).
  void FindTextInPDF(plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strText,
                     plat::ByRef<bool> blnCaseSensitive, plat::ByRef<bool> blnWholeWordsOnly,
                     plat::ByRef<std::string> strOpenPassword) override;
  void CreateBookmarksInPDF(plat::ByRef<std::string> strPDFFile,
                            plat::ByRef<plat::Variant> varBookmarkTitles,
                            plat::ByRef<bool> blnCaseSensitive, plat::ByRef<bool> blnWholeWordsOnly,
                            plat::ByRef<bool> blnReset,
                            plat::ByRef<std::string> strOpenPassword) override;
  void CreateBookmarkInPDF(plat::ByRef<std::string> strPDFFile,
                           plat::ByRef<std::string> strBookmarkTitle,
                           plat::ByRef<bool> blnCaseSensitive, plat::ByRef<bool> blnWholeWordsOnly,
                           plat::ByRef<bool> blnReset,
                           plat::ByRef<std::string> strOpenPassword) override;
  // One pass of the bookmark members: FindText with the title; on a hit the pause,
  // "NewBookmark", the bookmark object pointed at "Untitled" and renamed to the title.
  // True when the title was found.
  bool AddBookmarkAtHit(AcrobatObjects& acro, const ObjectRef& bookmark, const Variant& title,
                        bool blnCaseSensitive, bool blnWholeWordsOnly, bool blnReset);

  // Web links and the open password (pdf_secure.cpp).
  void CreateLinksInPDF(plat::ByRef<std::string> strPDFFile,
                        plat::ByRef<std::string> strOpenPassword) override;
  void SetOpenPassword(plat::ByRef<std::string> strPDFFile,
                       plat::ByRef<std::string> strOpenPassword) override;

  // Web pages and documents through Acrobat (pdf_web.cpp).
  void CreatePDFfromWebPage(plat::ByRef<std::string> strURL, plat::ByRef<std::string> strPDFFile,
                            plat::ByRef<bool> blnHideAcrobat,
                            plat::ByRef<int16_t> intSecsToWaitForPDF) override;
  void CreatePDF(plat::ByRef<std::string> strSourceFile, plat::ByRef<std::string> strPDFFile,
                 plat::ByRef<int16_t> intSecsToWaitForPDF) override;
  // Saves Acrobat's active document under the file name when its view is valid, closes the
  // view, quits Acrobat and sends a close message to a remaining Acrobat window.
  void SaveActiveDocumentAndQuit(AcrobatObjects& acro, const std::string& strPDFFile);
  // The clean-up of their failure path: each step may fail and the next still runs.
  void ReleaseAcrobatAfterFailure(AcrobatObjects& acro);

  // FTP transfer (ftp.cpp).
  void UploadFile(plat::ByRef<ObjectRef> inet, plat::ByRef<std::string> strRemoteHost,
                  plat::ByRef<std::string> strRemoteDirectory,
                  plat::ByRef<std::string> strLocalFile, plat::ByRef<std::string> strRemoteFile,
                  plat::ByRef<std::string> strUsername,
                  plat::ByRef<std::string> strUserPassword) override;
  void DownloadFile(plat::ByRef<ObjectRef> inet, plat::ByRef<std::string> strRemoteHost,
                    plat::ByRef<std::string> strRemoteDirectory,
                    plat::ByRef<std::string> strLocalFile, plat::ByRef<std::string> strRemoteFile,
                    plat::ByRef<std::string> strUsername,
                    plat::ByRef<std::string> strUserPassword) override;

  // The converters (library/converters), one group per source application; the steps
  // they share are in library/converters/pipeline.h.

  // The word-processor converters (word.cpp).
  void CreatePDFfromWord(
      plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strWordDocument,
      plat::ByRef<std::string> strPassword, plat::ByRef<std::string> strWritePassword,
      plat::ByRef<std::string> strPages, plat::ByRef<bool> blnLandscape,
      plat::ByRef<bool> blnPageNumberInFooter, plat::ByRef<bool> blnPageNumberInHeader,
      plat::ByRef<int32_t> lngPageNumberAlignment, plat::ByRef<bool> blnFirstPage,
      plat::ByRef<std::string> strDistiller, plat::ByRef<bool> blnShowWindow,
      plat::ByRef<bool> blnSpoolJobs, plat::ByRef<std::string> strJobOptionsFile,
      plat::ByRef<bool> blnApplySecurity) override;
  void CreatePDFfromWord2(
      plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strWordDocument,
      plat::ByRef<std::string> strPassword, plat::ByRef<std::string> strWritePassword,
      plat::ByRef<std::string> strPages, plat::ByRef<bool> blnLandscape,
      plat::ByRef<bool> blnPageNumberInFooter, plat::ByRef<bool> blnPageNumberInHeader,
      plat::ByRef<int32_t> lngPageNumberAlignment, plat::ByRef<bool> blnFirstPage,
      plat::ByRef<std::string> strDistiller, plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePSfromWord(plat::ByRef<std::string> strPSFile,
                        plat::ByRef<std::string> strWordDocument,
                        plat::ByRef<std::string> strPassword,
                        plat::ByRef<std::string> strWritePassword,
                        plat::ByRef<std::string> strPages, plat::ByRef<bool> blnLandscape,
                        plat::ByRef<bool> blnPageNumberInFooter,
                        plat::ByRef<bool> blnPageNumberInHeader,
                        plat::ByRef<int32_t> lngPageNumberAlignment, plat::ByRef<bool> blnFirstPage,
                        plat::ByRef<std::string> strDistiller) override;
  // The spreadsheet converters (excel.cpp).
  void CreatePDFfromExcel(
      plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strExcelWorkbook,
      plat::ByRef<plat::Variant> varExcelWorksheet, plat::ByRef<std::string> strRange,
      plat::ByRef<std::string> strPassword, plat::ByRef<std::string> strWriteResPassword,
      plat::ByRef<bool> blnUseGrid, plat::ByRef<bool> blnLandscape,
      plat::ByRef<std::string> strHeader, plat::ByRef<int32_t> lngHeaderAlignment,
      plat::ByRef<std::string> strFooter, plat::ByRef<int32_t> lngFooterAlignment,
      plat::ByRef<double> dblTopMargin, plat::ByRef<double> dblLeftMargin,
      plat::ByRef<double> dblRightMargin, plat::ByRef<double> dblBottomMargin,
      plat::ByRef<double> dblHeaderMargin, plat::ByRef<double> dblFooterMargin,
      plat::ByRef<int32_t> lngFirstPageNumber, plat::ByRef<std::string> strDistiller,
      plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
      plat::ByRef<std::string> strJobOptionsFile, plat::ByRef<bool> blnApplySecurity) override;
  void CreatePDFfromExcel2(
      plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strExcelWorkbook,
      plat::ByRef<plat::Variant> varExcelWorksheet, plat::ByRef<std::string> strRange,
      plat::ByRef<std::string> strPassword, plat::ByRef<std::string> strWriteResPassword,
      plat::ByRef<bool> blnUseGrid, plat::ByRef<bool> blnLandscape,
      plat::ByRef<std::string> strHeader, plat::ByRef<int32_t> lngHeaderAlignment,
      plat::ByRef<std::string> strFooter, plat::ByRef<int32_t> lngFooterAlignment,
      plat::ByRef<double> dblTopMargin, plat::ByRef<double> dblLeftMargin,
      plat::ByRef<double> dblRightMargin, plat::ByRef<double> dblBottomMargin,
      plat::ByRef<double> dblHeaderMargin, plat::ByRef<double> dblFooterMargin,
      plat::ByRef<int32_t> lngFirstPageNumber, plat::ByRef<std::string> strDistiller,
      plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePSfromExcel(
      plat::ByRef<std::string> strPSFile, plat::ByRef<std::string> strExcelWorkbook,
      plat::ByRef<plat::Variant> varExcelWorksheet, plat::ByRef<std::string> strRange,
      plat::ByRef<std::string> strPassword, plat::ByRef<std::string> strWriteResPassword,
      plat::ByRef<bool> blnUseGrid, plat::ByRef<bool> blnLandscape,
      plat::ByRef<std::string> strHeader, plat::ByRef<int32_t> lngHeaderAlignment,
      plat::ByRef<std::string> strFooter, plat::ByRef<int32_t> lngFooterAlignment,
      plat::ByRef<double> dblTopMargin, plat::ByRef<double> dblLeftMargin,
      plat::ByRef<double> dblRightMargin, plat::ByRef<double> dblBottomMargin,
      plat::ByRef<double> dblHeaderMargin, plat::ByRef<double> dblFooterMargin,
      plat::ByRef<int32_t> lngFirstPageNumber, plat::ByRef<std::string> strDistiller,
      plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs) override;
  void CreatePDFfromMultiExcel(
      plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strExcelWorkbook,
      plat::ByRef<plat::Variant> varExcelWorksheets, plat::ByRef<plat::Variant> varRanges,
      plat::ByRef<std::string> strPassword, plat::ByRef<std::string> strWriteResPassword,
      plat::ByRef<bool> blnUseGrid, plat::ByRef<plat::Variant> varLandscape,
      plat::ByRef<std::string> strHeader, plat::ByRef<int32_t> lngHeaderAlignment,
      plat::ByRef<std::string> strFooter, plat::ByRef<int32_t> lngFooterAlignment,
      plat::ByRef<double> dblTopMargin, plat::ByRef<double> dblLeftMargin,
      plat::ByRef<double> dblRightMargin, plat::ByRef<double> dblBottomMargin,
      plat::ByRef<double> dblHeaderMargin, plat::ByRef<double> dblFooterMargin,
      plat::ByRef<plat::Variant> varFirstPageNumber, plat::ByRef<std::string> strDistiller,
      plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
      plat::ByRef<bool> blnApplySecurity) override;
  void CreatePDFfromMultiExcel2(
      plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strExcelWorkbook,
      plat::ByRef<plat::Variant> varExcelWorksheets, plat::ByRef<plat::Variant> varRanges,
      plat::ByRef<std::string> strPassword, plat::ByRef<std::string> strWriteResPassword,
      plat::ByRef<bool> blnUseGrid, plat::ByRef<plat::Variant> varLandscape,
      plat::ByRef<std::string> strHeader, plat::ByRef<int32_t> lngHeaderAlignment,
      plat::ByRef<std::string> strFooter, plat::ByRef<int32_t> lngFooterAlignment,
      plat::ByRef<double> dblTopMargin, plat::ByRef<double> dblLeftMargin,
      plat::ByRef<double> dblRightMargin, plat::ByRef<double> dblBottomMargin,
      plat::ByRef<double> dblHeaderMargin, plat::ByRef<double> dblFooterMargin,
      plat::ByRef<plat::Variant> varFirstPageNumber, plat::ByRef<std::string> strDistiller,
      plat::ByRef<bool> blnCloseAcrobat) override;

  // The presentation converters (powerpoint.cpp).
  void CreatePDFfromPowerPoint(plat::ByRef<std::string> strPDFFile,
                               plat::ByRef<std::string> strPPDocument,
                               plat::ByRef<int32_t> lngStartSlide, plat::ByRef<int32_t> lngEndSlide,
                               plat::ByRef<bool> blnHorizontalOrientation,
                               plat::ByRef<std::string> strDistiller,
                               plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
                               plat::ByRef<std::string> strJobOptionsFile,
                               plat::ByRef<bool> blnApplySecurity) override;
  void CreatePDFfromPowerPoint2(plat::ByRef<std::string> strPDFFile,
                                plat::ByRef<std::string> strPPDocument,
                                plat::ByRef<int32_t> lngStartSlide,
                                plat::ByRef<int32_t> lngEndSlide,
                                plat::ByRef<bool> blnHorizontalOrientation,
                                plat::ByRef<std::string> strDistiller,
                                plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePSfromPowerPoint(plat::ByRef<std::string> strPSFile,
                              plat::ByRef<std::string> strPPDocument,
                              plat::ByRef<int32_t> lngStartSlide, plat::ByRef<int32_t> lngEndSlide,
                              plat::ByRef<bool> blnHorizontalOrientation,
                              plat::ByRef<std::string> strDistiller) override;
  // The text-file converters (textfile.cpp).
  void CreatePDFfromTextFile(plat::ByRef<std::string> strPDFFile,
                             plat::ByRef<std::string> strTextfile, plat::ByRef<bool> blnLandscape,
                             plat::ByRef<std::string> strFont, plat::ByRef<bool> blnFontBold,
                             plat::ByRef<int16_t> intFontSize, plat::ByRef<int32_t> lngFontColor,
                             plat::ByRef<bool> blnFontItalic, plat::ByRef<bool> blnFontUnderline,
                             plat::ByRef<bool> blnPageNumberInFooter,
                             plat::ByRef<bool> blnPageNumberInHeader,
                             plat::ByRef<int32_t> lngPageNumberAlignment,
                             plat::ByRef<float> sngTopMargin, plat::ByRef<float> sngLeftMargin,
                             plat::ByRef<float> sngRightMargin, plat::ByRef<float> sngBottomMargin,
                             plat::ByRef<bool> blnFirstPage, plat::ByRef<std::string> strDistiller,
                             plat::ByRef<bool> blnShowWindow, plat::ByRef<bool> blnSpoolJobs,
                             plat::ByRef<std::string> strJobOptionsFile,
                             plat::ByRef<bool> blnApplySecurity) override;
  void CreatePDFfromTextFile2(plat::ByRef<std::string> strPDFFile,
                              plat::ByRef<std::string> strTextfile, plat::ByRef<bool> blnLandscape,
                              plat::ByRef<std::string> strFont, plat::ByRef<bool> blnFontBold,
                              plat::ByRef<int16_t> intFontSize, plat::ByRef<int32_t> lngFontColor,
                              plat::ByRef<bool> blnFontItalic, plat::ByRef<bool> blnFontUnderline,
                              plat::ByRef<bool> blnPageNumberInFooter,
                              plat::ByRef<bool> blnPageNumberInHeader,
                              plat::ByRef<int32_t> lngPageNumberAlignment,
                              plat::ByRef<float> sngTopMargin, plat::ByRef<float> sngLeftMargin,
                              plat::ByRef<float> sngRightMargin, plat::ByRef<float> sngBottomMargin,
                              plat::ByRef<bool> blnFirstPage, plat::ByRef<std::string> strDistiller,
                              plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePSfromTextFile(plat::ByRef<std::string> strPSFile,
                            plat::ByRef<std::string> strTextfile, plat::ByRef<bool> blnLandscape,
                            plat::ByRef<std::string> strFont, plat::ByRef<bool> blnFontBold,
                            plat::ByRef<int16_t> intFontSize, plat::ByRef<int32_t> lngFontColor,
                            plat::ByRef<bool> blnFontItalic, plat::ByRef<bool> blnFontUnderline,
                            plat::ByRef<bool> blnPageNumberInFooter,
                            plat::ByRef<bool> blnPageNumberInHeader,
                            plat::ByRef<int32_t> lngPageNumberAlignment,
                            plat::ByRef<float> sngTopMargin, plat::ByRef<float> sngLeftMargin,
                            plat::ByRef<float> sngRightMargin, plat::ByRef<float> sngBottomMargin,
                            plat::ByRef<bool> blnFirstPage,
                            plat::ByRef<std::string> strDistiller) override;
  void CreatePDFfromTextFile3(plat::ByRef<std::string> strPDFFile,
                              plat::ByRef<std::string> strTextfile,
                              plat::ByRef<std::string> strDistiller,
                              plat::ByRef<bool> blnCloseAcrobat) override;

  // The diagram and report-engine converters (visio.cpp, crystal.cpp).
  void CreatePDFfromVisio(plat::ByRef<std::string> strPDFFile,
                          plat::ByRef<std::string> strVisioFile,
                          plat::ByRef<std::string> strDistiller,
                          plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePDFfromCrystalReport(plat::ByRef<std::string> strPDFFile,
                                  plat::ByRef<std::string> strCrystalReport,
                                  plat::ByRef<std::string> strDistiller,
                                  plat::ByRef<bool> blnCloseAcrobat) override;

  // The drawing and database-report converters (autocad.cpp, access.cpp; the printer choice
  // by version in printer_choice.h).
  void CreatePDFfromAutoCAD(plat::ByRef<std::string> strPDFFile,
                            plat::ByRef<std::string> strDWGFile, plat::ByRef<Variant> varLayout,
                            std::string strPDFWriter, plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePDFfromMultiAutoCAD(plat::ByRef<std::string> strPDFFile,
                                 plat::ByRef<std::string> strDWGFile,
                                 plat::ByRef<Variant> varLayouts, std::string strPDFWriter,
                                 plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePDFfromAccessReport(
      plat::ByRef<std::string> strPDFFile, plat::ByRef<std::string> strDatabase,
      plat::ByRef<std::string> strReportName, plat::ByRef<std::string> strPassword,
      plat::ByRef<std::string> strFilter, plat::ByRef<std::string> strWhereCondition,
      std::string strPDFWriter, plat::ByRef<bool> blnCloseAcrobat) override;
  void CreatePDFfromMultiAccessReport(plat::ByRef<std::string> strPDFFile,
                                      plat::ByRef<std::string> strDatabase,
                                      plat::ByRef<Variant> varReportNames,
                                      plat::ByRef<std::string> strPassword,
                                      std::string strPDFWriter,
                                      plat::ByRef<bool> blnCloseAcrobat) override;

  // Empties objAdobeDistiller (the converter failure path of the distilling variant).
  void ReleaseDistiller() { SetAdobeDistiller(nullptr); }

  // Shared private routines (also used by the members of every other unit).
  static bool FileExists(const std::string& path);
  static std::string RandomFileNumber();
  static std::string GetSpecialFolder(int32_t folderNumber);
  // TempFilePath, a random number and the extension (".ps" or ".pdf").
  std::string TempFileName(const std::string& extension) const;
  // The folder that holds the library file.
  static std::string LibraryFolder();
  // Starts keyrelay once per command line (hidden, not waited for); false when keyrelay
  // is in neither folder.
  static bool StartKeyrelay(const std::vector<std::string>& commandLines);
  // Raises the missing-keyrelay error.
  [[noreturn]] static void RaiseMissingKeyrelay();

  // The random draw behind RandomFileNumber: a uniform number in [0, 1) after re-seeding
  // from the clock. Tests replace it to force collisions.
  static void SetRandomSource(std::function<double()> source);

 private:
  std::string strPrinterName;
  std::string strAcrobatVersion;
  std::string strTempFilePath;
  ObjectRef objAdobeDistiller;
  // Storing a Distiller connects its events to this class; emptying it disconnects them.
  void SetAdobeDistiller(ObjectRef distiller);
  int32_t objAdobeDistillerCookie = 0;
  plat::EventSource events_;
};

// The numeric value of a version text ("6.0" gives 6, "" gives 0).
double VersionValue(const std::string& version);

}  // namespace corvane
