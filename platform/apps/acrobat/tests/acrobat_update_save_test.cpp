// Saving without the full-save flag: the file as it was read stays byte for byte and what
// changed follows it; where that cannot be written soundly, the document is written whole.
// On PDFs that Ghostscript, qpdf and pdfTeX wrote, checked with qpdf and pdftotext.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "pdf_fixtures.h"
#include "pdf_tools.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
namespace fx = plat::acrobat::testing;
using plat::Call;
using plat::ObjectRef;
using Pages = std::vector<std::vector<std::string>>;

constexpr int16_t kUpdate = 0;  // no full-save flag
constexpr int16_t kWhole = 1;

const Pages kLines = {{"Alpha one", "first page"}, {"Beta two"}, {"Gamma three", "last page"}};

class UpdateSave : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  std::unique_ptr<plat::ScopedClock> useClock;
  ObjectRef app;

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(ACROBAT_SERVER, false, &message), plat::kSOk) << message;
    app = plat::CreateObject("AcroExch.App");
    plat::SetRootSetting("windows", "dialog_timeout_ms", "2000");
    useClock = std::make_unique<plat::ScopedClock>(clock);
    fs::create_directories(HostOf(""));
  }
  void TearDown() override {
    if (app) Call(app, "Exit");
  }

  static std::string Path(const std::string& name) { return "C:\\docs\\" + name; }
  static fs::path HostOf(const std::string& name) { return plat::ResolvePath(Path(name)); }

  static void Run(const std::vector<std::string>& args) {
    fx::ProgramResult r = fx::RunProgram(args);
    ASSERT_EQ(r.exitCode, 0) << args[0] << ": " << r.output;
  }
  static std::string Text(const fs::path& file, const std::string& password = {}) {
    fx::ProgramResult r = fx::PdfToText(file, password);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
  // qpdf finds nothing to say about the file: no damage, no repair.
  static void ExpectClean(const fs::path& file, const std::string& password = {}) {
    fx::ProgramResult r = fx::CheckWithQpdf(file, password);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
  }

  // Opens `name`, marks the first hit of `word` with a bookmark titled `title` as the
  // bookmark members do, saves it with `flags` under `saveAs` and closes it.
  bool Bookmark(const std::string& name, const std::string& word, const std::string& title,
                int16_t flags, const std::string& saveAs = {}) {
    ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
    if (!Call(doc, "Open", {Path(name)}).IsExactlyTrue()) return false;
    ObjectRef view = Call(doc, "OpenAVDoc", {name}).ToObject();
    bool saved = Call(view, "FindText", {word, false, false, true}).IsExactlyTrue() &&
                 Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue();
    if (saved) {
      ObjectRef bookmark = plat::CreateObject("AcroExch.PDBookmark");
      saved = Call(bookmark, "GetByTitle", {doc, "Untitled"}).IsExactlyTrue() &&
              Call(bookmark, "SetTitle", {title}).IsExactlyTrue() &&
              Call(doc, "Save", {flags, Path(saveAs.empty() ? name : saveAs)}).IsExactlyTrue();
    }
    Call(view, "Close", {true});
    Call(doc, "Close");
    return saved;
  }
};

// The appended part of `after` when it starts with `before`, else nullopt.
std::optional<std::string> Appended(const std::string& before, const std::string& after) {
  if (after.size() <= before.size() || after.compare(0, before.size(), before) != 0)
    return std::nullopt;
  return after.substr(before.size());
}

// Bookmarks saved as an update on files of other programs, twice in a row: the earlier bytes
// stay, qpdf reads the file without a word of complaint, the text is the same, and the
// outline is what a whole save of the same work gives.
TEST_F(UpdateSave, BookmarksAppendedToFilesOfOtherPrograms) {
  fx::WriteLinesWithGhostscript(HostOf("gs.pdf"), kLines);
  fx::WriteLinkedManual(HostOf("manual.pdf"));
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string word, second;  // the words bookmarked first and second
    int page;                  // where the first one is
    bool stream;               // the file ends in a cross-reference stream
    fs::path system = {};      // a document of the system's, copied when installed
  };
  const std::vector<Case> cases = {
      {"Ghostscript, a table", [](const fs::path& f) { fs::copy_file(HostOf("gs.pdf"), f); },
       "Gamma", "Alpha", 2, false},
      {"qpdf, a stream with object streams",
       [](const fs::path& f) {
         Run({"qpdf", "--object-streams=generate", HostOf("gs.pdf").string(), f.string()});
       },
       "Gamma", "Alpha", 2, true},
      {"qpdf, linearized",
       [](const fs::path& f) {
         Run({"qpdf", "--linearize", HostOf("gs.pdf").string(), f.string()});
       },
       "last page", "Beta", 2, false},
      {"Ghostscript, an outline of its own",
       [](const fs::path& f) { fs::copy_file(HostOf("manual.pdf"), f); }, "Back to the", "See the",
       1, false},
      {"pdfTeX, an outline and object streams", nullptr, "Recommended checking order",
       "Introduction", -1, true, "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"},
      {"pdfTeX, a manual", nullptr, "Function reference", "Distinguished Encoding Rules", -1, true,
       "/usr/share/doc/libtasn1-doc/libtasn1.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.system.empty() && !fs::exists(c.system)) continue;  // not installed here
    for (const char* name : {"update.pdf", "whole.pdf"})
      fs::remove(HostOf(name));
    if (c.system.empty())
      c.make(HostOf("update.pdf"));
    else
      fs::copy_file(c.system, HostOf("update.pdf"));
    if (::testing::Test::HasFatalFailure()) return;
    fs::copy_file(HostOf("update.pdf"), HostOf("whole.pdf"));
    const std::string original = plat::FileText(HostOf("update.pdf"));
    const std::string text = Text(HostOf("update.pdf"));
    const std::vector<fx::OutlineEntry> outline = fx::OutlinesOf(HostOf("update.pdf"));

    ASSERT_TRUE(Bookmark("update.pdf", c.word, "Found", kUpdate));
    ASSERT_TRUE(Bookmark("whole.pdf", c.word, "Found", kWhole));
    const std::string first = plat::FileText(HostOf("update.pdf"));
    const std::optional<std::string> appended = Appended(original, first);
    ASSERT_TRUE(appended) << "the file read is not kept at the start";
    // A section of the kind the file has, leading back to the file's own.
    EXPECT_EQ(appended->find("/Type /XRef") != std::string::npos, c.stream) << *appended;
    EXPECT_EQ(appended->find("\nxref\n") != std::string::npos, !c.stream) << *appended;
    EXPECT_NE(appended->find("/Prev "), std::string::npos);
    EXPECT_LT(appended->size(), 2000u);
    ExpectClean(HostOf("update.pdf"));
    EXPECT_EQ(Text(HostOf("update.pdf")), text);

    // The same entries as the whole save has, to the same place; the old ones stay.
    std::vector<fx::OutlineEntry> entries = fx::OutlinesOf(HostOf("update.pdf"));
    EXPECT_EQ(entries, fx::OutlinesOf(HostOf("whole.pdf")));
    ASSERT_EQ(entries.size(), outline.size() + 1);
    EXPECT_TRUE(std::equal(outline.begin(), outline.end(), entries.begin()));
    EXPECT_EQ(entries.back().title, "Found");
    if (c.page >= 0) {
      EXPECT_EQ(entries.back().page, c.page);
    }
    EXPECT_GE(entries.back().page, 0);
    std::vector<std::string> dest = fx::OutlineDestinationsOf(HostOf("update.pdf")).back();
    std::vector<std::string> wholeDest = fx::OutlineDestinationsOf(HostOf("whole.pdf")).back();
    ASSERT_EQ(dest.size(), 5u);
    ASSERT_EQ(wholeDest.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(dest.begin() + 1, dest.end()),
              std::vector<std::string>(wholeDest.begin() + 1, wholeDest.end()));
    EXPECT_EQ(dest[1], "\"/XYZ\"");
    EXPECT_NE(dest[3], "null");  // the top of the hit

    // A second bookmark in a second session: appended after the first update.
    ASSERT_TRUE(Bookmark("update.pdf", c.second, "Again", kUpdate));
    const std::string second = plat::FileText(HostOf("update.pdf"));
    ASSERT_TRUE(Appended(first, second));
    ExpectClean(HostOf("update.pdf"));
    EXPECT_EQ(Text(HostOf("update.pdf")), text);
    entries = fx::OutlinesOf(HostOf("update.pdf"));
    ASSERT_EQ(entries.size(), outline.size() + 2);
    EXPECT_EQ(entries[entries.size() - 2].title, "Found");
    EXPECT_EQ(entries.back().title, "Again");
  }
}

// Two bookmarks and a renaming in one session, saved twice: each save is the file read and
// every change since, and saving under another name leaves the file read as it was.
TEST_F(UpdateSave, OneSessionSavedTwiceAndUnderAnotherName) {
  fx::WriteLinesWithGhostscript(HostOf("book.pdf"), kLines);
  const std::string original = plat::FileText(HostOf("book.pdf"));
  ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
  ASSERT_TRUE(Call(doc, "Open", {Path("book.pdf")}).IsExactlyTrue());
  ObjectRef view = Call(doc, "OpenAVDoc", {"book.pdf"}).ToObject();
  ObjectRef bookmark = plat::CreateObject("AcroExch.PDBookmark");
  ASSERT_TRUE(Call(view, "FindText", {"Beta", false, false, true}).IsExactlyTrue());
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());
  ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("copy.pdf")}).IsExactlyTrue());
  EXPECT_EQ(plat::FileText(HostOf("book.pdf")), original);
  ASSERT_TRUE(Appended(original, plat::FileText(HostOf("copy.pdf"))));
  EXPECT_EQ(fx::OutlinesOf(HostOf("copy.pdf")), (std::vector<fx::OutlineEntry>{{"Untitled", 1}}));

  ASSERT_TRUE(Call(bookmark, "GetByTitle", {doc, "Untitled"}).IsExactlyTrue());
  ASSERT_TRUE(Call(bookmark, "SetTitle", {"Caf\xC3\xA9 (two)"}).IsExactlyTrue());
  ASSERT_TRUE(Call(view, "FindText", {"Gamma", false, false, true}).IsExactlyTrue());
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());
  ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("book.pdf")}).IsExactlyTrue());
  ASSERT_TRUE(Appended(original, plat::FileText(HostOf("book.pdf"))));
  ExpectClean(HostOf("book.pdf"));
  EXPECT_EQ(fx::OutlinesOf(HostOf("book.pdf")),
            (std::vector<fx::OutlineEntry>{{"Caf\xC3\xA9 (two)", 1}, {"Untitled", 2}}));
  // Nothing more changed: saved again, the file is the same document.
  const std::string saved = plat::FileText(HostOf("book.pdf"));
  ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("book.pdf")}).IsExactlyTrue());
  EXPECT_EQ(fx::OutlinesOf(HostOf("book.pdf")),
            (std::vector<fx::OutlineEntry>{{"Caf\xC3\xA9 (two)", 1}, {"Untitled", 2}}));
  ExpectClean(HostOf("book.pdf"));
  EXPECT_EQ(plat::FileText(HostOf("book.pdf")).size(), saved.size());
  Call(view, "Close", {true});
  Call(doc, "Close");
}

// The document is read into memory when opened: a file replaced or removed since then does
// not change what the update starts with.
TEST_F(UpdateSave, TheUpdateStartsWithTheBytesRead) {
  fx::WriteLinesWithGhostscript(HostOf("book.pdf"), kLines);
  const std::string original = plat::FileText(HostOf("book.pdf"));
  const std::string text = Text(HostOf("book.pdf"));
  ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
  ASSERT_TRUE(Call(doc, "Open", {Path("book.pdf")}).IsExactlyTrue());
  ObjectRef view = Call(doc, "OpenAVDoc", {"book.pdf"}).ToObject();
  ASSERT_TRUE(Call(view, "FindText", {"Beta", false, false, true}).IsExactlyTrue());
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());
  fx::WriteLinesWithGhostscript(HostOf("book.pdf"), Pages{{"something else"}});
  ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("book.pdf")}).IsExactlyTrue());
  ASSERT_TRUE(Appended(original, plat::FileText(HostOf("book.pdf"))));
  EXPECT_EQ(Text(HostOf("book.pdf")), text);
  fs::remove(HostOf("book.pdf"));
  ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("book.pdf")}).IsExactlyTrue());
  ASSERT_TRUE(Appended(original, plat::FileText(HostOf("book.pdf"))));
  ExpectClean(HostOf("book.pdf"));
  EXPECT_EQ(fx::OutlinesOf(HostOf("book.pdf")), (std::vector<fx::OutlineEntry>{{"Untitled", 1}}));
  Call(view, "Close", {true});
  Call(doc, "Close");
}

// A document read from its file as needed (a large file; here the bound is set low): a file
// another program rewrote since it was read is never appended to. The save is written whole,
// from what was read, and the foreign bytes go.
TEST_F(UpdateSave, AFileRewrittenSinceItWasReadIsWrittenWhole) {
  plat::SetRootSetting("acrobat", "read_whole_up_to", "1");
  fx::WriteLinesWithGhostscript(HostOf("book.pdf"), kLines);
  const std::string original = plat::FileText(HostOf("book.pdf"));
  const std::string text = Text(HostOf("book.pdf"));
  struct Case {
    const char* name;
    bool rewritten;
  } cases[] = {{"the file as it was read: an update", false},
               {"rewritten by another program: written whole", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(HostOf("book.pdf"), HostOf("work.pdf"), fs::copy_options::overwrite_existing);
    ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
    ASSERT_TRUE(Call(doc, "Open", {Path("work.pdf")}).IsExactlyTrue());
    ObjectRef view = Call(doc, "OpenAVDoc", {"work.pdf"}).ToObject();
    ASSERT_TRUE(Call(view, "FindText", {"Beta", false, false, true}).IsExactlyTrue());
    ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());
    std::string foreign;
    if (c.rewritten) {
      // Another program writes its own file under the name (aside, then renamed over it).
      fx::WriteLinesWithGhostscript(HostOf("other.pdf"), Pages{{"something else"}});
      foreign = plat::FileText(HostOf("other.pdf"));
      fs::rename(HostOf("other.pdf"), HostOf("work.pdf"));
    }
    ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("work.pdf")}).IsExactlyTrue());
    Call(view, "Close", {true});
    Call(doc, "Close");
    const std::string saved = plat::FileText(HostOf("work.pdf"));
    EXPECT_EQ(Appended(original, saved).has_value(), !c.rewritten);
    if (c.rewritten) {
      EXPECT_FALSE(Appended(foreign, saved).has_value());
    }
    ExpectClean(HostOf("work.pdf"));
    EXPECT_EQ(Text(HostOf("work.pdf")), text);
    EXPECT_EQ(fx::OutlinesOf(HostOf("work.pdf")), (std::vector<fx::OutlineEntry>{{"Untitled", 1}}));
  }
}

// Where an update cannot be written soundly the document is written whole, and right: an
// encrypted file (its security kept), a file that qpdf had to repair, a save asked whole.
TEST_F(UpdateSave, WrittenWholeWhereAnUpdateIsNotSound) {
  fx::WriteLinesWithGhostscript(HostOf("plain.pdf"), kLines);
  const std::string text = Text(HostOf("plain.pdf"));
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    int16_t flags;
  };
  const std::vector<Case> cases = {
      {"asked whole", [](const fs::path& f) { fs::copy_file(HostOf("plain.pdf"), f); }, kWhole},
      {"damaged",
       [](const fs::path& f) {
         fs::copy_file(HostOf("plain.pdf"), f);
         // No "startxref": qpdf rebuilds the cross-references from the objects.
         ASSERT_TRUE(fx::PatchFile(f, "startxref", "startxreg"));
       },
       kUpdate},
      {"damaged, its end as it should be",
       [](const fs::path& f) {
         fs::copy_file(HostOf("plain.pdf"), f);
         // The first object's place is wrong in the table: qpdf rebuilds it.
         ASSERT_TRUE(fx::PatchFile(f, "65535 f \n00000", "65535 f \n90000"));
       },
       kUpdate},
      {"encrypted, no open password",
       [](const fs::path& f) {
         Run({"qpdf", "--encrypt", "", "owner", "256", "--", HostOf("plain.pdf").string(),
              f.string()});
       },
       kUpdate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(HostOf("doc.pdf"));
    c.make(HostOf("doc.pdf"));
    if (::testing::Test::HasFatalFailure()) return;
    const std::string before = plat::FileText(HostOf("doc.pdf"));
    const bool encrypted =
        fx::ShowEncryption(HostOf("doc.pdf")).output.find("not encrypted") == std::string::npos;
    ASSERT_TRUE(Bookmark("doc.pdf", "Gamma", "Found", c.flags));
    EXPECT_FALSE(Appended(before, plat::FileText(HostOf("doc.pdf"))));
    ExpectClean(HostOf("doc.pdf"));
    EXPECT_EQ(Text(HostOf("doc.pdf")), text);
    EXPECT_EQ(fx::OutlinesOf(HostOf("doc.pdf")), (std::vector<fx::OutlineEntry>{{"Found", 2}}));
    EXPECT_EQ(
        fx::ShowEncryption(HostOf("doc.pdf")).output.find("not encrypted") == std::string::npos,
        encrypted);
  }
}

// A document with an open password, opened with it through the Open command: its bookmark is
// written in a whole save that keeps the password.
TEST_F(UpdateSave, OpenPasswordKeptInAWholeSave) {
  fx::WriteLinesWithGhostscript(HostOf("plain.pdf"), kLines);
  const std::string text = Text(HostOf("plain.pdf"));
  Run({"qpdf", "--encrypt", "pw 1", "owner", "256", "--", HostOf("plain.pdf").string(),
       HostOf("locked.pdf").string()});
  const std::string before = plat::FileText(HostOf("locked.pdf"));
  std::vector<std::string> answers = {Path("locked.pdf"), "pw 1"};
  clock.OnSleep([&](uint32_t) {
    for (const char* title : {"Open", "Password"}) {
      plat::Hwnd dialog = plat::FindWindow("", title);
      if (dialog == 0 || answers.empty()) continue;
      plat::SetControlText(dialog, 1, answers.front());
      answers.erase(answers.begin());
      plat::PressDefaultButton(dialog);
    }
  });
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"Open"}).IsExactlyTrue());
  ObjectRef view = Call(app, "GetActiveDoc").ToObject();
  ObjectRef doc = Call(view, "GetPDDoc").ToObject();
  ASSERT_TRUE(Call(view, "FindText", {"Gamma", false, false, true}).IsExactlyTrue());
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());
  ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("locked.pdf")}).IsExactlyTrue());
  Call(view, "Close", {true});
  EXPECT_FALSE(Appended(before, plat::FileText(HostOf("locked.pdf"))));
  EXPECT_NE(fx::PdfToText(HostOf("locked.pdf")).exitCode, 0);
  EXPECT_EQ(Text(HostOf("locked.pdf"), "pw 1"), text);
  ExpectClean(HostOf("locked.pdf"), "pw 1");
  EXPECT_EQ(fx::OutlinesOf(HostOf("locked.pdf"), "pw 1"),
            (std::vector<fx::OutlineEntry>{{"Untitled", 2}}));
}

// Links made by "Weblink:CreateURLs" go into an update as bookmarks do.
TEST_F(UpdateSave, WebLinksAppended) {
  fx::WriteLinesWithGhostscript(HostOf("links.pdf"),
                                Pages{{"none here"}, {"Visit http://example.org/a today"}});
  const std::string original = plat::FileText(HostOf("links.pdf"));
  const std::string text = Text(HostOf("links.pdf"));
  ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
  ASSERT_TRUE(Call(doc, "Open", {Path("links.pdf")}).IsExactlyTrue());
  ObjectRef view = Call(doc, "OpenAVDoc", {"links.pdf"}).ToObject();
  clock.OnSleep([](uint32_t) {
    for (const char* title : {"Create Web Links", "Adobe Acrobat"})
      if (plat::Hwnd dialog = plat::FindWindow("#32770", title)) plat::PressDefaultButton(dialog);
  });
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"Weblink:CreateURLs"}).IsExactlyTrue());
  ASSERT_TRUE(Call(doc, "Save", {kUpdate, Path("links.pdf")}).IsExactlyTrue());
  ASSERT_TRUE(Appended(original, plat::FileText(HostOf("links.pdf"))));
  ExpectClean(HostOf("links.pdf"));
  EXPECT_EQ(Text(HostOf("links.pdf")), text);
  const std::vector<fx::LinkEntry> links = fx::LinksOf(HostOf("links.pdf"));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].page, 1);
  EXPECT_EQ(links[0].uri, "http://example.org/a");
  Call(view, "Close", {true});
  Call(doc, "Close");
}

}  // namespace
