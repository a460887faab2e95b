// The view's text search, bookmarks, web links, the open password and saving in place, on
// PDFs that Ghostscript writes, checked with qpdf and pdftotext.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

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

// What a user (or keyrelay) does in a dialog of that title when it shows.
struct DialogStep {
  std::string title;
  std::function<void(plat::Hwnd)> act;
};

class DocumentCommands : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  std::unique_ptr<plat::ScopedClock> useClock;
  ObjectRef app;
  std::vector<DialogStep> steps;   // still to come, in order
  std::vector<std::string> shown;  // titles of the dialogs acted on

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(ACROBAT_SERVER, false, &message), plat::kSOk) << message;
    app = plat::CreateObject("AcroExch.App");
    plat::SetRootSetting("windows", "dialog_timeout_ms", "2000");
    useClock = std::make_unique<plat::ScopedClock>(clock);
    clock.OnSleep([this](uint32_t) {
      if (steps.empty()) return;
      plat::Hwnd dialog = plat::FindWindow("#32770", steps.front().title);
      if (dialog == 0) return;
      shown.push_back(steps.front().title);
      auto act = steps.front().act;
      steps.erase(steps.begin());
      act(dialog);
    });
    fs::create_directories(Host("docs"));
  }
  void TearDown() override {
    if (app) Call(app, "Exit");
  }

  static std::string Path(const std::string& name) { return "C:\\docs\\" + name; }
  static fs::path Host(const std::string& name) { return plat::ResolvePath("C:\\" + name); }
  static fs::path HostOf(const std::string& name) { return plat::ResolvePath(Path(name)); }

  // The document opened in a view of its own; the view comes back through `view`.
  ObjectRef Open(const std::string& name, ObjectRef& view) {
    ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
    EXPECT_TRUE(Call(doc, "Open", {Path(name)}).IsExactlyTrue()) << name;
    view = Call(doc, "OpenAVDoc", {name}).ToObject();
    return doc;
  }
  static int32_t PageOf(const ObjectRef& view) {
    return Call(Call(view, "GetAVPageView"), "GetPageNum").ToLong();
  }
  static bool Find(const ObjectRef& view, const std::string& text, bool caseSensitive = false,
                   bool wholeWords = false, bool reset = true) {
    return Call(view, "FindText", {text, caseSensitive, wholeWords, reset}).IsExactlyTrue();
  }

  // A text searched for in a file, in a view of its own: found on `page`, or not found (-1)
  // with the view left on the first page.
  struct FindCase {
    const char* name;
    const char* file;
    std::string text;
    bool wholeWords;
    int32_t page;
  };
  void ExpectFound(const FindCase& c) {
    SCOPED_TRACE(c.name);
    ObjectRef view;
    ObjectRef doc = Open(c.file, view);
    EXPECT_EQ(Find(view, c.text, false, c.wholeWords), c.page >= 0);
    EXPECT_EQ(PageOf(view), std::max(c.page, 0));
    Call(view, "Close", {true});
  }

  static std::function<void(plat::Hwnd)> PressOk() {
    return [](plat::Hwnd w) { plat::PressDefaultButton(w); };
  }
  static std::function<void(plat::Hwnd)> PressCancel() {
    return [](plat::Hwnd w) { plat::SendMessage(w, plat::kWmClose, 0, 0); };
  }
  // The security settings: the open-password box ticked, the password typed, OK.
  static std::function<void(plat::Hwnd)> RequirePassword(const std::string& password) {
    return [password](plat::Hwnd w) {
      plat::ClickControl(w, 10);
      plat::SetControlText(w, 11, password);
      plat::PressDefaultButton(w);
    };
  }
  static std::function<void(plat::Hwnd)> Type(const std::string& text) {
    return [text](plat::Hwnd w) {
      plat::SetControlText(w, 11, text);
      plat::PressDefaultButton(w);
    };
  }
};

// The words of a reader's search: case, whole words, blanks, line ends, other scripts.
TEST_F(DocumentCommands, FindTextSearchesAsAReaderReads) {
  fx::WriteLinesWithGhostscript(HostOf("words.pdf"),
                                Pages{{"Alpha beta gamma", "The quick brown", "fox jumps over"},
                                      {"Chapter Two (draft) \"quoted\"",
                                       "caf\xC3\xA9 \xC3\x89"
                                       "COLE"},
                                      {"alphabet soup", "an exam-", "ple of text"}});
  ObjectRef view;
  ObjectRef doc = Open("words.pdf", view);
  struct Row {
    const char* name;
    std::string text;
    bool caseSensitive, wholeWords;
    int32_t page;  // -1: not found
  } rows[] = {
      {"one word", "gamma", false, false, 0},
      {"across a line end", "brown fox", false, false, 0},
      {"blanks count as one", "  brown \t  fox ", false, false, 0},
      {"any case", "ALPHA BETA", false, false, 0},
      {"exact case", "ALPHA", true, false, -1},
      {"exact case found", "alphabet", true, false, 2},
      {"part of a word", "lphab", false, false, 2},
      {"whole words only", "alpha", true, true, -1},
      {"whole word found", "soup", true, true, 2},
      {"whole word beside punctuation", "draft", false, true, 1},
      {"brackets and quotes", "(draft) \"quoted\"", false, false, 1},
      {"other scripts, any case",
       "\xC3\xA9"
       "cole",
       false, false, 1},
      {"other scripts, exact case",
       "\xC3\xA9"
       "cole",
       true, false, -1},
      {"hyphen at a line end", "exam-ple", false, false, 2},
      {"absent", "delta", false, false, -1},
      {"a thousand characters", std::string(1000, 'a'), false, false, -1},
      {"blank", "   ", false, false, -1},
  };
  for (const Row& row : rows) {
    Find(view, "Alpha");  // back to the first page
    EXPECT_EQ(Find(view, row.text, row.caseSensitive, row.wholeWords), row.page >= 0) << row.name;
    EXPECT_EQ(PageOf(view), std::max(row.page, 0)) << row.name;
  }
}

// Files of other programs, searched for what their pages show: a line of Arabic drawn from
// left to right is found in the order it is read (and not as drawn), a word whose one glyph
// carries its whole text likewise; ligatures (U+FB01, U+FB00) are found by their letters; a
// word hyphenated at a line end is found whole and with its hyphen, on its own page.
TEST_F(DocumentCommands, FindTextFindsWhatFilesOfOtherProgramsShow) {
  const FindCase cases[] = {
      {"Arabic as read", "multilang.pdf",
       "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", false, 0},
      {"Arabic as drawn", "multilang.pdf", "\u0645\u0644\u0627\u0639\u0644\u0627\u0628", false, -1},
      {"a word of one glyph", "habibi-oneline-cmap.pdf",
       "\u062D\u064E\u0628\u064A\u0628\u064A habibi", false, 0},
      {"that word reversed", "habibi-oneline-cmap.pdf", "\u064A\u0628\u064A\u0628\u064E\u062D",
       false, -1},
      {"fi ligature", "Acroforms2.pdf", "fidelity", true, 1},
      {"fi ligature, any case", "Acroforms2.pdf", "PDF FILES", false, 0},
      {"ff ligature", "Acroforms2.pdf", "different", true, 0},
      {"the ligature itself", "Acroforms2.pdf", "di\uFB00erent", true, 0},
      {"hyphenated at a line end", "tracemonkey-pages-6-8.pdf", "suspend the recording", false, 1},
      {"whole word across the line end", "tracemonkey-pages-6-8.pdf", "suspend", true, 1},
      {"with its hyphen", "tracemonkey-pages-6-8.pdf", "sus-pend", true, 1},
      {"a hyphen not at a line end is no joint", "tracemonkey-pages-6-8.pdf", "tracebased", false,
       -1},
  };
  for (const FindCase& c : cases) {
    fs::copy_file(fs::path(TEXT_FILES) / c.file, HostOf(c.file), fs::copy_options::skip_existing);
    ExpectFound(c);
  }
}

// Without reset the search goes on after the last hit; with it, it starts on the first page.
// A letter with its mark is found as the reader sees it, whichever way the text and the search
// spell it: precomposed (U+00F6) or as the letter and a combining mark (o U+0308). LibreOffice
// writes both spellings into the PDF as they stand in its text file.
TEST_F(DocumentCommands, FindTextMatchesComposedAndDecomposedLetters) {
  if (fx::RunProgram({"sh", "-c", "command -v soffice"}).exitCode != 0)
    GTEST_SKIP() << "no LibreOffice";
  const std::string composed = "M\u00f6ller", decomposed = "Mo\u0308ller";
  std::ofstream(HostOf("names.txt"), std::ios::binary)
      << "Herr " << decomposed << " und Frau " << composed << "\nSeite zwei\n";
  fx::ProgramResult made =
      fx::RunProgram({"timeout", "120", "soffice", "--headless",
                      "-env:UserInstallation=file://" + Host("profile").string(), "--convert-to",
                      "pdf", "--outdir", HostOf("").string(), HostOf("names.txt").string()});
  ASSERT_TRUE(fs::exists(HostOf("names.pdf"))) << made.output;
  ASSERT_NE(fx::PdfToText(HostOf("names.pdf")).output.find("Herr " + decomposed),
            std::string::npos);
  struct Case {
    const char* name;
    std::string text;
    int hits;  // found again and again from the last hit, this many times
  } cases[] = {
      {"composed", composed, 2},
      {"decomposed", decomposed, 2},
      {"composed after Herr", "Herr " + composed, 1},
      {"decomposed after Frau", "Frau " + decomposed, 1},
      {"capital", "M\u00d6LLER", 2},
      {"without the mark", "Moller", 0},
      {"the letter alone", "Mo", 0},
  };
  ObjectRef view;
  ObjectRef doc = Open("names.pdf", view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int hits = 0;
    for (bool reset = true; hits < 5 && Find(view, c.text, false, false, reset); reset = false)
      ++hits;
    EXPECT_EQ(hits, c.hits);
  }
  Call(view, "Close", {true});
}

// What a turned page shows is found as it reads upright (qpdf's --rotate by 90, 180 and 270
// on pages two to four); marks are found in any order of the same meaning (canonical order:
// a + U+0301 + U+0323 is a + U+0323 + U+0301), never split from their letter; a soft hyphen
// inside a word (pdf.js's issue13226.pdf, replacement text of blanks) is passed over.
TEST_F(DocumentCommands, FindTextOnTurnedPagesAndThroughMarksAndSoftHyphens) {
  Pages pages;
  for (const char* heading : {"Zero heading", "Ninety heading", "Half heading", "Three heading"})
    pages.push_back({heading, "after heading comes the first line", "second line of the text",
                     "and the last line ends it"});
  fx::WriteLinesWithGhostscript(HostOf("upright.pdf"), pages);
  ASSERT_EQ(fx::RunProgram({"qpdf", HostOf("upright.pdf").string(), HostOf("turned.pdf").string(),
                            "--rotate=+90:2", "--rotate=+180:3", "--rotate=+270:4"})
                .exitCode,
            0);
  fx::UnicodeFont font;
  const std::string content =
      "BT /F1 12 Tf 72 700 Td " + font.Show("xa\u0301\u0323y and more") + " Tj ET";
  std::ofstream(HostOf("marks.pdf"), std::ios::binary) << fx::WrittenPdf(font.PageBodies(content));
  fs::copy_file(fs::path(TEXT_FILES) / "issue13226.pdf", HostOf("hyphens.pdf"));
  const FindCase rows[] = {
      {"upright", "turned.pdf", "Zero heading after heading", false, 0},
      {"turned 90", "turned.pdf", "Ninety heading after heading", false, 1},
      {"turned 180", "turned.pdf", "Half heading after heading", false, 2},
      {"turned 270", "turned.pdf", "Three heading after heading", false, 3},
      {"marks as drawn", "marks.pdf", "xa\u0301\u0323y", false, 0},
      {"marks in the other order", "marks.pdf", "xa\u0323\u0301y", true, 0},
      {"composed with one mark", "marks.pdf", "x\u00E1\u0323y", false, 0},
      {"the letter without its marks", "marks.pdf", "xay", false, -1},
      {"the letter alone", "marks.pdf", "xa", false, -1},
      {"soft hyphens passed over", "hyphens.pdf", "Mitarbeiterinnen und", true, 0},
      {"the word itself", "hyphens.pdf", "Mitarbeiterinnen", true, 0},
  };
  for (const FindCase& row : rows)
    ExpectFound(row);
}

TEST_F(DocumentCommands, FindTextGoesOnFromTheHit) {
  fx::WriteLinesWithGhostscript(
      HostOf("five.pdf"),
      Pages{{"beta one", "beta two"}, {"none here"}, {"nor here"}, {"beta three"}, {"end"}});
  ObjectRef view;
  ObjectRef doc = Open("five.pdf", view);
  EXPECT_TRUE(Find(view, "beta", false, false, true));
  EXPECT_EQ(PageOf(view), 0);
  EXPECT_TRUE(Find(view, "beta", false, false, false));  // the second on the same page
  EXPECT_EQ(PageOf(view), 0);
  EXPECT_TRUE(Find(view, "beta", false, false, false));
  EXPECT_EQ(PageOf(view), 3);
  EXPECT_FALSE(Find(view, "beta", false, false, false));  // nothing after it: the view stays
  EXPECT_EQ(PageOf(view), 3);
  EXPECT_FALSE(Find(view, "one", false, false, false));  // before the view: not found
  EXPECT_TRUE(Find(view, "one", false, false, true));
  EXPECT_EQ(PageOf(view), 0);

  // Pages with no text (as scanned) find nothing.
  fx::WriteScannedWithGhostscript(HostOf("scan.pdf"), 3);
  ObjectRef scanView;
  ObjectRef scan = Open("scan.pdf", scanView);
  EXPECT_FALSE(Find(scanView, "beta"));
  EXPECT_EQ(PageOf(scanView), 0);
}

// "NewBookmark" marks the view's place; the bookmark object finds, renames and follows it.
TEST_F(DocumentCommands, BookmarksAtTheHitAreOutlineEntries) {
  fx::WriteLinesWithGhostscript(
      HostOf("book.pdf"),
      Pages{{"Preface"}, {"Intro"}, {"x"}, {"y"}, {"Chapter (5) \"Caf\xC3\xA9\""}});
  ObjectRef view;
  ObjectRef doc = Open("book.pdf", view);
  ObjectRef bookmark = plat::CreateObject("AcroExch.PDBookmark");
  const std::string title =
      "Chapter (5) \"Caf\xC3\xA9\" \xC2\xAB"
      "five\xC2\xBB";
  // Nothing found yet: no bookmark to rename.
  EXPECT_FALSE(Call(bookmark, "GetByTitle", {doc, "Untitled"}).IsExactlyTrue());
  EXPECT_FALSE(Call(bookmark, "IsValid").IsExactlyTrue());
  EXPECT_FALSE(Call(bookmark, "SetTitle", {title}).IsExactlyTrue());

  ASSERT_TRUE(Find(view, "Chapter (5)"));
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());
  ASSERT_TRUE(Call(bookmark, "GetByTitle", {doc, "Untitled"}).IsExactlyTrue());
  EXPECT_TRUE(Call(bookmark, "IsValid").IsExactlyTrue());
  EXPECT_TRUE(Call(bookmark, "SetTitle", {title}).IsExactlyTrue());
  EXPECT_EQ(Call(bookmark, "GetTitle").ToString(), title);
  EXPECT_FALSE(Call(bookmark, "GetByTitle", {doc, "Untitled"}).IsExactlyTrue());

  ASSERT_TRUE(Find(view, "Intro"));
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());

  // Following a bookmark shows its page.
  ASSERT_TRUE(Call(bookmark, "GetByTitle", {doc, title}).IsExactlyTrue());
  EXPECT_TRUE(Call(bookmark, "Perform", {view}).IsExactlyTrue());
  EXPECT_EQ(PageOf(view), 4);

  ASSERT_TRUE(Call(doc, "Save", {int16_t(0), Path("book.pdf")}).IsExactlyTrue());
  EXPECT_EQ(fx::OutlinesOf(HostOf("book.pdf")),
            (std::vector<fx::OutlineEntry>{{title, 4}, {"Untitled", 1}}));
  EXPECT_EQ(fx::PdfToText(HostOf("book.pdf")).exitCode, 0);
}

// Every address that stands as text gets a link over its own rectangle, once.
TEST_F(DocumentCommands, WebLinksOverTheAddresses) {
  const Pages pages = {{"Visit http://example.org/a. and more", "(see www.example.com/x?y=1)",
                        "example.net and www. are no addresses"},
                       {"none"},
                       {"Last: HTTPS://caf\xC3\xA9.example/p\xC3\xA4th"}};
  fx::WriteLinesWithGhostscript(HostOf("links.pdf"), pages);
  fx::WriteLinesWithGhostscript(HostOf("turned.pdf"), pages, 90);
  for (const char* name : {"links.pdf", "turned.pdf"}) {
    SCOPED_TRACE(name);
    const std::string before = plat::FileText(HostOf(name));
    ObjectRef view;
    ObjectRef doc = Open(name, view);
    // Cancelled: nothing changes.
    steps = {{"Create Web Links", PressCancel()}};
    EXPECT_FALSE(Call(app, "MenuItemExecute", {"Weblink:CreateURLs"}).IsExactlyTrue());
    steps = {{"Create Web Links", PressOk()}, {"Adobe Acrobat", PressCancel()}};
    EXPECT_FALSE(Call(app, "MenuItemExecute", {"Weblink:CreateURLs"}).IsExactlyTrue());
    EXPECT_FALSE(Call(app, "MenuItemExecute", {"Save"}).IsExactlyTrue());  // nothing to save
    EXPECT_EQ(plat::FileText(HostOf(name)), before);

    for (int run = 0; run < 2; ++run) {
      steps = {{"Create Web Links", PressOk()}, {"Adobe Acrobat", PressOk()}};
      EXPECT_TRUE(Call(app, "MenuItemExecute", {"Weblink:CreateURLs"}).IsExactlyTrue());
      EXPECT_TRUE(steps.empty());
      ASSERT_TRUE(Call(doc, "Save", {int16_t(0), Path(name)}).IsExactlyTrue());
    }
    Call(view, "Close", {true});
    std::vector<fx::LinkEntry> links = fx::LinksOf(HostOf(name));
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].uri, "http://example.org/a");
    EXPECT_EQ(links[1].uri, "http://www.example.com/x?y=1");
    EXPECT_EQ(links[2].uri, "HTTPS://caf%C3%A9.example/p%C3%A4th");
    EXPECT_EQ(links[0].page, 0);
    EXPECT_EQ(links[2].page, 2);
    // Over the address, in the page's own space whatever the rotation: on its line, from its
    // first letter.
    EXPECT_NEAR(links[0].left, 72 + 26, 2);  // after "Visit "
    EXPECT_LT(links[0].bottom, 700);
    EXPECT_GT(links[0].top, 700);
    EXPECT_LT(links[0].top, 715);
    EXPECT_NEAR(links[1].left, 72 + 27, 2);  // after "(see "
    EXPECT_LT(links[1].bottom, 680);
    EXPECT_GT(links[1].top, 680);
    EXPECT_EQ(fx::PdfToText(HostOf(name)).exitCode, 0);
  }
}

// A crop box reaching beyond the media box: the page is shown within the media box, and a
// link still lies over its address.
TEST_F(DocumentCommands, WebLinkOnAPageCroppedBeyondItsMedia) {
  fx::WriteWithGhostscript(HostOf("wide.pdf"), R"ps(%!PS
<< /PageSize [612 792] >> setpagedevice
[ /CropBox [-100 -100 800 900] /PAGE pdfmark
/Helvetica findfont 12 scalefont setfont
72 700 moveto (Visit http://example.org/a now) show showpage
)ps");
  ObjectRef view;
  ObjectRef doc = Open("wide.pdf", view);
  steps = {{"Create Web Links", PressOk()}, {"Adobe Acrobat", PressOk()}};
  EXPECT_TRUE(Call(app, "MenuItemExecute", {"Weblink:CreateURLs"}).IsExactlyTrue());
  ASSERT_TRUE(Call(doc, "Save", {int16_t(0), Path("wide.pdf")}).IsExactlyTrue());
  Call(view, "Close", {true});
  std::vector<fx::LinkEntry> links = fx::LinksOf(HostOf("wide.pdf"));
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].uri, "http://example.org/a");
  EXPECT_NEAR(links[0].left, 72 + 27, 3);  // after "Visit "
  EXPECT_LT(links[0].bottom, 700);
  EXPECT_GT(links[0].top, 700);
  EXPECT_LT(links[0].top, 715);
  EXPECT_EQ(fx::PdfToText(HostOf("wide.pdf")).exitCode, 0);
}

// The open password: AES-256 once saved, as the settings ask and the confirmation repeats.
TEST_F(DocumentCommands, OpenPasswordAppliedOnSave) {
  struct Row {
    const char* name;
    std::vector<DialogStep> steps;
    bool applied;
  };
  const std::string password = "pass w\xC3\xB6rt";
  std::vector<Row> rows = {
      {"typed and confirmed",
       {{"Password Security - Settings", RequirePassword(password)},
        {"Adobe Acrobat - Confirm Open Document Password", Type(password)},
        {"Adobe Acrobat", PressOk()}},
       true},
      {"confirmation differs",
       {{"Password Security - Settings", RequirePassword(password)},
        {"Adobe Acrobat - Confirm Open Document Password", Type("other")}},
       false},
      {"empty password", {{"Password Security - Settings", RequirePassword("")}}, false},
      {"box not ticked", {{"Password Security - Settings", Type(password)}}, false},
      {"cancelled", {{"Password Security - Settings", PressCancel()}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fx::WriteLinesWithGhostscript(HostOf("secret.pdf"), Pages{{"Top secret"}, {"page two"}});
    const std::string before = plat::FileText(HostOf("secret.pdf"));
    ObjectRef view;
    ObjectRef doc = Open("secret.pdf", view);
    steps = row.steps;
    EXPECT_EQ(Call(app, "MenuItemExecute", {"SecureApplyPwdSecurity"}).IsExactlyTrue(),
              row.applied);
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(Call(app, "MenuItemExecute", {"Save"}).IsExactlyTrue(), row.applied);
    Call(view, "Close", {true});
    if (!row.applied) {
      EXPECT_EQ(plat::FileText(HostOf("secret.pdf")), before);
      continue;
    }
    EXPECT_EQ(fx::PdfToText(HostOf("secret.pdf")).exitCode, 1);
    fx::ProgramResult text = fx::PdfToText(HostOf("secret.pdf"), password);
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(text.output.find("Top secret"), std::string::npos);
    EXPECT_NE(text.output.find("page two"), std::string::npos);
    fx::ProgramResult encryption = fx::ShowEncryption(HostOf("secret.pdf"), password);
    EXPECT_NE(encryption.output.find("R = 6"), std::string::npos) << encryption.output;
    EXPECT_NE(encryption.output.find("file encryption method: AESv3"), std::string::npos);
    // No empty owner password opens it either.
    EXPECT_NE(fx::ShowEncryption(HostOf("secret.pdf")).output.find("Incorrect password"),
              std::string::npos);
  }
}

// A document whose permissions restrict changes keeps its security.
TEST_F(DocumentCommands, RestrictedDocumentKeepsItsSecurity) {
  fx::WriteLinesWithGhostscript(HostOf("plain.pdf"), Pages{{"restricted"}});
  ASSERT_EQ(fx::RunProgram({"qpdf", "--encrypt", "", "owner pw", "256", "--modify=none", "--",
                            HostOf("plain.pdf").string(), HostOf("restricted.pdf").string()})
                .exitCode,
            0);
  const std::string before = plat::FileText(HostOf("restricted.pdf"));
  ObjectRef view;
  ObjectRef doc = Open("restricted.pdf", view);
  steps = {{"Password Security - Settings", RequirePassword("pw")}};
  EXPECT_FALSE(Call(app, "MenuItemExecute", {"SecureApplyPwdSecurity"}).IsExactlyTrue());
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(Call(app, "MenuItemExecute", {"Save"}).IsExactlyTrue());
  EXPECT_EQ(plat::FileText(HostOf("restricted.pdf")), before);
}

// Saving over a file writes a new file aside and renames it; a read-only file stays.
TEST_F(DocumentCommands, SavingInPlace) {
  fx::WriteLinesWithGhostscript(HostOf("keep.pdf"), Pages{{"keep me"}, {"two"}});
  ObjectRef view;
  ObjectRef doc = Open("keep.pdf", view);
  ASSERT_TRUE(Find(view, "two"));
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"NewBookmark"}).IsExactlyTrue());

  fs::permissions(HostOf("keep.pdf"), fs::perms::owner_read | fs::perms::group_read);
  const std::string before = plat::FileText(HostOf("keep.pdf"));
  EXPECT_FALSE(Call(doc, "Save", {int16_t(0), Path("keep.pdf")}).IsExactlyTrue());
  EXPECT_FALSE(Call(app, "MenuItemExecute", {"Save"}).IsExactlyTrue());
  EXPECT_EQ(plat::FileText(HostOf("keep.pdf")), before);

  fs::permissions(HostOf("keep.pdf"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(Call(app, "MenuItemExecute", {"Save"}).IsExactlyTrue());
  EXPECT_EQ(fx::OutlinesOf(HostOf("keep.pdf")), (std::vector<fx::OutlineEntry>{{"Untitled", 1}}));
  // The permissions of the file stay, and nothing is left beside it.
  EXPECT_EQ(fs::status(HostOf("keep.pdf")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Host("docs")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"keep.pdf"}));
  // Saved: nothing more to save.
  EXPECT_FALSE(Call(app, "MenuItemExecute", {"Save"}).IsExactlyTrue());
}

}  // namespace
