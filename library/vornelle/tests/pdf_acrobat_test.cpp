// The PDF members with recording fakes in Acrobat's place: the calls in order, the keyrelay
// rows, the text file's line rules, the 16-bit limits and the failure paths.
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/testing.h"

namespace corvane {
namespace {

using plat::testing::ErrorFrom;

namespace fs = std::filesystem;
using plat::ObjectRef;
using plat::Variant;
using plat::testing::CallLog;
using plat::testing::ErrorOf;
using plat::testing::RecordingFake;
using Lines = std::vector<std::string>;

using testing::Client;

class AcrobatCalls : public testing::FakeAcrobatTest {
 protected:
  std::shared_ptr<RecordingFake> avdoc = RecordingFake::Create("AVDoc", log);
  std::shared_ptr<RecordingFake> rect = RecordingFake::Create("Rect", log);
  // Document objects are handed out in turn.
  std::vector<std::shared_ptr<RecordingFake>> pddocs;
  size_t nextPDDoc = 0;

  void SetUp() override {
    plat::RegisterFactory("AcroExch.App", app->Factory());
    plat::RegisterFactory("AcroExch.AVDoc", avdoc->Factory());
    plat::RegisterFactory("AcroExch.Rect", rect->Factory());
    plat::RegisterFactory("AcroExch.PDDoc", [this] {
      auto fake = pddocs.at(nextPDDoc++ % pddocs.size());
      return fake->Factory()();
    });
    fs::create_directories(plat::ResolvePath("C:\\in"));
  }

  std::shared_ptr<RecordingFake> AddPDDoc(const std::string& name) {
    pddocs.push_back(RecordingFake::Create(name, log));
    return pddocs.back();
  }
  // Acrobat's Save that writes the file it is given.
  static Variant SaveCreatesTheFile(plat::Args& a) {
    std::ofstream(plat::ResolvePath(a[1].value().ToString())) << "%PDF";
    return Variant(true);
  }

  // The documents of a merge of image parts: the new target ("New") that saves its file,
  // each part ("Source"), and the active view of each image, returned for scripting.
  std::shared_ptr<RecordingFake> ScriptImageMerge() {
    auto target = AddPDDoc("New");
    AddPDDoc("Source");
    target->Returns("Create", true).Returns("GetNumPages", int32_t(0));
    target->Answers("Save", SaveCreatesTheFile);
    return app->Child("GetActiveDoc", "Active");
  }

  void Touch(const std::string& path) { std::ofstream(plat::ResolvePath(path)) << "%PDF-1.4\n"; }
  void InstallKeyrelay() { testing::PlaceSilentKeyrelay(); }
};

// ---- page count ------------------------------------------------------------------------

TEST_F(AcrobatCalls, PageCountOpensTheViewFirstAndQuits) {
  Touch("C:\\in\\a.pdf");
  auto doc = avdoc->Child("GetPDDoc", "PDDoc");
  doc->Returns("GetNumPages", int32_t(40000));
  AddPDDoc("NewPDDoc");
  Vornelle v;
  // A password of blanks counts as none.
  EXPECT_EQ(Client(v).GetNumPagesPDF(std::string("C:\\in\\a.pdf"), std::string("  ")), 40000);
  EXPECT_EQ(log->Lines(), (Lines{"create App", "create AVDoc", "create NewPDDoc",
                                 "AVDoc.Open(\"C:\\in\\a.pdf\", \"\")", "AVDoc.GetPDDoc()",
                                 "PDDoc.GetNumPages()", "AVDoc.Close(True)", "App.Exit()"}));

  log->Clear();
  auto e = ErrorFrom([&] { Client(v).GetNumPagesPDF(std::string("C:\\in\\none.pdf")); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.description(), "File C:\\in\\none.pdf does not exist.");
  EXPECT_TRUE(log->Lines().empty());
}

TEST_F(AcrobatCalls, PageCountWithPasswordUsesTheOpenCommand) {
  Touch("C:\\in\\a.pdf");
  AddPDDoc("NewPDDoc");
  auto active = app->Child("GetActiveDoc", "ActiveView");
  active->Child("GetPDDoc", "PDDoc")->Returns("GetNumPages", int32_t(3));
  Vornelle v;

  // Without keyrelay: the missing-keyrelay error after the view is closed and Acrobat quit.
  auto e = ErrorFrom(
      [&] { Client(v).GetNumPagesPDF(std::string("C:\\in\\a.pdf"), std::string(" pw ")); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_NE(e.description().find("Can't find file KEYRELAY.EXE"), std::string::npos);
  EXPECT_EQ(log->Lines(), (Lines{"create App", "create AVDoc", "create NewPDDoc",
                                 "AVDoc.Close(True)", "App.Exit()"}));

  log->Clear();
  InstallKeyrelay();
  EXPECT_EQ(Client(v).GetNumPagesPDF(std::string("C:\\in\\a.pdf"), std::string(" pw ")), 3);
  EXPECT_EQ(log->Lines(),
            (Lines{"create App", "create AVDoc", "create NewPDDoc", "App.MenuItemExecute(\"Open\")",
                   "App.GetActiveDoc()", "ActiveView.GetPDDoc()", "PDDoc.GetNumPages()",
                   "ActiveView.Close(True)", "App.Exit()"}));
}

TEST_F(AcrobatCalls, PageCountFailurePathClosesAndRaisesWithTheLibrarySource) {
  Touch("C:\\in\\bad.pdf");
  AddPDDoc("NewPDDoc");
  avdoc->Fails("GetPDDoc", static_cast<int32_t>(0x80041002u), "The file could not be opened.",
               "AcroExch.AVDoc");
  Vornelle v;
  auto e = ErrorFrom([&] { Client(v).GetNumPagesPDF(std::string("C:\\in\\bad.pdf")); });
  EXPECT_EQ(e.number(), static_cast<int32_t>(0x80041002u));
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "The file could not be opened.");
  EXPECT_EQ(log->Lines(), (Lines{"create App", "create AVDoc", "create NewPDDoc",
                                 "AVDoc.Open(\"C:\\in\\bad.pdf\", \"\")", "AVDoc.GetPDDoc()",
                                 "AVDoc.Close(True)", "App.Exit()"}));
}

// ---- text file -------------------------------------------------------------------------

TEST_F(AcrobatCalls, TextFileFollowsTheLineRules) {
  // Items of each page as Acrobat reports them; a line end is CR LF inside an item.
  const std::vector<Lines> pages = {
      {"Hello ", "world\r\n", "Second ", "line"},
      {},
      {"Ends\r\n"},
  };
  auto doc = AddPDDoc("PDDoc");
  doc->Returns("GetNumPages", int32_t(pages.size()));
  int32_t page = 0;
  auto pageFake = RecordingFake::Create("Page", log);
  auto size = pageFake->Child("GetSize", "Size");
  size->Returns("x", int32_t(612)).Returns("y", int32_t(792));
  doc->Answers("AcquirePage", [&](plat::Args& a) {
    page = a[0].value().ToLong();
    return Variant(ObjectRef(pageFake));
  });
  auto select = doc->Child("CreateTextSelect", "Select");
  select->Answers("GetNumText",
                  [&](plat::Args&) { return Variant(int32_t(pages[size_t(page)].size())); });
  select->Answers("GetText", [&](plat::Args& a) {
    return Variant(pages[size_t(page)].at(size_t(a[0].value().ToLong())));
  });

  struct Case {
    const char* name;
    bool doubleSpace;
    const char* expected;
  } cases[] = {
      {"single spacing", false, "Hello world\r\nSecond line\r\n\r\nEnds\r\n\r\n"},
      {"double spacing", true,
       "Hello world\r\n\r\nSecond line\r\n\r\n\r\n\r\nEnds\r\n\r\n\r\n\r\n"},
  };
  std::ofstream(plat::ResolvePath("C:\\in\\out.txt")) << "old content that goes";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log->Clear();
    Vornelle v;
    Client(v).CreateTextfileFromPDF(std::string("C:\\in\\a.pdf"), std::string("C:\\in\\out.txt"),
                                    c.doubleSpace);
    EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\in\\out.txt")), c.expected);
  }
  // Without a password: no view; a rectangle ten times each page.
  Lines lines = log->Lines();
  Lines head(lines.begin(), lines.begin() + 12);
  EXPECT_EQ(head,
            (Lines{"create App", "create PDDoc", "create Rect", "PDDoc.Open(\"C:\\in\\a.pdf\")",
                   "PDDoc.GetNumPages()", "PDDoc.AcquirePage(0)", "Page.GetSize()", "Rect.Left = 0",
                   "Size.x", "Rect.Right = 6120", "Rect.bottom = 0", "Size.y"}));
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"PDDoc.Close()", "App.Exit()"}));
  EXPECT_TRUE(log->Of("OpenAVDoc").empty());
}

TEST_F(AcrobatCalls, TextFileFailurePathKeepsTheEarlierText) {
  auto doc = AddPDDoc("PDDoc");
  doc->Returns("GetNumPages", int32_t(2));
  auto pageFake = RecordingFake::Create("Page", log);
  pageFake->Child("GetSize", "Size")->Returns("x", int32_t(100)).Returns("y", int32_t(100));
  auto select = doc->Child("CreateTextSelect", "Select");
  select->Returns("GetNumText", int32_t(1)).Returns("GetText", "only\r\n");
  // The first page works, the second fails.
  int calls = 0;
  doc->Answers("AcquirePage", [&](plat::Args&) -> Variant {
    if (calls++ == 0) return ObjectRef(pageFake);
    throw plat::AutomationError(0x80041003, "AcroExch.PDDoc", "Page 1 does not exist.");
  });
  Vornelle v;
  std::ofstream(plat::ResolvePath("C:\\in\\t.txt")) << "earlier";
  auto e = ErrorFrom([&] {
    Client(v).CreateTextfileFromPDF(std::string("C:\\in\\x.pdf"), std::string("C:\\in\\t.txt"));
  });
  EXPECT_EQ(e.description(), "Page 1 does not exist.");
  EXPECT_EQ(e.source(), "Corvane");
  // The first page's text went aside and away: the earlier text file is as it was.
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\in\\t.txt")), "earlier");
  for (const auto& entry : fs::directory_iterator(plat::ResolvePath("C:\\in")))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".flvx-")) << entry.path();
  Lines lines = log->Lines();
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"PDDoc.Close()", "App.Exit()"}));
}

// ---- list merge ------------------------------------------------------------------------

TEST_F(AcrobatCalls, ListMergeWalksTheListInOrder) {
  Touch("C:\\in\\a.pdf");
  Touch("C:\\in\\out.pdf");
  auto target = AddPDDoc("New");
  auto source = AddPDDoc("Source");
  target->Returns("Create", true);
  target->Returns("GetNumPages", int32_t(0)).Returns("GetNumPages", int32_t(2));
  source->Returns("GetNumPages", int32_t(2));
  target->Answers("Save", [&](plat::Args&) {
    // The old target is still there at the save, which puts the new file in its place.
    EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\out.pdf")));
    return Variant(true);
  });
  Vornelle v;
  Variant list(plat::VArray(
      1, {Variant("C:\\in\\a.pdf"), Variant("C:\\in\\missing.pdf"), Variant("C:\\in\\a.pdf")}));
  Client(v).CreatePDFfromMultiPDF(std::string("C:\\in\\out.pdf"), list);
  EXPECT_EQ(log->Lines(),
            (Lines{"create New", "create Source", "New.Create()", "Source.Open(\"C:\\in\\a.pdf\")",
                   "Source.GetNumPages()", "New.GetNumPages()",
                   "New.InsertPages(-1, <Source>, 0, 2, True)", "Source.Close()",
                   "Source.Open(\"C:\\in\\a.pdf\")", "Source.GetNumPages()", "New.GetNumPages()",
                   "New.InsertPages(1, <Source>, 0, 2, True)", "Source.Close()",
                   "New.Save(5, \"C:\\in\\out.pdf\")", "New.Close()"}));
}

TEST_F(AcrobatCalls, ListMergeLimitsAndFailures) {
  Touch("C:\\in\\a.pdf");
  auto target = AddPDDoc("New");
  auto source = AddPDDoc("Source");
  bool created = true;
  int32_t sourcePages = 2, targetPages = 0;
  target->Answers("Create", [&](plat::Args&) { return Variant(created); });
  target->Returns("Save", true);
  target->Answers("GetNumPages", [&](plat::Args&) { return Variant(targetPages); });
  source->Answers("GetNumPages", [&](plat::Args&) { return Variant(sourcePages); });
  auto run = [&](Variant list) {
    log->Clear();
    Vornelle v;
    return ErrorFrom(
        [&] { Client(v).CreatePDFfromMultiPDF(std::string("C:\\in\\out.pdf"), list); });
  };
  std::vector<Variant> missing(8, Variant("C:\\in\\missing.pdf"));

  // Bounds beyond 16 bits overflow before the first entry; an upper bound of 32,767 after the
  // last; a page count beyond 16 bits overflows; a value that is no array mismatches.
  EXPECT_EQ(run(plat::VArray(0, 40000)).number(), plat::kErrOverflow);
  EXPECT_TRUE(log->Of("Save").empty());
  EXPECT_EQ(run(plat::VArray(32760, missing)).number(), plat::kErrOverflow);
  // The lowest bound is taken; a list that names no file that exists merges nothing, saves
  // nothing and says so.
  const plat::AutomationError none = run(plat::VArray(-32768, missing));
  EXPECT_EQ(none.number(), kLibraryError);
  EXPECT_EQ(none.description(),
            "Unable to create the PDF file C:\\in\\out.pdf: no PDF file of the list exists.");
  EXPECT_TRUE(log->Of("Open").empty());
  EXPECT_TRUE(log->Of("Save").empty());
  EXPECT_EQ(run(Variant("C:\\in\\a.pdf")).number(), plat::kErrTypeMismatch);
  sourcePages = 40000;
  EXPECT_EQ(run(plat::VArray(0, {Variant("C:\\in\\a.pdf")})).number(), plat::kErrOverflow);
  Lines lines = log->Lines();
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()), (Lines{"Source.Close()", "New.Close()"}));
  // The new document's own count is read as 16 bits too: 32,767 pages still take more, one
  // page beyond overflows before anything is inserted.
  sourcePages = 2;
  targetPages = 32767;
  EXPECT_EQ(run(plat::VArray(0, {Variant("C:\\in\\a.pdf")})).number(), 0);
  EXPECT_EQ(log->Of("InsertPages").at(0).Arg(0).ToLong(), 32766);
  targetPages = 32768;
  EXPECT_EQ(run(plat::VArray(0, {Variant("C:\\in\\a.pdf")})).number(), plat::kErrOverflow);
  EXPECT_TRUE(log->Of("InsertPages").empty());
  targetPages = 0;

  // Create that fails: the document object error, raised with the library's source.
  created = false;
  auto e = run(plat::VArray(0, {Variant("C:\\in\\a.pdf")}));
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "Unable to create document object.");
  EXPECT_EQ(log->Lines(), (Lines{"create New", "create Source", "New.Create()", "Source.Close()",
                                 "New.Close()"}));
}

// A merge whose save Acrobat refuses fails with the library's error after closing its
// documents, instead of returning without the file; a list merge with nothing to merge has
// nothing to save and returns as before.
TEST_F(AcrobatCalls, MergesFailWhenAcrobatSavesNothing) {
  fs::create_directories(plat::ResolvePath("C:\\in\\dir"));
  Touch("C:\\in\\a.pdf");
  Touch("C:\\in\\dir\\a.pdf");
  auto target = AddPDDoc("New");
  auto source = AddPDDoc("Source");
  target->Returns("Create", true).Returns("GetNumPages", int32_t(0)).Returns("Save", false);
  source->Returns("GetNumPages", int32_t(2));
  Vornelle v;
  auto e = ErrorFrom([&] {
    Client(v).CreatePDFfromMultiPDF(std::string("C:\\in\\out.pdf"),
                                    plat::VArray(0, {Variant("C:\\in\\a.pdf")}));
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "Unable to save the PDF file C:\\in\\out.pdf.");
  EXPECT_EQ(log->Lines().back(), "New.Close()");
  // An empty list has nothing to merge: it fails before any save.
  log->Clear();
  e = ErrorFrom([&] {
    Client(v).CreatePDFfromMultiPDF(std::string("C:\\in\\out.pdf"), plat::VArray(0, -1));
  });
  EXPECT_EQ(e.description(),
            "Unable to create the PDF file C:\\in\\out.pdf: no PDF file of the list exists.");
  EXPECT_TRUE(log->Of("Save").empty());

  log->Clear();
  pddocs.clear();
  nextPDDoc = 0;
  AddPDDoc("Base")->Returns("Save", false);
  e = ErrorFrom([&] {
    Client(v).CreatePDFfromMultiPDFinDir(std::string("C:\\in\\out.pdf"),
                                         std::string("C:\\in\\dir"));
  });
  EXPECT_EQ(e.description(), "Unable to save the PDF file C:\\in\\out.pdf.");
  EXPECT_EQ(log->Lines().back(), "Base.Close()");
}

// ---- folder merge ----------------------------------------------------------------------

TEST_F(AcrobatCalls, FolderMergeTakesTheFirstMatchAsBase) {
  fs::create_directories(plat::ResolvePath("C:\\in\\dir"));
  Touch("C:\\in\\dir\\only.pdf");
  Touch("C:\\in\\out.pdf");
  auto base = AddPDDoc("Base");
  base->Returns("Save", true);
  Vornelle v;
  // No match: nothing written, the old target stays.
  Client(v).CreatePDFfromMultiPDFinDir(std::string("C:\\in\\out.pdf"), std::string("C:\\in\\dir"),
                                       std::string("*.none"));
  EXPECT_EQ(log->Lines(), (Lines{"create Base", "Base.Close()"}));
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\out.pdf")));

  // One match, folder given with its "\": the base alone is saved with flag 1.
  log->Clear();
  Client(v).CreatePDFfromMultiPDFinDir(std::string("C:\\in\\out.pdf"),
                                       std::string("C:\\in\\dir\\"));
  EXPECT_EQ(log->Lines(), (Lines{"create Base", "Base.Open(\"C:\\in\\dir\\only.pdf\")",
                                 "Base.Save(1, \"C:\\in\\out.pdf\")", "Base.Close()"}));
  // Nothing deleted it: the save replaces the old target (this fake's save writes nothing).
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\out.pdf")));
}

TEST_F(AcrobatCalls, FolderMergeInsertsEachFurtherMatchAfterTheBasePages) {
  fs::create_directories(plat::ResolvePath("C:\\in\\dir"));
  Touch("C:\\in\\dir\\a.pdf");
  Touch("C:\\in\\dir\\b.pdf");
  auto base = AddPDDoc("Base");
  auto further = AddPDDoc("Further");
  int32_t basePages = 3;
  base->Returns("Save", true);
  base->Answers("GetNumPages", [&](plat::Args&) { return Variant(basePages); });
  further->Returns("GetNumPages", int32_t(4));
  Vornelle v;
  Client(v).CreatePDFfromMultiPDFinDir(std::string("C:\\in\\out.pdf"), std::string("C:\\in\\dir"));
  Lines lines = log->Lines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
            (Lines{"Base.GetNumPages()", "create Further", lines[4], "Further.GetNumPages()",
                   "Base.InsertPages(2, <Further>, 0, 4, True)", "Further.Close()",
                   "Base.Save(1, \"C:\\in\\out.pdf\")", "Base.Close()"}));

  // The base's page count is a 16-bit number: beyond it the merge fails before inserting,
  // and the base is closed.
  log->Clear();
  nextPDDoc = 0;
  basePages = 32768;
  auto e = ErrorFrom([&] {
    Client(v).CreatePDFfromMultiPDFinDir(std::string("C:\\in\\out.pdf"),
                                         std::string("C:\\in\\dir"));
  });
  EXPECT_EQ(e.number(), plat::kErrOverflow);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_TRUE(log->Of("InsertPages").empty());
  EXPECT_EQ(log->Lines().back(), "Base.Close()");
}

// ---- images ----------------------------------------------------------------------------

TEST_F(AcrobatCalls, ImageConversionSetsInformationAndSaves) {
  Touch("C:\\in\\pic.png");
  AddPDDoc("Unused");
  bool valid = true, saves = true;
  auto active = app->Child("GetActiveDoc", "Active");
  active->Answers("IsValid", [&](plat::Args&) { return Variant(valid); });
  auto doc = active->Child("GetPDDoc", "PDDoc");
  doc->Answers("Save", [&](plat::Args&) { return Variant(saves); });
  Vornelle v;
  Client(v).CreatePDFfromImageFile(std::string("C:\\in\\out.pdf"), std::string("C:\\in\\pic.png"),
                                   std::string(" Title "), std::string("   "), std::string(""),
                                   std::string("k1"));
  EXPECT_EQ(log->Lines(),
            (Lines{"create App", "create AVDoc", "AVDoc.Open(\"C:\\in\\pic.png\", \"\")",
                   "App.GetActiveDoc()", "Active.IsValid()", "Active.GetPDDoc()",
                   "PDDoc.SetInfo(\"Title\", \" Title \")", "PDDoc.SetInfo(\"Keywords\", \"k1\")",
                   "PDDoc.Save(37, \"C:\\in\\out.pdf\")", "PDDoc.Close()", "Active.Close(True)",
                   "App.Exit()"}));

  // Not valid: nothing saved, an error naming the image, an older target stays.
  Touch("C:\\in\\out.pdf");
  log->Clear();
  valid = false;
  EXPECT_EQ(ErrorFrom([&] {
              Client(v).CreatePDFfromImageFile(std::string("C:\\in\\out.pdf"),
                                               std::string("C:\\in\\pic.png"));
            }).description(),
            "Unable to create the PDF file C:\\in\\out.pdf: the image C:\\in\\pic.png cannot be "
            "opened as an image.");
  EXPECT_EQ(log->Lines(),
            (Lines{"create App", "create AVDoc", "AVDoc.Open(\"C:\\in\\pic.png\", \"\")",
                   "App.GetActiveDoc()", "Active.IsValid()", "Active.Close(True)", "App.Exit()"}));
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\out.pdf")));

  // A save that fails is an error of its own, after the clean-up.
  log->Clear();
  valid = true;
  saves = false;
  auto e = ErrorFrom([&] {
    Client(v).CreatePDFfromImageFile(std::string("C:\\in\\out.pdf"),
                                     std::string("C:\\in\\pic.png"));
  });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "Unable to save the PDF file C:\\in\\out.pdf.");
  Lines lines = log->Lines();
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
            (Lines{"Active.Close(True)", "PDDoc.Close()", "App.Exit()"}));

  // A missing image: the missing-file error before anything is created.
  log->Clear();
  e = ErrorFrom([&] {
    Client(v).CreatePDFfromImageFile(std::string("C:\\in\\out.pdf"), std::string("C:\\in\\no.gif"));
  });
  EXPECT_EQ(e.description(), "File C:\\in\\no.gif does not exist.");
  EXPECT_TRUE(log->Lines().empty());
}

// The folder of one call's parts: "~call-<process id>-<start time>-<n>" in the temporary
// path, gone after the call; the first 64 parts in its sub-folder "0".
const std::regex kPartName(R"(C:\\tmp\\~call-[0-9]+-[0-9]+-[0-9]+\\0\\_temp_([0-9])\.pdf)");

std::string Folder(const std::string& part) {
  return part.substr(0, part.rfind('\\'));
}

TEST_F(AcrobatCalls, SeveralImagesBecomeNumberedPartsThatAreMergedAndDeleted) {
  Touch("C:\\in\\1.png");
  Touch("C:\\in\\3.png");
  auto active = ScriptImageMerge();
  active->Returns("IsValid", true);
  active->Child("GetPDDoc", "ImageDoc")->Answers("Save", SaveCreatesTheFile);
  Vornelle v;
  v.put_TempFilePath("C:\\tmp");
  // Part folders of callers that have gone (a process id that cannot be, a process id
  // reused by a later process) are swept; a running caller's stays.
  const std::string self = std::to_string(::getpid());
  const std::string start = std::to_string(plat::ProcessStartTime(::getpid()));
  for (const std::string& name : {std::string("~call-999999999-5-0"), "~call-" + self + "-1-0",
                                  "~call-" + self + "-" + start + "-77"}) {
    fs::create_directories(plat::ResolvePath("C:\\tmp\\" + name));
    Touch("C:\\tmp\\" + name + "\\_temp_0.pdf");
  }
  Variant list(plat::MakeArray({"C:\\in\\1.png", "C:\\in\\2.png", "C:\\in\\3.png"}));
  Client(v).CreatePDFfromMultiImage(std::string("C:\\in\\all.pdf"), list);
  ASSERT_EQ(log->Of("Save").size(), 3u);
  const std::string first = log->Of("Save")[0].Arg(1).ToString();
  const std::string second = log->Of("Save")[1].Arg(1).ToString();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, kPartName)) << first;
  EXPECT_EQ(m[1], "0");
  ASSERT_TRUE(std::regex_match(second, m, kPartName)) << second;
  EXPECT_EQ(m[1], "1");
  EXPECT_EQ(Folder(first), Folder(second));
  EXPECT_NE(Folder(first), "C:\\tmp\\~call-" + self + "-" + start + "-77");
  EXPECT_EQ(log->Of("Open").back().Arg(0).ToString(), second);
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\all.pdf")));
  EXPECT_FALSE(fs::exists(plat::ResolvePath(Folder(first)))) << "the call's folder goes with it";
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\tmp\\~call-999999999-5-0")));
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\tmp\\~call-" + self + "-1-0")));
  EXPECT_TRUE(
      fs::exists(plat::ResolvePath("C:\\tmp\\~call-" + self + "-" + start + "-77\\_temp_0.pdf")));

  // None of them exists: nothing happens.
  log->Clear();
  Variant none(plat::MakeArray({"C:\\in\\x.png"}));
  Client(v).CreatePDFfromMultiImage(std::string("C:\\in\\all.pdf"), none);
  EXPECT_TRUE(log->Lines().empty());
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\all.pdf")));
}

// A long list: the parts lie in sub-folders of the call's folder, at most 64 in each, so
// that no folder the call works in (and walks for each name not yet in it) grows with the
// list; they are merged in the list's order.
TEST_F(AcrobatCalls, ManyImagesKeepTheirPartsInSmallFolders) {
  std::vector<std::string> images;
  for (int k = 0; k < 130; ++k) {
    images.push_back("C:\\in\\" + std::to_string(k) + ".png");
    Touch(images.back());
  }
  auto active = ScriptImageMerge();
  active->Returns("IsValid", true);
  active->Child("GetPDDoc", "ImageDoc")->Answers("Save", SaveCreatesTheFile);
  Vornelle v;
  v.put_TempFilePath("C:\\tmp");
  Variant list(plat::VArray(0, std::vector<Variant>(images.begin(), images.end())));
  Client(v).CreatePDFfromMultiImage(std::string("C:\\in\\all.pdf"), list);
  std::map<std::string, int> perFolder;
  std::vector<std::string> merged;
  for (const auto& save : log->Of("Save"))
    if (save.object == "ImageDoc") ++perFolder[Folder(save.Arg(1).ToString())];
  for (const auto& open : log->Of("Open"))
    if (open.object == "Source") merged.push_back(open.Arg(0).ToString());
  ASSERT_EQ(merged.size(), 130u);
  EXPECT_EQ(perFolder.size(), 3u);
  for (const auto& [folder, parts] : perFolder)
    EXPECT_LE(parts, 64) << folder;
  for (size_t k = 0; k < merged.size(); ++k)
    EXPECT_TRUE(merged[k].ends_with("\\_temp_" + std::to_string(k) + ".pdf")) << merged[k];
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\all.pdf")));
  EXPECT_FALSE(fs::exists(plat::ResolvePath(Folder(Folder(merged[0])))));
}

// An image Acrobat cannot open leaves no part: the others are merged, every part that was
// written is deleted, and then the call fails naming the image that is missing from the target
// and why (the library's error: the image is there, so it is no file-not-found).
TEST_F(AcrobatCalls, AnImageAcrobatCannotOpenIsLeftOutOfTheMerge) {
  for (const char* image : {"C:\\in\\1.png", "C:\\in\\bad.png", "C:\\in\\3.png"})
    Touch(image);
  auto active = ScriptImageMerge();
  active->Answers("IsValid", [&](plat::Args&) {
    return Variant(log->Of("Open").back().Arg(0).ToString() != "C:\\in\\bad.png");
  });
  active->Child("GetPDDoc", "ImageDoc")->Answers("Save", SaveCreatesTheFile);
  Vornelle v;
  v.put_TempFilePath("C:\\tmp");
  Variant list(plat::MakeArray({"C:\\in\\1.png", "C:\\in\\bad.png", "C:\\in\\3.png"}));
  auto e =
      ErrorFrom([&] { Client(v).CreatePDFfromMultiImage(std::string("C:\\in\\all.pdf"), list); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(),
            "The image C:\\in\\bad.png cannot be opened as an image; C:\\in\\all.pdf was "
            "written without it.");
  Lines merged;
  for (const auto& open : log->Of("Open"))
    if (open.object == "Source") merged.push_back(open.Arg(0).ToString());
  ASSERT_EQ(merged.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(merged[0], m, kPartName)) << merged[0];
  EXPECT_EQ(m[1], "0");
  ASSERT_TRUE(std::regex_match(merged[1], m, kPartName)) << merged[1];
  EXPECT_EQ(m[1], "2");
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\all.pdf")));
  EXPECT_FALSE(fs::exists(plat::ResolvePath(Folder(merged[0])))) << "no part is left";
}

// When no image could be made into a PDF there is nothing to merge: the call says that no file
// was written, and the earlier target is as it was.
TEST_F(AcrobatCalls, NoImageAcrobatCanOpenWritesNothing) {
  for (const char* image : {"C:\\in\\bad1.png", "C:\\in\\bad2.png"})
    Touch(image);
  std::ofstream(plat::ResolvePath("C:\\in\\all.pdf")) << "earlier";
  auto active = ScriptImageMerge();
  active->Answers("IsValid", [](plat::Args&) { return Variant(false); });
  Vornelle v;
  v.put_TempFilePath("C:\\tmp");
  Variant list(plat::MakeArray({"C:\\in\\bad1.png", "C:\\in\\bad2.png"}));
  auto e =
      ErrorFrom([&] { Client(v).CreatePDFfromMultiImage(std::string("C:\\in\\all.pdf"), list); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(),
            "The images C:\\in\\bad1.png, C:\\in\\bad2.png cannot be opened as images; "
            "C:\\in\\all.pdf was not written.");
  EXPECT_TRUE(log->Of("Create").empty()) << "no merge";
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\in\\all.pdf")), "earlier");
}

}  // namespace
}  // namespace corvane
