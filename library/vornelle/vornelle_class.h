// The class Vornelle: its state, creation, accessors and the shared private routines.
// Its members are declared from vornelle.members (CORVANE_VORNELLE_MEMBERS); each group of
// them lives in its own unit: the accessors in vornelle.cpp, distilling in distill.cpp,
// opening and text in pdf_open.cpp, merging and images in pdf_merge.cpp, the default
// printer in printer.cpp, printing and viewing in pdf_print.cpp, search and bookmarks in
// pdf_search.cpp, links and the open password in pdf_secure.cpp, web pages and documents in
// pdf_web.cpp, FTP in ftp.cpp, and the converters in library/converters (one unit per
// source application, their shared steps in pipeline.h).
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

  CORVANE_VORNELLE_MEMBERS

  // Distilling PostScript (distill.cpp).
  // Hands one PostScript file to the Distiller: the security-capable class when the Acrobat
  // version is above 5 and the flag is exactly True, else the event-capable class held in
  // objAdobeDistiller, whose job events are raised as this class's events. The flags go to
  // the Distiller as given. The result says whether the Distiller wrote the target and, when
  // it did not, why (from its log messages, or its status when it sends none).
  struct DistilResult {
    bool done = false;
    int32_t status = 0;  // the Distiller's status
    std::string why;
    std::vector<std::string> log;  // the Distiller's log messages of the job, in order
  };
  DistilResult DistilPostScript(const std::string& strPSFile, const std::string& strPDFFile,
                                const Variant& blnShowWindow, const Variant& blnSpoolJobs,
                                const std::string& strJobOptionsFile,
                                const Variant& blnApplySecurity);

  // Opening PDFs, page count and text extraction (pdf_open.cpp).
  // The Acrobat objects one call holds, and OpenInAcrobat in its two forms: view-first
  // (creates the application, view and document objects, in that order, then opens) and
  // document-first (the application and document objects created beforehand; `openView`
  // false stops after the document's Open when no password is given).
  struct AcrobatObjects {
    ObjectRef app, view, doc;
  };
  void OpenInAcrobatViewFirst(AcrobatObjects& acro, const std::string& strPDFFile,
                              const std::string& strOpenPassword);
  void OpenInAcrobatDocumentFirst(AcrobatObjects& acro, const std::string& strPDFFile,
                                  const std::string& strOpenPassword, bool openView = true);

  // The default-printer switch (printer.cpp).
  static void SetDefPrinterByAttribute(const std::string& name);
  static void SetDefPrinterByProfile(const std::string& name);
  // A printer chosen by name must be installed: else the library error "Printer <name> does
  // not exist." (trimmed and compared without regard to case, as the profile looks it up).
  static void RequirePrinter(const std::string& name);
  // Makes `name` the default printer and raises "Printer <name> could not be made the default
  // printer." when the default is not it afterwards, so that nothing prints on another.
  void SwitchDefaultPrinter(const std::string& name);
  // The NUL-terminated text at `address`; "" for a null address or a text of 512 bytes or more.
  static std::string AnsiPtrToString(const char* address);
  static void WriteDefaultPrinter(const std::string& printer, const std::string& driver,
                                  const std::string& port);
  // Driver and port: the text before the first "," and between it and the next one ("" when
  // there is no such comma).
  static void SplitDriverAndPort(const std::string& value, std::string& driver, std::string& port);
  static constexpr uint32_t kPrinterAttributeDefault = 0x4;

  // Saves the document of a member that changes a PDF in place (an incremental save): one
  // that Acrobat did not save raises, naming the file, never a quiet return without it.
  static void SaveInPlace(AcrobatObjects& acro, const std::string& strPDFFile);

  // Text search and bookmarks (pdf_search.cpp).
  // One pass of the bookmark members: FindText with the title; on a hit the pause,
  // "NewBookmark", the bookmark object pointed at "Untitled" and renamed to the title.
  // True when the title was found.
  bool AddBookmarkAtHit(AcrobatObjects& acro, const ObjectRef& bookmark, const Variant& title,
                        bool blnCaseSensitive, bool blnWholeWordsOnly, bool blnReset);

  // Web pages and documents through Acrobat (pdf_web.cpp).
  // Saves Acrobat's active document under the file name when its view is valid, closes the
  // view, quits Acrobat and sends a close message to a remaining Acrobat window.
  void SaveActiveDocumentAndQuit(AcrobatObjects& acro, const std::string& strPDFFile);
  // The clean-up of their failure path: each step may fail and the next still runs.
  void ReleaseAcrobatAfterFailure(AcrobatObjects& acro);

  // Merging PDFs and converting images (pdf_merge.cpp).
  // The image conversion: false (nothing written, the target as it was) when Acrobat does
  // not take the file for an image.
  bool ImageToPdf(const std::string& strPDFFile, const std::string& strImageFile,
                  const std::string& strTitle, const std::string& strAuthor,
                  const std::string& strSubject, const std::string& strKeywords);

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
  // The log messages of the Distiller's job under way.
  std::vector<std::string> distillerLog_;
};

// The object the server hands out: a Vornelle whose members that write a file keep the
// write contract (write_contract.h; generated from vornelle.members).
plat::ObjectRef NewVornelle();

// The numeric value of a version text ("6.0" gives 6, "" gives 0).
double VersionValue(const std::string& version);

}  // namespace corvane
