// "Word.Application" through the class registry on real LibreOffice: the office kept warm
// across application objects, Quit, the active printer, printing to a printer through the
// spooler, and the errors of Open and PrintOut.
#include <gtest/gtest.h>

#include <filesystem>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "office/office_pool.h"
#include "office_fixtures.h"
#include "office_servers_test.h"
#include "print/printers.h"
#include "win/files.h"
#include "win/path.h"

namespace {

namespace fs = std::filesystem;
using plat::Variant;
using plat::testing::ErrorFrom;
using plat::testing::ErrorOf;

// Drives the application from outside, through the same Get, Put and Call path a script would use,
// and checks what comes back: values, error numbers, and the files that printing leaves. Every
// test starts from the fixture's registered servers plus a fresh three-page document, creates its
// own application object and ends it with Quit. Expected failures are caught by ErrorOf, which
// yields the error's number, or by ErrorFrom, where the description matters too.
class WordApplication : public OfficeServersTest {
 protected:
  void SetUp() override {
    OfficeServersTest::SetUp();
    // An ASSERT that fails in the base SetUp only returns from that function, so the failure is
    // checked here before the document is made.
    if (HasFatalFailure()) return;
    office_fixtures::MakeDocx(plat::ResolvePath("C:\\docs\\doc.docx").string(), {.pages = 3});
  }
  plat::ObjectRef Open(const plat::ObjectRef& word, const std::string& path) {
    return plat::Call(plat::Get(word, "Documents"), "Open", {Variant(path)}).ToObject();
  }
};

TEST_F(WordApplication, QuitClosesTheDocumentsAndKeepsTheOfficeWarm) {
  auto word = plat::CreateObject("Word.Application");
  Open(word, "C:\\docs\\doc.docx");
  EXPECT_EQ(plat::Get(plat::Get(word, "Documents"), "Count").ToLong(), 1);
  // The process list is taken while a document is open, so that it holds the running office. The
  // same list after Quit and a second application object shows that the process was reused, not
  // restarted.
  const auto pids = plat::office::OfficeProcessIds();
  ASSERT_EQ(pids.size(), 1u);
  plat::Call(word, "Quit");
  EXPECT_EQ(ErrorOf([&] { plat::Get(word, "Documents"); }), 462);
  auto again = plat::CreateObject("Word.Application");
  auto doc = Open(again, "C:\\docs\\doc.docx");
  EXPECT_EQ(plat::office::OfficeProcessIds(), pids);
  auto setup = plat::Get(doc, "PageSetup").ToObject();
  EXPECT_EQ(plat::Get(setup, "Orientation").ToLong(), 0);
  plat::Put(setup, "Orientation", Variant(int16_t(1)));
  EXPECT_EQ(plat::Get(setup, "Orientation").ToLong(), 1);
  plat::Call(doc, "Close", {false});
  EXPECT_EQ(plat::Get(plat::Get(again, "Documents"), "Count").ToLong(), 0);  // closed: gone
  plat::Call(again, "Quit");
}

TEST_F(WordApplication, ActivePrinterAndPrintingToAFolderPrinter) {
  plat::print::Printer folder;
  folder.name = "Folder";
  folder.kind = plat::print::DriverKind::kFolder;
  folder.folder = "C:\\Printed";
  std::string error;
  ASSERT_TRUE(plat::print::AddPrinter(folder, error)) << error;
  plat::MkDir("C:\\Printed");
  auto word = plat::CreateObject("Word.Application");
  EXPECT_EQ(plat::Get(word, "ActivePrinter").ToString(), plat::print::DefaultPrinterName());
  EXPECT_EQ(ErrorOf([&] { plat::Put(word, "ActivePrinter", Variant("Nowhere")); }), 5216);
  // The name matches without regard to case, and the " on FOLDER:" ending is dropped: reading the
  // property back gives the printer's own name, "Folder".
  plat::Put(word, "ActivePrinter", Variant("folder on FOLDER:"));
  EXPECT_EQ(plat::Get(word, "ActivePrinter").ToString(), "Folder");
  auto doc = Open(word, "C:\\docs\\doc.docx");
  plat::Call(doc, "PrintOut",
             {plat::Named("Range", Variant(int16_t(4))), plat::Named("Pages", Variant("2"))});
  std::vector<fs::path> printed;
  for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\Printed")))
    printed.push_back(e.path());
  // An ASSERT, since the lines below index printed[0].
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(office_fixtures::PdfPages(printed[0].string()), 1);
  const std::string text = office_fixtures::PdfText(printed[0].string());
  EXPECT_NE(text.find("PAGEMARK-02"), std::string::npos);
  EXPECT_NE(text.find("café Straße łódź"), std::string::npos);
  plat::Call(word, "Quit");
}

TEST_F(WordApplication, ErrorsOfOpenAndPrintOut) {
  auto word = plat::CreateObject("Word.Application");
  EXPECT_EQ(ErrorOf([&] { Open(word, "C:\\docs\\none.docx"); }), 5174);
  auto doc = Open(word, "C:\\docs\\doc.docx");
  // The first four lists fail as text: a descending range, an empty item, a non-number and a page
  // below 1. "7-9" and "50" are well formed but start beyond page 3, so they fail only once the
  // pages are counted. Both kinds give 4608 and must leave no output file.
  struct Case {
    const char* pages;
    int32_t number;
  } cases[] = {{"5-3", 4608}, {"1,,2", 4608}, {"x", 4608},
               {"0", 4608},   {"7-9", 4608},  {"50", 4608}};
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] {
                plat::Call(doc, "PrintOut",
                           {plat::Named("OutputFileName", Variant("C:\\docs\\out.ps")),
                            plat::Named("Range", Variant(int16_t(4))),
                            plat::Named("Pages", Variant(c.pages))});
              }),
              c.number)
        << c.pages;
    EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\docs\\out.ps"))) << c.pages;
  }
  EXPECT_EQ(ErrorOf([&] {
              plat::Call(doc, "PrintOut",
                         {plat::Named("OutputFileName", Variant("C:\\missing\\out.ps"))});
            }),
            5216);
  // A page the three-page document does not have is named in the error; a list that has a
  // page of the document prints it.
  plat::AutomationError e = ErrorFrom([&] {
    plat::Call(doc, "PrintOut",
               {plat::Named("OutputFileName", Variant("C:\\docs\\out.ps")),
                plat::Named("Range", Variant(int16_t(4))), plat::Named("Pages", Variant("50"))});
  });
  EXPECT_EQ(e.description(), "The document has no page 50: it has 3 pages.");
  // The lowest page asked for, 3, exists, so the list is accepted although 50 does not.
  plat::Call(doc, "PrintOut",
             {plat::Named("OutputFileName", Variant("C:\\docs\\out.ps")),
              plat::Named("Range", Variant(int16_t(4))), plat::Named("Pages", Variant("3,50"))});
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\docs\\out.ps")));
  plat::Call(word, "Quit");
}

}  // namespace
