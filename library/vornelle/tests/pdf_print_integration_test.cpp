// Printing and viewing end to end: a root made by setup with its printers, the Acrobat and
// Distiller stand-ins registered, keyrelay and real PDFs made by Ghostscript; what was
// printed is read with poppler's tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation/testing/error_of.h"
#include "pdf_fixtures.h"
#include "print/printers.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace print = plat::print;
namespace fx = plat::acrobat::testing;
using plat::testing::ErrorFrom;

using testing::Client;

// Ten pages "Page 1" to "Page 10", with bookmarks to pages 4 (directly) and 8 (by a name).
std::string TenPages() {
  std::string ps = "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
  for (int p = 1; p <= 10; ++p) {
    if (p == 8) ps += "[/Dest /eight /View [/XYZ null null null] /DEST pdfmark\n";
    ps += "72 700 moveto (Page " + std::to_string(p) + ") show showpage\n";
  }
  ps += "[/Title (Chapter Four) /Page 4 /OUT pdfmark\n";
  ps += "[/Title (Chapter Eight) /Dest /eight /OUT pdfmark\n";
  return ps;
}

class PrintOnAcrobat : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::unique_ptr<Vornelle> v;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER, DISTILLER_LIBRARY}))
        << error;
    ASSERT_TRUE(plat::SetRootSetting("acrobat", "sound", std::string("0")));
    ASSERT_TRUE(plat::SetRootSetting("keyrelay", "timeout_ms", std::string("20000")));
    fs::create_directories(plat::ResolvePath("C:\\docs"));
    fx::WriteWithGhostscript(plat::ResolvePath("C:\\docs\\ten.pdf"), TenPages());
    v = std::make_unique<Vornelle>();
  }
  // The PDFs the folder printer wrote, in the order printed.
  static std::vector<fs::path> Printed() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\Printed")))
      files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  static std::string Text(const fs::path& pdf) {
    return plat::CommandOutput("pdftotext '" + pdf.string() + "' - 2>/dev/null");
  }
  static int Pages(const fs::path& pdf) {
    std::string info = plat::CommandOutput("pdfinfo '" + pdf.string() + "' 2>/dev/null");
    size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
  }
  // The page line of the viewer window with that title.
  static std::string ViewerPage(const std::string& title) {
    plat::Hwnd hwnd = plat::FindWindow("", title);
    if (hwnd == 0) return "no window";
    auto w = plat::GetWindow(hwnd);
    const plat::Control* line = w ? w->FindControl(1) : nullptr;
    return line ? line->caption : "no page line";
  }
};

// The mode bits of a file or folder (st_mode: the caller may be root, whom permissions bind
// not).
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// What the root keeps is its owner's alone: a copy printed from an encrypted PDF (which is in
// the clear) in a folder only its owner may enter, the job's record, the profile, and the
// root itself when someone opened it to others (set back by the next server object).
TEST_F(PrintOnAcrobat, WhatThePrintLeavesInTheRootIsItsOwnersAlone) {
  ASSERT_EQ(std::system(("qpdf --encrypt pw owner 256 -- '" +
                         plat::ResolvePath("C:\\docs\\ten.pdf").string() + "' '" +
                         plat::ResolvePath("C:\\docs\\locked.pdf").string() + "'")
                            .c_str()),
            0);
  fs::permissions(plat::ResolvePath("C:\\Printed"), fs::perms(0755));
  Client(*v).PrintPDF(std::string("C:\\docs\\locked.pdf"), std::string("Print to Folder"), false,
                      int32_t(1), int32_t(2), std::string("pw"));
  std::vector<fs::path> printed = Printed();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_NE(Text(printed[0]).find("Page 2"), std::string::npos);
  EXPECT_EQ(ModeOf(printed[0]), 0600u) << printed[0];
  EXPECT_EQ(ModeOf(plat::ResolvePath("C:\\Printed")), 0700u);
  EXPECT_EQ(ModeOf(plat::SpoolFolder()), 0700u);
  for (const auto& e : fs::directory_iterator(plat::SpoolFolder()))
    EXPECT_EQ(ModeOf(e.path()) & 077, 0u) << e.path();
  EXPECT_EQ(ModeOf(plat::WinIniFile()), 0600u);
  EXPECT_EQ(ModeOf(plat::RootSettingsFile()), 0600u);

  fs::permissions(root.path(), fs::perms(0755));
  Vornelle next;
  EXPECT_EQ(ModeOf(root.path()), 0700u);
}

TEST_F(PrintOnAcrobat, PagesThreeToFiveOnTheFolderPrinterAndTheDefaultPutBack) {
  print::MakeDefaultPrinter("Adobe PDF");
  Client(*v).PrintPDF(std::string("C:\\docs\\ten.pdf"), std::string("Print to Folder"), false,
                      int32_t(3), int32_t(5));
  EXPECT_EQ(print::DefaultPrinterName(), "Adobe PDF");
  std::vector<fs::path> printed = Printed();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].filename().string().substr(5), "ten.pdf");
  EXPECT_EQ(Pages(printed[0]), 3);
  const std::string text = Text(printed[0]);
  for (const char* shown : {"Page 3", "Page 4", "Page 5"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  for (const char* not_shown : {"Page 2", "Page 6", "Page 9"})
    EXPECT_EQ(text.find(not_shown), std::string::npos) << not_shown;

  // Beyond the document: cut to it; reversed, or wholly beyond it: nothing printed, and the
  // call says so, naming the file and the pages.
  Client(*v).PrintPDF(std::string("C:\\docs\\ten.pdf"), std::string("Print to Folder"), true,
                      int32_t(9), int32_t(40));
  for (auto [first, last] : {std::pair{5, 3}, std::pair{40, 50}}) {
    const plat::AutomationError e = ErrorFrom([&] {
      Client(*v).PrintPDF(std::string("C:\\docs\\ten.pdf"), std::string("Print to Folder"), false,
                          int32_t(first), int32_t(last));
    });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.description(), "The pages " + std::to_string(first) + " to " +
                                   std::to_string(last) +
                                   " of C:\\docs\\ten.pdf cannot be printed: it has 10 pages.");
    EXPECT_EQ(print::DefaultPrinterName(), "Adobe PDF");
  }
  // A file whose page tree holds no page: nothing to print, and the call names the file.
  {
    const std::string head = "%PDF-1.4\n";
    const std::string one = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const std::string two = "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    char xref[160];
    std::snprintf(xref, sizeof xref,
                  "xref\n0 3\n0000000000 65535 f \n%010zu 00000 n \n%010zu 00000 n \n", head.size(),
                  head.size() + one.size());
    std::ofstream(plat::ResolvePath("C:\\docs\\empty.pdf"), std::ios::binary)
        << head << one << two << xref << "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n"
        << head.size() + one.size() + two.size() << "\n%%EOF\n";
    const plat::AutomationError e = ErrorFrom([&] {
      Client(*v).PrintPDF(std::string("C:\\docs\\empty.pdf"), std::string("Print to Folder"));
    });
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_NE(e.description().find("C:\\docs\\empty.pdf"), std::string::npos) << e.description();
    EXPECT_EQ(print::DefaultPrinterName(), "Adobe PDF");
  }
  printed = Printed();
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(Pages(printed[1]), 2);
  EXPECT_EQ(print::DefaultPrinterName(), "Adobe PDF");

  // A print that cannot be spooled fails, and the default printer is back all the same.
  fs::remove_all(plat::SpoolFolder());
  std::ofstream(plat::SpoolFolder()) << "not a folder";
  auto e = ErrorFrom([&] {
    Client(*v).PrintPDF(std::string("C:\\docs\\ten.pdf"), std::string("Print to Folder"));
  });
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(print::DefaultPrinterName(), "Adobe PDF");
  EXPECT_EQ(Printed().size(), 2u);
}

TEST_F(PrintOnAcrobat, EveryPdfOfAFolderOnTheDefaultPrinter) {
  fs::copy_file(plat::ResolvePath("C:\\docs\\ten.pdf"), plat::ResolvePath("C:\\docs\\copy.pdf"));
  std::ofstream(plat::ResolvePath("C:\\docs\\notes.txt")) << "x";
  Client(*v).PrintPDFinDir(std::string("C:\\docs"));
  std::vector<fs::path> printed = Printed();
  ASSERT_EQ(printed.size(), 2u);
  for (const fs::path& p : printed)
    EXPECT_EQ(Pages(p), 10) << p;
}

TEST_F(PrintOnAcrobat, OpenPdfEndsOnTheBookmarksPageOrTheOneAsked) {
  for (const char* name : {"b.pdf", "p.pdf", "n.pdf"})
    fs::copy_file(plat::ResolvePath("C:\\docs\\ten.pdf"),
                  plat::ResolvePath(std::string("C:\\docs\\") + name));
  Client(*v).OpenPDF(std::string("C:\\docs\\b.pdf"), std::string("Chapter Four"));
  EXPECT_EQ(ViewerPage("Adobe Acrobat - [b.pdf]"), "page 4 of 10");
  // A bookmark that leads by name, then the page asked through the Go To Page dialog and
  // keyrelay.
  Client(*v).OpenPDF(std::string("C:\\docs\\n.pdf"), std::string("Chapter Eight"));
  EXPECT_EQ(ViewerPage("Adobe Acrobat - [n.pdf]"), "page 8 of 10");
  Client(*v).OpenPDF(std::string("C:\\docs\\p.pdf"), std::string("No such title"), int32_t(6), 1);
  EXPECT_EQ(ViewerPage("Adobe Acrobat - [p.pdf]"), "page 6 of 10");
  plat::Hwnd viewer = plat::FindWindow("", "Adobe Acrobat - [p.pdf]");
  auto w = plat::GetWindow(viewer);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->FindControl(2)->caption, "read aloud: page 6 (no sound device)");
  // Acrobat keeps showing all three.
  EXPECT_NE(plat::FindWindow("", "Adobe Acrobat - [b.pdf]"), 0);
}

}  // namespace
}  // namespace corvane
