// Text search, bookmarks, web links and the open password end to end: a root made by setup,
// the Acrobat stand-in, the real keyrelay answering its dialogs, PDFs that Ghostscript writes
// (and a real document when the system has it), checked with qpdf and pdftotext.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "corvane/identity.h"
#include "library_error.h"
#include "pdf_tools.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = plat::acrobat::testing;
using plat::Call;
using plat::ObjectRef;
using plat::Variant;
using plat::testing::ErrorFrom;
using Pages = std::vector<std::vector<std::string>>;

using testing::Client;

// A document of the system's own: pdfTeX-made, 17 pages, bookmarks, addresses as text.
const fs::path kRealDocument = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

class SearchAndSecureOnAcrobat : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::unique_ptr<Vornelle> v;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER})) << error;
    // A dialog that keyrelay misses fails the test soon instead of after minutes.
    plat::SetRootSetting("windows", "dialog_timeout_ms", "20000");
    plat::SetRootSetting("keyrelay", "timeout_ms", "20000");
    v = std::make_unique<Vornelle>();
    fs::create_directories(HostOf(""));
  }
  void TearDown() override { Call(plat::CreateObject("AcroExch.App"), "Exit"); }

  static std::string Path(const std::string& name) { return "C:\\docs\\" + name; }
  static fs::path HostOf(const std::string& name) { return plat::ResolvePath(Path(name)); }

  // The active view of the Acrobat that a call left running; null when none is open.
  static ObjectRef ActiveView() {
    return Call(plat::CreateObject("AcroExch.App"), "GetActiveDoc").ToObject();
  }
  static std::string Text(const fs::path& file, const std::string& password = {}) {
    fx::ProgramResult r = fx::PdfToText(file, password);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
  // The pages of pdftotext's text (form feeds between them).
  static std::vector<std::string> TextPages(const fs::path& file) {
    std::vector<std::string> pages(1);
    for (char c : Text(file)) {
      if (c == '\f')
        pages.emplace_back();
      else
        pages.back() += c;
    }
    return pages;
  }
};

// The case the issue names: titles on pages 2 and 5 and one absent give two entries there.
TEST_F(SearchAndSecureOnAcrobat, BookmarksAtTheTitlesFound) {
  const std::string appendix =
      "Appendix (B) \"\xC3\x9C"
      "bersicht\"";
  fx::WriteLinesWithGhostscript(HostOf("manual.pdf"), Pages{{"Contents", "Some words"},
                                                            {"Installation", "Copy the files."},
                                                            {"more"},
                                                            {"and more"},
                                                            {appendix, "The end."},
                                                            {"Index"}});
  const std::string text = Text(HostOf("manual.pdf"));
  // No dialog here: the pauses before the bookmarks pass on a virtual clock.
  plat::VirtualClock clock;
  plat::ScopedClock useClock(clock);
  Variant titles(plat::MakeArray({"Installation", "Not in it", appendix}));
  Client(*v).CreateBookmarksInPDF(Path("manual.pdf"), titles);
  EXPECT_EQ(fx::OutlinesOf(HostOf("manual.pdf")),
            (std::vector<fx::OutlineEntry>{{"Installation", 1}, {appendix, 4}}));
  EXPECT_EQ(Text(HostOf("manual.pdf")), text);
  EXPECT_FALSE(ActiveView());  // Acrobat was asked to exit
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1000, 1000}));

  // One title found: one more entry, appended to the file as it was (the earlier bytes stay
  // and qpdf reads it without complaint); one not found, or a thousand characters: the file
  // stays.
  const std::string first = plat::FileText(HostOf("manual.pdf"));
  Client(*v).CreateBookmarkInPDF(Path("manual.pdf"), std::string("the files"));
  EXPECT_EQ(fx::OutlinesOf(HostOf("manual.pdf")).back(), (fx::OutlineEntry{"the files", 1}));
  EXPECT_TRUE(plat::FileText(HostOf("manual.pdf")).starts_with(first));
  fx::ProgramResult check = fx::CheckWithQpdf(HostOf("manual.pdf"));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
  EXPECT_EQ(Text(HostOf("manual.pdf")), text);
  const std::string before = plat::FileText(HostOf("manual.pdf"));
  Client(*v).CreateBookmarkInPDF(Path("manual.pdf"), std::string("absent"));
  Client(*v).CreateBookmarkInPDF(Path("manual.pdf"), std::string(1000, 'x'));
  EXPECT_EQ(plat::FileText(HostOf("manual.pdf")), before);
}

// A real document with its own outline: the new entry goes last, at the first page that
// shows the title.
TEST_F(SearchAndSecureOnAcrobat, BookmarkInARealDocument) {
  if (!fs::exists(kRealDocument)) GTEST_SKIP() << kRealDocument << " is not installed";
  fs::copy_file(kRealDocument, HostOf("spec.pdf"));
  const std::vector<fx::OutlineEntry> before = fx::OutlinesOf(HostOf("spec.pdf"));
  const std::vector<std::string> pages = TextPages(HostOf("spec.pdf"));
  const std::string title = "Recommended checking order";
  int expected = -1;
  for (size_t i = 0; i < pages.size() && expected < 0; ++i)
    if (pages[i].find(title) != std::string::npos) expected = int(i);
  ASSERT_GE(expected, 0);
  plat::VirtualClock clock;
  plat::ScopedClock useClock(clock);
  const std::string bytes = plat::FileText(HostOf("spec.pdf"));
  Client(*v).CreateBookmarkInPDF(Path("spec.pdf"), title, true, true, true);
  std::vector<fx::OutlineEntry> after = fx::OutlinesOf(HostOf("spec.pdf"));
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back(), (fx::OutlineEntry{title, expected}));
  EXPECT_EQ(TextPages(HostOf("spec.pdf")), pages);
  EXPECT_TRUE(plat::FileText(HostOf("spec.pdf")).starts_with(bytes));
  fx::ProgramResult check = fx::CheckWithQpdf(HostOf("spec.pdf"));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
}

// Words as a reader finds them in files of other programs: hyphenated at a line end on the
// second of three pages (pdf.js's tracemonkey.pdf, its pages 6 to 8), written with the
// ligature U+FB00 (pdfcpu's Acroforms2.pdf), Arabic in the order it is read (pypdf's
// multilang.pdf). The bookmark goes to the page of the hit.
TEST_F(SearchAndSecureOnAcrobat, BookmarksAtWordsAsReadersFindThem) {
  plat::VirtualClock clock;
  plat::ScopedClock useClock(clock);
  struct Case {
    const char* file;
    std::string title;
    int page;
  } cases[] = {
      {"tracemonkey-pages-6-8.pdf", "suspend", 1},
      {"Acroforms2.pdf", "fidelity", 1},
      {"Acroforms2.pdf", "different", 0},
      {"multilang.pdf", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (!fs::exists(HostOf(c.file))) fs::copy_file(fs::path(TEXT_FILES) / c.file, HostOf(c.file));
    const std::vector<fx::OutlineEntry> before = fx::OutlinesOf(HostOf(c.file));
    Client(*v).CreateBookmarkInPDF(Path(c.file), c.title, false, true, true);
    std::vector<fx::OutlineEntry> after = fx::OutlinesOf(HostOf(c.file));
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), (fx::OutlineEntry{c.title, c.page}));
    fx::ProgramResult check = fx::CheckWithQpdf(HostOf(c.file));
    EXPECT_EQ(check.exitCode, 0) << check.output;
  }
  // Found by FindTextInPDF too, on its page; as drawn, the Arabic is not found.
  Client(*v).FindTextInPDF(Path("tracemonkey-pages-6-8.pdf"), std::string("suspend"));
  ASSERT_TRUE(ActiveView());
  EXPECT_EQ(Call(Call(ActiveView(), "GetAVPageView"), "GetPageNum").ToLong(), 1);
  Call(plat::CreateObject("AcroExch.App"), "Exit");
  Client(*v).FindTextInPDF(Path("multilang.pdf"),
                           std::string("\u0645\u0644\u0627\u0639\u0644\u0627\u0628"));
  EXPECT_FALSE(ActiveView());
}

// Titles on pages turned by 90, 180 and 270 degrees (qpdf --rotate) are found as the pages
// read upright, across their line ends, and bookmarked at their pages; FindTextInPDF shows
// the page.
TEST_F(SearchAndSecureOnAcrobat, BookmarksAndSearchOnTurnedPages) {
  Pages pages;
  for (const char* heading : {"Zero heading", "Ninety heading", "Half heading", "Three heading"})
    pages.push_back({heading, "after heading comes the first line", "and the last line"});
  fx::WriteLinesWithGhostscript(HostOf("upright.pdf"), pages);
  ASSERT_EQ(fx::RunProgram({"qpdf", HostOf("upright.pdf").string(), HostOf("turned.pdf").string(),
                            "--rotate=+90:2", "--rotate=+180:3", "--rotate=+270:4"})
                .exitCode,
            0);
  const std::string text = Text(HostOf("turned.pdf"));
  plat::VirtualClock clock;
  plat::ScopedClock useClock(clock);
  Variant titles(plat::MakeArray(
      {"Ninety heading after", "Half heading after heading comes", "Three heading after heading"}));
  Client(*v).CreateBookmarksInPDF(Path("turned.pdf"), titles);
  EXPECT_EQ(fx::OutlinesOf(HostOf("turned.pdf")),
            (std::vector<fx::OutlineEntry>{{"Ninety heading after", 1},
                                           {"Half heading after heading comes", 2},
                                           {"Three heading after heading", 3}}));
  EXPECT_EQ(Text(HostOf("turned.pdf")), text);
  Client(*v).FindTextInPDF(Path("turned.pdf"), std::string("Three heading after heading"));
  ASSERT_TRUE(ActiveView());
  EXPECT_EQ(Call(Call(ActiveView(), "GetAVPageView"), "GetPageNum").ToLong(), 3);
}

TEST_F(SearchAndSecureOnAcrobat, FindTextLeavesAcrobatAtTheHitOrQuits) {
  fx::WriteLinesWithGhostscript(HostOf("find.pdf"),
                                Pages{{"first page"}, {"second page"}, {"the needle is", "here"}});
  Client(*v).FindTextInPDF(Path("find.pdf"), std::string("NEEDLE IS HERE"));
  ObjectRef view = ActiveView();
  ASSERT_TRUE(view);
  EXPECT_EQ(Call(Call(view, "GetAVPageView"), "GetPageNum").ToLong(), 2);
  EXPECT_NE(plat::FindWindow("", "Adobe Acrobat - [find.pdf]"), 0);
  Call(plat::CreateObject("AcroExch.App"), "Exit");

  // Not found (exact case asked): Acrobat quit, no viewer left.
  Client(*v).FindTextInPDF(Path("find.pdf"), std::string("NEEDLE"), true);
  EXPECT_FALSE(ActiveView());
  EXPECT_EQ(plat::FindWindow("", "Adobe Acrobat - [find.pdf]"), 0);

  // Pages without text find nothing.
  fx::WriteScannedWithGhostscript(HostOf("scan.pdf"), 2);
  Client(*v).FindTextInPDF(Path("scan.pdf"), std::string("needle"));
  EXPECT_FALSE(ActiveView());

  // An encrypted document, opened through the Open command that keyrelay answers.
  fx::WriteLinesWithGhostscript(HostOf("plain.pdf"), Pages{{"locked text"}});
  ASSERT_EQ(fx::RunProgram({"qpdf", "--encrypt", "pw 1", "pw 1", "256", "--",
                            HostOf("plain.pdf").string(), HostOf("locked.pdf").string()})
                .exitCode,
            0);
  Client(*v).FindTextInPDF(Path("locked.pdf"), std::string("locked"), false, true,
                           std::string("pw 1"));
  ASSERT_TRUE(ActiveView());
  EXPECT_EQ(Call(Call(ActiveView(), "GetAVPageView"), "GetPageNum").ToLong(), 0);
}

// Three addresses give three links with their URIs; a second run adds none.
TEST_F(SearchAndSecureOnAcrobat, WebLinksOnceEach) {
  fx::WriteLinesWithGhostscript(
      HostOf("links.pdf"),
      Pages{{"Our site: http://example.org/start.", "No address: example.net"},
            {"Mirror (www.example.com/mirror) and", "ftp://files.example.org/pub/x.tar.gz"},
            {"split over two lines: http://example.org/a/", "b/c.html"}});
  const std::string text = Text(HostOf("links.pdf"));
  for (int run = 0; run < 2; ++run) {
    Client(*v).CreateLinksInPDF(Path("links.pdf"));
    std::vector<std::string> uris;
    for (const fx::LinkEntry& link : fx::LinksOf(HostOf("links.pdf")))
      uris.push_back(std::to_string(link.page) + " " + link.uri);
    EXPECT_EQ(uris, (std::vector<std::string>{
                        "0 http://example.org/start", "1 http://www.example.com/mirror",
                        "1 ftp://files.example.org/pub/x.tar.gz", "2 http://example.org/a/"}))
        << "run " << run;
  }
  EXPECT_EQ(Text(HostOf("links.pdf")), text);
  EXPECT_FALSE(ActiveView());

  // An encrypted document opened with its password stays encrypted with it.
  ASSERT_EQ(fx::RunProgram({"qpdf", "--encrypt", "pw 1", "pw 1", "256", "--",
                            HostOf("links.pdf").string(), HostOf("locked.pdf").string()})
                .exitCode,
            0);
  Client(*v).CreateLinksInPDF(Path("locked.pdf"), std::string("pw 1"));
  EXPECT_NE(fx::PdfToText(HostOf("locked.pdf")).exitCode, 0);
  EXPECT_EQ(Text(HostOf("locked.pdf"), "pw 1"), text);
}

TEST_F(SearchAndSecureOnAcrobat, WebLinksInARealDocument) {
  if (!fs::exists(kRealDocument)) GTEST_SKIP() << kRealDocument << " is not installed";
  fs::copy_file(kRealDocument, HostOf("spec.pdf"));
  const std::string text = Text(HostOf("spec.pdf"));
  Client(*v).CreateLinksInPDF(Path("spec.pdf"));
  std::vector<fx::LinkEntry> links = fx::LinksOf(HostOf("spec.pdf"));
  ASSERT_GE(links.size(), 8u);
  for (const fx::LinkEntry& link : links) {
    EXPECT_TRUE(link.uri.rfind("http://", 0) == 0 || link.uri.rfind("ftp://", 0) == 0) << link.uri;
    EXPECT_LT(link.left, link.right);
    EXPECT_LT(link.bottom, link.top);
  }
  bool freedesktop = false;
  for (const fx::LinkEntry& link : links)
    freedesktop |= link.uri == "http://www.freedesktop.org/standards/shared-mime-info";
  EXPECT_TRUE(freedesktop);
  Client(*v).CreateLinksInPDF(Path("spec.pdf"));
  EXPECT_EQ(fx::LinksOf(HostOf("spec.pdf")).size(), links.size());
  EXPECT_EQ(Text(HostOf("spec.pdf")), text);
}

// The password opens the file and nothing else does; text and pages stay.
TEST_F(SearchAndSecureOnAcrobat, OpenPasswordOnlyOpensWithIt) {
  fx::WriteLinesWithGhostscript(HostOf("out.pdf"),
                                Pages{{"Project report"}, {"page two"}, {"page three"}});
  const std::string text = Text(HostOf("out.pdf"));
  const std::string password = "mein gr\xC3\xBCnes Passwort";
  Client(*v).SetOpenPassword(Path("out.pdf"), password);
  EXPECT_FALSE(ActiveView());
  fx::ProgramResult without = fx::PdfToText(HostOf("out.pdf"));
  EXPECT_NE(without.exitCode, 0);
  EXPECT_EQ(Text(HostOf("out.pdf"), password), text);
  fx::ProgramResult encryption = fx::ShowEncryption(HostOf("out.pdf"), password);
  EXPECT_NE(encryption.output.find("R = 6"), std::string::npos) << encryption.output;
  EXPECT_NE(encryption.output.find("file encryption method: AESv3"), std::string::npos);
  fx::ProgramResult pages = fx::RunProgram(
      {"qpdf", "--show-npages", "--password=" + password, HostOf("out.pdf").string()});
  EXPECT_EQ(pages.output, "3\n");

  // Already encrypted: it cannot be opened without its password; the file stays.
  const std::string locked = plat::FileText(HostOf("out.pdf"));
  auto e = ErrorFrom([&] { Client(*v).SetOpenPassword(Path("out.pdf"), std::string("new")); });
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_NE(e.description().find("could not be opened"), std::string::npos) << e.description();
  EXPECT_EQ(plat::FileText(HostOf("out.pdf")), locked);
  EXPECT_FALSE(ActiveView());
}

// Whether qpdf finds the file sound, opened with `password`.
bool QpdfChecks(const fs::path& pdf, const std::string& password = {}) {
  return fx::RunProgram({"qpdf", "--check", "--password=" + password, pdf.string()}).exitCode == 0;
}

// Passwords made of the characters that key notations and keyrelay's rows give a meaning,
// and longer than the 127 bytes AES-256 keeps: the file opens with what the caller typed, in
// qpdf, in poppler (its tools take at most 32 bytes) and in the library's own page count.
TEST_F(SearchAndSecureOnAcrobat, OpenPasswordsOfEveryCharacterOpenWithWhatWasTyped) {
  std::string longest;
  for (int i = 0; i < 70; ++i)
    longest += "\xC3\xA9";  // 140 bytes, the 127th in the middle of a character
  struct Case {
    const char* name;
    std::string password;
  };
  const Case cases[] = {
      {"ending in a caret and a digit", "secret^2"},
      {"ending in a caret and nine", "^9"},
      {"the notation's characters", "+^%~(){}[]"},
      {"a row's field ends and quotes", "a~0~1~\" b"},
      {"braces around a key name", "{ENTER}{TAB}~"},
      {"longer than 127 bytes", longest},
      {"exactly 128 ASCII bytes", std::string(127, 'k') + "^"},
  };
  fx::WriteLinesWithGhostscript(HostOf("plain.pdf"), Pages{{"Quarterly figures"}, {"page two"}});
  const std::string text = Text(HostOf("plain.pdf"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(HostOf("plain.pdf"), HostOf("out.pdf"), fs::copy_options::overwrite_existing);
    Client(*v).SetOpenPassword(Path("out.pdf"), c.password);
    EXPECT_FALSE(ActiveView());
    EXPECT_NE(fx::PdfToText(HostOf("out.pdf")).exitCode, 0);
    EXPECT_TRUE(QpdfChecks(HostOf("out.pdf"), c.password));
    // Up to 127 bytes every byte counts; beyond, the first 127 open it, as the standard says.
    const std::string shorter = c.password.substr(0, c.password.size() - 1);
    EXPECT_EQ(QpdfChecks(HostOf("out.pdf"), shorter), shorter.size() >= 127);
    EXPECT_EQ(fx::RunProgram(
                  {"qpdf", "--show-npages", "--password=" + c.password, HostOf("out.pdf").string()})
                  .output,
              "2\n");
    if (c.password.size() <= 32) {
      EXPECT_EQ(Text(HostOf("out.pdf"), c.password), text);
    }
    EXPECT_EQ(Client(*v).GetNumPagesPDF(Path("out.pdf"), c.password), 2);
    EXPECT_FALSE(ActiveView());
  }
}

// A call that cannot set the password raises naming the file and leaves it exactly as it was.
TEST_F(SearchAndSecureOnAcrobat, OpenPasswordNotAppliedRaisesAndKeepsTheFile) {
  fx::WriteLinesWithGhostscript(HostOf("ro.pdf"), Pages{{"read only"}});
  const std::string before = plat::FileText(HostOf("ro.pdf"));
  // Dialogs that nobody answers end soon.
  plat::SetRootSetting("keyrelay", "timeout_ms", "1500");
  // Opens without a password, but its owner password (which the call does not have) guards
  // its security: qpdf wrote it.
  fx::WriteLinesWithGhostscript(HostOf("plain.pdf"), Pages{{"guarded"}});
  ASSERT_EQ(fx::RunProgram({"qpdf", "--encrypt", "", "owner secret", "256", "--",
                            HostOf("plain.pdf").string(), HostOf("guarded.pdf").string()})
                .exitCode,
            0);
  struct Case {
    const char* name;
    std::string file;
    fs::perms perms;
    std::string password;
    std::string description;
  };
  const Case cases[] = {
      {"a read-only file", "ro.pdf", fs::perms::owner_read | fs::perms::group_read, "pw",
       "The open password cannot be set: " + Path("ro.pdf") + " is read-only."},
      {"an empty password, which Acrobat does not apply", "ro.pdf",
       fs::perms::owner_read | fs::perms::owner_write, "",
       "The open password could not be applied to " + Path("ro.pdf") + "."},
      {"security guarded by an owner password", "guarded.pdf",
       fs::perms::owner_read | fs::perms::owner_write, "pw",
       "The open password could not be applied to " + Path("guarded.pdf") + "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::permissions(HostOf(c.file), c.perms);
    const std::string earlier = plat::FileText(HostOf(c.file));
    auto e = ErrorFrom([&] { Client(*v).SetOpenPassword(Path(c.file), c.password); });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), c.description);
    EXPECT_EQ(plat::FileText(HostOf(c.file)), earlier);
    EXPECT_TRUE(QpdfChecks(HostOf(c.file)));
    EXPECT_FALSE(ActiveView());
  }
  EXPECT_EQ(plat::FileText(HostOf("ro.pdf")), before);
  plat::AutomationError e(0, "", "");
  // The links leave a read-only file alone too, and say that they could not save it.
  fs::permissions(HostOf("ro.pdf"), fs::perms::owner_read | fs::perms::group_read);
  e = ErrorFrom([&] { Client(*v).CreateLinksInPDF(Path("ro.pdf")); });
  EXPECT_EQ(e.description(), "Unable to save the PDF file " + Path("ro.pdf") + ".");
  EXPECT_EQ(plat::FileText(HostOf("ro.pdf")), before);

  // A file gone: the missing-file error.
  fs::remove(HostOf("ro.pdf"));
  e = ErrorFrom([&] { Client(*v).SetOpenPassword(Path("ro.pdf"), std::string("pw")); });
  EXPECT_EQ(e.description(), "File " + Path("ro.pdf") + " does not exist.");
}

// A client killed with SIGKILL at several moments of the call leaves the earlier file or the
// complete, encrypted new one, never half of one.
TEST_F(SearchAndSecureOnAcrobat, AClientKilledMidPasswordSaveLeavesTheOldOrTheNewFile) {
  plat::SetRootSetting("keyrelay", "timeout_ms", "5000");
  fx::WriteLinesWithGhostscript(HostOf("plain.pdf"), Pages{{"Quarterly figures"}, {"page two"}});
  const std::string password = "kill^3";
  // When the parent kills the client: a look at the folder or the window station decides.
  auto savingAside = [] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(HostOf(""), ec))
      if (entry.path().filename().string().rfind(".flvx-save-", 0) == 0) return true;
    return false;
  };
  auto dialogShown = [] { return plat::FindWindow("", "password security - settings") != 0; };
  struct Moment {
    const char* name;
    std::function<bool()> reached;
  };
  const Moment moments[] = {
      {"at once", [] { return true; }},
      {"while a dialog shows", dialogShown},
      {"while the new file is written aside", savingAside},
      {"after the call", [] { return false; }},
  };
  int encrypted = 0;
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    fs::copy_file(HostOf("plain.pdf"), HostOf("out.pdf"), fs::copy_options::overwrite_existing);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Vornelle client;
        Client(client).SetOpenPassword(Path("out.pdf"), password);
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    plat::KillWhen(child, m.reached, std::chrono::seconds(60));
    const fs::path out = HostOf("out.pdf");
    if (plat::FileText(out) == plat::FileText(HostOf("plain.pdf"))) {
      EXPECT_TRUE(QpdfChecks(out));
    } else {
      ++encrypted;
      EXPECT_NE(fx::PdfToText(out).exitCode, 0);
      EXPECT_TRUE(QpdfChecks(out, password));
    }
  }
  // The call left alone finished its work.
  EXPECT_GE(encrypted, 1);
}

}  // namespace
}  // namespace corvane
