// What the office applications share, through the class registry on real LibreOffice: each
// application's own error when a document does not open, when a closed document is used,
// when a print fails and once it has quit; the document collections' counts; the settings
// an application keeps (Visible, DisplayAlerts, the active printer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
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

constexpr int32_t kWordFileNotFound = 5174;
constexpr int32_t kWordCorrupt = 5792;
constexpr int32_t kWordNoSuchMember = 5941;
constexpr int32_t kWordNotWordDocument = 5981;
constexpr int32_t kWordPrinter = 5216;
constexpr int32_t kWordValueOutOfRange = 4608;
constexpr int32_t kExcelFailed = 1004;
constexpr int32_t kPowerPointFailed = -2147467259;      // E_FAIL
constexpr int32_t kPowerPointOutOfRange = -2147024809;  // E_INVALIDARG
constexpr int32_t kVisioError = -2032466967;
constexpr int32_t kAcadError = -2145320900;
constexpr int32_t kServerGone = 462;

// A spreadsheet in the flat OpenDocument XML, one sheet with one cell.
constexpr char kFlatSpreadsheet[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Alpha"><table:table-row>
<table:table-cell office:value-type="string"><text:p>CELL-A1</text:p></table:table-cell>
</table:table-row></table:table></office:spreadsheet></office:body></office:document>
)";

// A presentation or a drawing in the same form (`body` "presentation" or "drawing", `type`
// the end of its media type), one empty page.
std::string FlatPages(const std::string& body, const std::string& type) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.)" +
         type + R"(">
<office:body><office:)" +
         body + R"(><draw:page draw:name="page1"/></office:)" + body + R"(>
</office:body></office:document>
)";
}

// One application as the tests drive it: its name, the collection of its documents, a
// document it opens, the numbers of its errors.
struct App {
  const char* name;
  const char* progId;
  const char* collection;
  const char* document;   // a file it opens
  const char* otherKind;  // a file the office opens, but not as this application's kind
  int32_t notFound;       // Open of a missing file
  int32_t unreadable;     // Open of an empty file
  int32_t wrongKind;      // Open of `otherKind`
  int32_t closed;         // Close of a document already closed
};

const App kApps[] = {
    {"Word", "Word.Application", "Documents", "C:\\docs\\doc.docx", "C:\\docs\\show.fodp",
     kWordFileNotFound, kWordCorrupt, kWordNotWordDocument, kWordNoSuchMember},
    {"Excel", "Excel.Application", "Workbooks", "C:\\docs\\book.fods", "C:\\docs\\doc.docx",
     kExcelFailed, kExcelFailed, kExcelFailed, kExcelFailed},
    {"PowerPoint", "PowerPoint.Application", "Presentations", "C:\\docs\\show.fodp",
     "C:\\docs\\doc.docx", kPowerPointFailed, kPowerPointFailed, kPowerPointFailed,
     kPowerPointFailed},
    {"Visio", "Visio.Application", "Documents", "C:\\docs\\diagram.vsdx", "C:\\docs\\doc.docx",
     kVisioError, kVisioError, kVisioError, kVisioError},
    {"AutoCAD", "AutoCAD.Application", "Documents", "C:\\docs\\drawing.dxf", "C:\\docs\\doc.docx",
     kAcadError, kAcadError, kAcadError, kAcadError},
};

class OfficeApplications : public OfficeServersTest {
 protected:
  void SetUp() override {
    OfficeServersTest::SetUp();
    if (HasFatalFailure()) return;
    office_fixtures::MakeDocx(Host("C:\\docs\\doc.docx"), {.pages = 2});
    std::ofstream(Host("C:\\docs\\book.fods")) << kFlatSpreadsheet;
    std::ofstream(Host("C:\\docs\\show.fodp")) << FlatPages("presentation", "presentation");
    std::ofstream(Host("C:\\docs\\empty.doc"));
    for (const char* kind : {"vsdx", "dxf"}) {
      const std::string out = Host(std::string("C:\\docs\\") +
                                   (kind == std::string("vsdx") ? "diagram.vsdx" : "drawing.dxf"));
      ASSERT_EQ(std::system(("/usr/bin/python3 '" MAKE_DRAWINGS_SCRIPT "' " + std::string(kind) +
                             " '" + out + "'")
                                .c_str()),
                0);
    }
  }
  static std::string Host(const std::string& path) { return plat::ResolvePath(path).string(); }
  static plat::ObjectRef Open(const plat::ObjectRef& app, const App& a, const std::string& path) {
    return plat::Call(plat::Get(app, a.collection), "Open", {Variant(path)}).ToObject();
  }
  static int32_t Count(const plat::ObjectRef& app, const App& a) {
    return plat::Get(plat::Get(app, a.collection), "Count").ToLong();
  }
};

TEST_F(OfficeApplications, EachRaisesItsOwnErrorWhenADocumentDoesNotOpen) {
  for (const App& a : kApps) {
    SCOPED_TRACE(a.name);
    auto app = plat::CreateObject(a.progId);
    struct Case {
      const char* name;
      std::string path;
      int32_t number;
    } cases[] = {
        {"missing file", "C:\\docs\\none.docx", a.notFound},
        {"empty file", "C:\\docs\\empty.doc", a.unreadable},
        {"another kind of document", a.otherKind, a.wrongKind},
    };
    for (const Case& c : cases) {
      const plat::AutomationError e = ErrorFrom([&] { Open(app, a, c.path); });
      EXPECT_EQ(e.number(), c.number) << c.name;
      EXPECT_EQ(e.source(), a.name) << c.name;
      EXPECT_NE(e.description().find(c.path), std::string::npos)
          << c.name << ": " << e.description();
    }
    EXPECT_EQ(Count(app, a), 0);  // nothing failed to open stays open
    plat::Call(app, "Quit");
  }
}

// The drawing applications open their own kind of file only: a photo (a PNG and a JPEG of
// libjpeg-turbo's test pictures) under a diagram's or drawing's name or its own, the other
// application's kind, and a drawing in the office's own XML under a diagram's name (which
// Draw would import as it is) raise the application's error naming the file, and nothing
// stays open.
TEST_F(OfficeApplications, DrawingApplicationsOpenTheirOwnKindOnly) {
  const fs::path photo = fs::path(PICTURES) / "vgl_5674_0098.png";
  const fs::path jpeg = fs::path(PICTURES) / "testorig.jpg";
  for (const char* name : {"photo.vsd", "photo.vsdx", "photo.dxf", "photo.png"})
    fs::copy_file(photo, Host(std::string("C:\\docs\\") + name));
  fs::copy_file(jpeg, Host("C:\\docs\\picture.vsd"));
  std::ofstream(Host("C:\\docs\\own.vdx")) << FlatPages("drawing", "graphics");
  struct Case {
    const char* app;
    const char* progId;
    int32_t error;
    std::vector<std::string> refused;
  } cases[] = {
      {"Visio",
       "Visio.Application",
       kVisioError,
       {"photo.vsd", "photo.vsdx", "photo.png", "picture.vsd", "own.vdx", "drawing.dxf"}},
      {"AutoCAD",
       "AutoCAD.Application",
       kAcadError,
       {"photo.dxf", "photo.png", "picture.vsd", "diagram.vsdx", "own.vdx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.app);
    auto app = plat::CreateObject(c.progId);
    auto documents = plat::Get(c.progId == std::string("AutoCAD.Application")
                                   ? plat::Get(app, "Application").ToObject()
                                   : app,
                               "Documents")
                         .ToObject();
    for (const std::string& name : c.refused) {
      SCOPED_TRACE(name);
      const std::string path = "C:\\docs\\" + name;
      const plat::AutomationError e =
          ErrorFrom([&] { plat::Call(documents, "Open", {Variant(path)}); });
      EXPECT_EQ(e.number(), c.error);
      EXPECT_EQ(e.source(), c.app);
      EXPECT_NE(e.description().find(path), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("is not a"), std::string::npos) << e.description();
    }
    EXPECT_EQ(plat::Get(documents, "Count").ToLong(), 0);
    plat::Call(app, "Quit");
  }
}

TEST_F(OfficeApplications, EachCountsClosesAndRefusesOnceQuit) {
  for (const App& a : kApps) {
    SCOPED_TRACE(a.name);
    auto app = plat::CreateObject(a.progId);
    auto doc = Open(app, a, a.document);
    EXPECT_EQ(Count(app, a), 1);
    EXPECT_EQ(plat::Get(doc, "Name").ToString(), plat::ResolvePath(a.document).filename().string());
    plat::Call(doc, "Close");
    EXPECT_EQ(Count(app, a), 0);
    const plat::AutomationError closed = ErrorFrom([&] { plat::Call(doc, "Close"); });
    EXPECT_EQ(closed.number(), a.closed);
    EXPECT_EQ(closed.source(), a.name);
    Open(app, a, a.document);
    plat::Call(app, "Quit");
    EXPECT_EQ(ErrorOf([&] { plat::Get(app, a.collection); }), kServerGone);
  }
}

TEST_F(OfficeApplications, SettingsTheApplicationsKeep) {
  auto word = plat::CreateObject("Word.Application");
  auto excel = plat::CreateObject("Excel.Application");
  auto powerpoint = plat::CreateObject("PowerPoint.Application");

  // Visible: kept as the type each application gives it.
  EXPECT_EQ(plat::Get(word, "Visible").Type(), plat::VarType::Boolean);
  EXPECT_EQ(plat::Get(powerpoint, "Visible").Type(), plat::VarType::Long);
  plat::Put(word, "Visible", Variant(true));
  plat::Put(excel, "Visible", Variant(true));
  plat::Put(powerpoint, "Visible", Variant(int32_t(1)));
  EXPECT_TRUE(plat::Get(word, "Visible").IsExactlyTrue());
  EXPECT_TRUE(plat::Get(excel, "Visible").IsExactlyTrue());
  EXPECT_EQ(plat::Get(powerpoint, "Visible").ToLong(), -1);

  // DisplayAlerts: the word processor's levels (all alerts at first), the spreadsheet's flag.
  EXPECT_EQ(plat::Get(word, "DisplayAlerts").ToLong(), -1);
  EXPECT_EQ(plat::Get(word, "DisplayAlerts").Type(), plat::VarType::Long);
  plat::Put(word, "DisplayAlerts", Variant(int32_t(0)));
  EXPECT_EQ(plat::Get(word, "DisplayAlerts").ToLong(), 0);
  EXPECT_EQ(ErrorOf([&] { plat::Put(word, "DisplayAlerts", Variant(int32_t(3))); }),
            kWordValueOutOfRange);
  EXPECT_EQ(plat::Get(word, "DisplayAlerts").ToLong(), 0);
  EXPECT_TRUE(plat::Get(excel, "DisplayAlerts").IsExactlyTrue());
  plat::Put(excel, "DisplayAlerts", Variant(false));
  EXPECT_FALSE(plat::Get(excel, "DisplayAlerts").ToBool());

  // A printer that does not exist, in each application's own error; the choice stays.
  const std::string printer = plat::Get(excel, "ActivePrinter").ToString();
  EXPECT_EQ(ErrorOf([&] { plat::Put(word, "ActivePrinter", Variant("Nowhere")); }), kWordPrinter);
  EXPECT_EQ(ErrorOf([&] { plat::Put(excel, "ActivePrinter", Variant("Nowhere")); }), kExcelFailed);
  EXPECT_EQ(plat::Get(excel, "ActivePrinter").ToString(), printer);
  auto show =
      plat::Call(plat::Get(powerpoint, "Presentations"), "Open", {Variant("C:\\docs\\show.fodp")})
          .ToObject();
  auto options = plat::Get(show, "PrintOptions").ToObject();
  EXPECT_EQ(ErrorOf([&] { plat::Put(options, "ActivePrinter", Variant("Nowhere")); }),
            kPowerPointOutOfRange);
  EXPECT_EQ(plat::Get(options, "ActivePrinter").ToString(), printer);

  for (const auto& app : {word, excel, powerpoint})
    plat::Call(app, "Quit");
}

// A print that fails, into a file (a missing folder) or on a printer (one that refuses the
// job at once: a PDFWriter printer without an output name), raises the application's own
// error.
TEST_F(OfficeApplications, AFailedPrintRaisesTheApplicationsError) {
  plat::print::Printer writer;
  writer.name = "Writer";
  writer.kind = plat::print::DriverKind::kPdfWriter;
  std::string error;
  ASSERT_TRUE(plat::print::AddPrinter(writer, error)) << error;
  // Prints to the file when one is given, else on the printer "Writer".
  using Print = std::function<void(const plat::ObjectRef& app, const char* file)>;
  struct Case {
    const char* name;
    const char* progId;
    int32_t number;
    Print print;
  } cases[] = {
      {"Word", "Word.Application", kWordPrinter,
       [](const plat::ObjectRef& app, const char* file) {
         auto doc =
             plat::Call(plat::Get(app, "Documents"), "Open", {Variant("C:\\docs\\doc.docx")});
         if (!file) plat::Put(app, "ActivePrinter", Variant("Writer"));
         plat::Call(doc.ToObject(), "PrintOut",
                    {plat::Named("OutputFileName", Variant(file ? file : ""))});
       }},
      {"Excel", "Excel.Application", kExcelFailed,
       [](const plat::ObjectRef& app, const char* file) {
         auto book =
             plat::Call(plat::Get(app, "Workbooks"), "Open", {Variant("C:\\docs\\book.fods")})
                 .ToObject();
         auto sheet = plat::Get(book, "Worksheets", {Variant(int32_t(1))}).ToObject();
         auto range = plat::Get(sheet, "Range", {Variant("A1")}).ToObject();
         if (!file) plat::Put(app, "ActivePrinter", Variant("Writer"));
         plat::Call(range, "PrintOut",
                    {plat::Named("PrintToFile", Variant(file != nullptr)),
                     plat::Named("PrToFileName", Variant(file ? file : ""))});
       }},
      {"PowerPoint", "PowerPoint.Application", kPowerPointFailed,
       [](const plat::ObjectRef& app, const char* file) {
         auto show =
             plat::Call(plat::Get(app, "Presentations"), "Open", {Variant("C:\\docs\\show.fodp")})
                 .ToObject();
         if (!file) plat::Put(plat::Get(show, "PrintOptions"), "ActivePrinter", Variant("Writer"));
         plat::Call(show, "PrintOut", {plat::Named("PrintToFile", Variant(file ? file : ""))});
       }},
  };
  for (const Case& c : cases) {
    for (const char* file : {"C:\\missing\\out.ps", static_cast<const char*>(nullptr)}) {
      const std::string row =
          std::string(c.name) + (file ? " into a missing folder" : " on Writer");
      auto app = plat::CreateObject(c.progId);
      const plat::AutomationError e = ErrorFrom([&] { c.print(app, file); });
      EXPECT_EQ(e.number(), c.number) << row;
      EXPECT_EQ(e.source(), c.name) << row;
      if (!file) {
        EXPECT_NE(e.description().find("no output name was preset"), std::string::npos)
            << row << ": " << e.description();
      }
      plat::Call(app, "Quit");
    }
  }
}

}  // namespace
