// The office engine on real LibreOffice: leases, the watchdog, a killed office, several
// offices, loading failures, and the print-to-file route checked against LibreOffice's own
// PDF export with poppler and Ghostscript.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XFrames.hpp>

#include "automation/error.h"
#include "automation/testing/error_of.h"
#include "automation/text.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/plain_text.h"
#include "office/postscript.h"
#include "office_fixtures.h"
#include "pdf_fixtures.h"
#include "win/root.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::office;
using office_fixtures::Fonts;
using office_fixtures::ListedFont;
using office_fixtures::Output;

class OfficeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = root_.path() / "work";
    fs::create_directories(dir_);
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  plat::ScopedTestRoot root_;
  fs::path dir_;
};

// Our offices' pipes left in /tmp.
int OurPipes() {
  int n = 0;
  const std::string mark = "folivex-" + std::to_string(getpid()) + "-";
  for (const auto& e : fs::directory_iterator("/tmp"))
    if (e.path().filename().string().find(mark) != std::string::npos) ++n;
  return n;
}

TEST_F(OfficeEngine, PrintToFileKeepsTheTextAndThePages) {
  office_fixtures::MakeDocx(File("doc.docx"));
  auto lease = AcquireOffice();
  LoadResult loaded = LoadDocument(*lease, File("doc.docx"), {});
  ASSERT_TRUE(loaded.document.is()) << loaded.detail;
  ExportPdf(*lease, loaded.document, "writer_pdf_Export", File("reference.pdf"));
  PrintToPostScript(*lease, loaded.document, "writer_pdf_Export", File("doc.ps"));
  CloseDocument(*lease, loaded.document);

  ASSERT_TRUE(office_fixtures::Distil(File("doc.ps"), File("distilled.pdf")));
  EXPECT_EQ(office_fixtures::PdfPages(File("distilled.pdf")), 12);
  const std::string text = office_fixtures::PdfText(File("distilled.pdf"));
  EXPECT_EQ(text, office_fixtures::PdfText(File("reference.pdf")));
  EXPECT_NE(text.find("café Straße łódź"), std::string::npos);
  EXPECT_NE(text.find("Größe Łukasz émigré"), std::string::npos);
  EXPECT_NE(text.find("cell21 Zürich"), std::string::npos);
}

// The route depends on how this poppler writes PostScript: the report says what it found.
TEST_F(OfficeEngine, RouteFindsTheFontBlocksOfThisPoppler) {
  office_fixtures::MakeDocx(File("doc.docx"), {.pages = 2});
  auto lease = AcquireOffice();
  LoadResult loaded = LoadDocument(*lease, File("doc.docx"), {});
  ASSERT_TRUE(loaded.document.is());
  ExportPdf(*lease, loaded.document, "writer_pdf_Export", File("doc.pdf"));
  CloseDocument(*lease, loaded.document);
  PostScriptReport report = PdfToPostScript(File("doc.pdf"), File("doc.ps"));
  EXPECT_EQ(report.pages, 2);
  EXPECT_GE(report.fontsMapped, 2);  // two typefaces at least
  EXPECT_EQ(report.flattenedPages, 0);
  std::ifstream in(File("doc.ps"));
  std::string head(4, '\0');
  in.read(head.data(), 4);
  EXPECT_EQ(head, "%!PS");
}

// Web links of the PDF come through as pdfmarks (the PDF here is Ghostscript's, with one
// link on its second page).
TEST_F(OfficeEngine, RouteCarriesWebLinksThroughDistilling) {
  std::ofstream(File("link.ps")) << "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
                                    "72 700 moveto (first page) show showpage\n"
                                    "72 700 moveto (second page) show\n"
                                    "[ /Rect [70 690 300 720] /Border [0 0 0] /Action << /Subtype "
                                    "/URI /URI (https://example.com/a\\(b\\)) >> /Subtype /Link "
                                    "/ANN pdfmark\nshowpage\n";
  ASSERT_TRUE(office_fixtures::Distil(File("link.ps"), File("link.pdf")));
  PostScriptReport report = PdfToPostScript(File("link.pdf"), File("again.ps"));
  EXPECT_EQ(report.links, 1);
  ASSERT_TRUE(office_fixtures::Distil(File("again.ps"), File("again.pdf")));
  const std::string urls = Output("pdfinfo -url " + File("again.pdf"));
  EXPECT_NE(urls.find("   2  Annotation    https://example.com/a(b)"), std::string::npos) << urls;
}

// A document printed to a file by the route and distilled by our Distiller, beside the
// office's own export.
struct Printed {
  PostScriptReport report;
  std::string reference, distilled;  // the PDFs
};

Printed PrintAndDistil(const std::string& document, const std::string& stem,
                       const std::string& filter) {
  Printed p;
  p.reference = stem + "-reference.pdf";
  p.distilled = stem + "-distilled.pdf";
  auto lease = AcquireOffice();
  LoadResult loaded = LoadDocument(*lease, document, {});
  EXPECT_TRUE(loaded.document.is()) << loaded.detail;
  if (!loaded.document.is()) return p;
  ExportPdf(*lease, loaded.document, filter, p.reference);
  CloseDocument(*lease, loaded.document);
  p.report = PdfToPostScript(p.reference, stem + ".ps");
  EXPECT_TRUE(office_fixtures::DistilWithTheDistiller(stem + ".ps", p.distilled));
  return p;
}

// Prints of one job that link to the places each other shows, without an outline or a link
// inside themselves (nothing else makes a print read where its file begins): distilled in one
// Ghostscript job, each link leads to the other print's first page, counted from where each
// file begins.
TEST_F(OfficeEngine, LinksBetweenPrintsWithoutOutlinesLeadToTheirPages) {
  auto write = [&](const std::string& name, int pages, int linkPage, const std::string& to) {
    std::string ps = "%!PS\n/Helvetica findfont 20 scalefont setfont\n";
    for (int p = 1; p <= pages; ++p) {
      ps += "72 700 moveto (" + name + " page " + std::to_string(p) + ") show\n";
      if (p == linkPage)
        ps += "[ /Rect [70 690 300 720] /Border [0 0 0] /Action << /Subtype /URI /URI (" + to +
              ") >> /Subtype /Link /ANN pdfmark\n";
      ps += "showpage\n";
    }
    std::ofstream(File(name + "-source.ps")) << ps;
    ASSERT_TRUE(office_fixtures::Distil(File(name + "-source.ps"), File(name + ".pdf")));
  };
  write("first", 2, 2, "https://example.com/second");
  write("second", 1, 1, "https://example.com/first");
  auto places = [](const std::string& here) {
    PlaceLinks p;
    p.here = here;
    p.placeOf = [](const std::string& uri, const std::string&) -> std::optional<std::string> {
      if (!uri.starts_with("https://example.com/")) return std::nullopt;
      return uri.substr(20);
    };
    return p;
  };
  const PlaceLinks first = places("first"), second = places("second");
  EXPECT_EQ(PdfToPostScript(File("first.pdf"), File("first.ps"), 600, &first).links, 1);
  EXPECT_EQ(PdfToPostScript(File("second.pdf"), File("second.ps"), 600, &second).links, 1);
  const std::string job = File("job.pdf");
  const std::string log =
      Output("gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -o " + job + " " +
             File("first.ps") + " " + File("second.ps") + " </dev/null 2>&1");
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  EXPECT_EQ(office_fixtures::LinkTargets(job),
            (std::vector<std::string>{"page 2 -> page 3", "page 3 -> page 1"}));
}

// The time pdftops may take grows with the pages: the bound and the time given for each
// page, as the failure says, with a pdftops that never ends (on PATH in the real one's place).
TEST_F(OfficeEngine, ConversionBoundGrowsWithThePages) {
  const std::string bin = File("bin");
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/pdftops") << "#!/bin/sh\nexec sleep 60\n";
  std::filesystem::permissions(bin + "/pdftops", std::filesystem::perms(0755));
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  struct Case {
    int pages;
    const char* said;
  } cases[] = {{2, "pdftops ran longer than 0.4 s"}, {8, "pdftops ran longer than 1 s"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages");
    std::string ps = "%!PS\n";
    for (int p = 0; p < c.pages; ++p)
      ps += "showpage\n";
    std::ofstream(File("pages.ps")) << ps;
    ASSERT_TRUE(office_fixtures::Distil(File("pages.ps"), File("pages.pdf")));
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    const std::string said =
        plat::testing::ErrorFrom([&] {
          PdfToPostScript(File("pages.pdf"), File("pages-again.ps"), 0.2, nullptr, 0.1);
        }).description();
    setenv("PATH", path.c_str(), 1);
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(File("pages-again.ps")));
  }
}

// A print whose PostScript would be larger than the route prints ([office]
// max_postscript_mb) fails as it grows past it, saying so, and leaves no file; with room
// the same print is written.
TEST_F(OfficeEngine, PostScriptPastItsSizeBoundFails) {
  std::string ps = "%!PS\n/Helvetica findfont 10 scalefont setfont\n";
  for (int p = 1; p <= 40; ++p) {
    for (int line = 0; line < 60; ++line)
      ps += "40 " + std::to_string(760 - 12 * line) + " moveto (Page " + std::to_string(p) +
            " line " + std::to_string(line) + " of the long print) show\n";
    ps += "showpage\n";
  }
  std::ofstream(File("long-source.ps")) << ps;
  ASSERT_TRUE(office_fixtures::Distil(File("long-source.ps"), File("long.pdf")));
  plat::SetRootSetting("office", "max_postscript_mb", "0.1");
  const std::string said = plat::testing::ErrorFrom([&] {
                             PdfToPostScript(File("long.pdf"), File("long.ps"));
                           }).description();
  EXPECT_NE(said.find("larger than 0.1 MB"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(File("long.ps")));
  plat::SetRootSetting("office", "max_postscript_mb", "10");
  EXPECT_EQ(PdfToPostScript(File("long.pdf"), File("long.ps")).pages, 40);
  EXPECT_GT(fs::file_size(File("long.ps")), 0.1 * 1048576);
}

// Links to files of this machine in a print of a document in the root (as the office's
// export writes them: a slide's jump as "#action?jump=...", a link the document holds
// relative to its folder as a file address of the host): a slide's jump leads to that page,
// or is left out when there is none; a file in the root is named relative to the document's
// folder; a file elsewhere keeps its address; no path of the root is left in the PDF.
TEST_F(OfficeEngine, LinksToFilesOfThisMachineKeepNoPathOfTheRoot) {
  const std::string rootPath = fs::weakly_canonical(root_.path()).string();
  const std::string document = rootPath + "/drives/c/in/deck.pptx";
  const std::string self = "file://" + document;
  auto link = [](int y, const std::string& uri) {
    return "[ /Rect [70 " + std::to_string(y) + " 300 " + std::to_string(y + 20) +
           "] /Border [0 0 0] /Action << /Subtype /URI /URI (" + uri +
           ") >> /Subtype /Link /ANN pdfmark\n";
  };
  const std::string ps =
      "%!PS\n/Helvetica findfont 20 scalefont setfont\n72 700 moveto (first) show\n" +
      link(700, "#action?jump=nextslide") +
      link(600, "file://" + rootPath + "/drives/c/other/Book%20One.xlsx") +
      link(500, "file:///usr/share/doc/elsewhere.txt") + "showpage\n72 700 moveto (second) show\n" +
      link(700, self + "#action?jump=previousslide") + link(600, self + "#Slide%203") +
      link(500, "#action?jump=lastslide") + "showpage\n72 700 moveto (third) show\n" +
      link(700, "#action?jump=nextslide") + "showpage\n";
  std::ofstream(File("deck-source.ps")) << ps;
  ASSERT_TRUE(office_fixtures::Distil(File("deck-source.ps"), File("deck.pdf")));
  PlaceLinks places;
  places.document = document;
  PdfToPostScript(File("deck.pdf"), File("deck.ps"), 600, &places);
  ASSERT_TRUE(office_fixtures::Distil(File("deck.ps"), File("again.pdf")));
  EXPECT_EQ(office_fixtures::LinkTargets(File("again.pdf")),
            (std::vector<std::string>{"page 1 -> page 2", "page 1 -> ../other/Book%20One.xlsx",
                                      "page 1 -> file:///usr/share/doc/elsewhere.txt",
                                      "page 2 -> page 1", "page 2 -> page 3"}));
  Output("qpdf --qdf --object-streams=disable " + File("again.pdf") + " " + File("plain.pdf"));
  EXPECT_EQ(plat::FileText(File("plain.pdf")).find(rootPath), std::string::npos);
}

// Characters that no installed font has are drawn with a font's fallback glyph, one glyph for
// all of them; each keeps its own text through the PostScript, as in the office's own export,
// and each font is the export's, once.
TEST_F(OfficeEngine, CharactersNoFontCanDrawKeepTheirText) {
  office_fixtures::MakeTextDocument(
      File("nofont.fodt"),
      {{"DejaVu Sans", "Before \U0001E900\U0001E901\U0001E902 Adlam after"},
       {"DejaVu Sans", "Unassigned \u0870\u0871\u0870 here and \U00017000\U00017001 Tangut"},
       {"Liberation Serif", "Serif \U0001E903\U0001E904 and \U0001E900 again"},
       {"DejaVu Sans", "Plain words at the end"}});
  const Printed p = PrintAndDistil(File("nofont.fodt"), File("nofont"), "writer_pdf_Export");
  const std::string reference = office_fixtures::PdfText(p.reference);
  // The office's export has each character (the test means something only then).
  for (const char* c : {"\U0001E900", "\U0001E904", "\u0871", "\U00017001"})
    EXPECT_NE(reference.find(c), std::string::npos) << c;
  EXPECT_EQ(office_fixtures::PdfText(p.distilled), reference);
  for (const ListedFont& f : Fonts(p.distilled))
    EXPECT_EQ(f.unicode, "yes") << f.name;
  EXPECT_EQ(Fonts(p.distilled).size(), Fonts(p.reference).size());
  // The meanings go with the glyphs drawn: the PostScript is not much bigger than pdftops' own.
  const std::string plain = File("nofont-plain.ps");
  Output("pdftops -level3 -origpagesizes " + p.reference + " " + plain);
  ASSERT_TRUE(fs::exists(plain));
  EXPECT_LT(fs::file_size(File("nofont.ps")), fs::file_size(plain) * 3 / 2);
}

// Text in fonts installed as Type 1 (embedded as Type 1 by the office) reads as in the
// office's own export: ligatures the office made, the same ligature typed, Cyrillic and Greek
// (glyph names of several kinds). The distilled fonts keep a Unicode map also where all glyph
// names are standard ones; Ghostscript leaves it out of a Type 1 font with a ligature mapped to
// its letters (the Nimbus Roman line), whose text the glyph names then carry.
TEST_F(OfficeEngine, Type1FontsKeepTheirTextAndUnicodeMap) {
  office_fixtures::MakeTextDocument(
      File("type1.fodt"),
      {{"Nimbus Roman", "Nimbus Roman words: office affluent fjord caf\u00e9"},
       {"Nimbus Roman",
        "Typed \ufb01 and made fi, Cyrillic \u041f\u0440\u0438\u0432\u0435\u0442 "
        "Greek \u03a9\u03bc\u03ad\u03b3\u03b1"},
       {"URW Bookman", "Bookman line with \u0141\u00d3D\u0179 and na\u00efve"},
       {"Nimbus Sans", "Sans line with \u0416\u0443\u043a and \u03bb caf\u00e9"},
       {"DejaVu Sans", "DejaVu line"}});
  const Printed p = PrintAndDistil(File("type1.fodt"), File("type1"), "writer_pdf_Export");
  int type1 = 0;
  for (const ListedFont& f : Fonts(p.reference))
    if (f.type == "Type 1") ++type1;
  if (type1 == 0) GTEST_SKIP() << "no font of the document is installed as Type 1";
  EXPECT_EQ(type1, 3);
  EXPECT_EQ(office_fixtures::PdfText(p.distilled), office_fixtures::PdfText(p.reference));
  int mapped = 0;
  for (const ListedFont& f : Fonts(p.distilled)) {
    if (f.name.find("Bookman") == std::string::npos &&
        f.name.find("NimbusSans") == std::string::npos &&
        f.name.find("DejaVu") == std::string::npos)
      continue;
    EXPECT_EQ(f.unicode, "yes") << f.name << " (" << f.type << ")";
    ++mapped;
  }
  EXPECT_EQ(mapped, 3);
}

// The characters of a text without white space and the marks of direction pdftotext sets
// around right-to-left lines.
std::u32string Written(const std::string& utf8) {
  std::u32string out;
  for (char32_t c : plat::ToCodePoints(utf8))
    if (c > 0x20 && c != 0x0C && !(c >= 0x202A && c <= 0x202E)) out += c;
  return out;
}

// The characters of a text, sorted: where pdftotext reads a cluster's characters in the order
// their glyphs are drawn (as it reads the office's own export), the same characters.
std::u32string Sorted(std::u32string text) {
  std::sort(text.begin(), text.end());
  return text;
}

// Text files in scripts whose letters are shaped into clusters (vowel signs drawn before
// their consonant, conjuncts, marks stacked on their letter, several characters in one glyph)
// or written from the right, excerpts of the Universal Declaration of Human Rights: printed by
// the route and distilled by our Distiller, each reads as the office's own export of it (the
// text of each cluster its characters, words found), holds every character of its file and
// nothing more, draws as the export draws, and has each of its fonts once.
TEST_F(OfficeEngine, TextFilesInComplexScriptsReadAsWritten) {
  struct Case {
    const char* file;
    std::vector<const char*> words;  // words the export reads, some of them shaped clusters
  } cases[] = {
      {"hin.txt",  // दिसम्बर, सार्वभौम, किया, मानव अधिकारों
       {"\u0926\u093F\u0938\u092E\u094D\u092C\u0930",
        "\u0938\u093E\u0930\u094D\u0935\u092D\u094C\u092E", "\u0915\u093F\u092F\u093E",
        "\u092E\u093E\u0928\u0935 \u0905\u0927\u093F\u0915\u093E\u0930\u094B\u0902"}},
      {"ben.txt",  // মানবাধিকারের, সার্বজনীন, ঘোষণাপত্র (its vowel sign in two parts)
       {"\u09AE\u09BE\u09A8\u09AC\u09BE\u09A7\u09BF\u0995\u09BE\u09B0\u09C7\u09B0",
        "\u09B8\u09BE\u09B0\u09CD\u09AC\u099C\u09A8\u09C0\u09A8",
        "\u0998\u09C7\u09BE\u09B7\u09A3\u09BE\u09AA\u09A4\u09CD\u09B0"}},
      {"tam.txt",  // உரிமைகள், பிரகடனம்
       {"\u0B89\u0BB0\u0BBF\u0BAE\u0BC8\u0B95\u0BB3\u0BCD",
        "\u0BAA\u0BBF\u0BB0\u0B95\u0B9F\u0BA9\u0BAE\u0BCD"}},
      {"khm.txt", {"\u1794\u17D2\u179A\u1780\u17B6\u179F"}},  // ប្រកាស
      {"mya.txt",  // လူ့အခွင့်အရေး, ကြေညာစာတမ်း
       {"\u101C\u1030\u1037\u1021\u1001\u103D\u1004\u1037\u103A\u1021\u101B\u1031\u1038",
        "\u1000\u103C\u1031\u100A\u102C\u1005\u102C\u1010\u1019\u103A\u1038"}},
      {"tha.txt",  // ความยุติธรรม, สมาชิก
       {"\u0E04\u0E27\u0E32\u0E21\u0E22\u0E38\u0E15\u0E34\u0E18\u0E23\u0E23\u0E21",
        "\u0E2A\u0E21\u0E32\u0E0A\u0E34\u0E01"}},
      {"jpn.txt",  // 『世界人権宣言』, 第３回国連総会採択, 〈前文〉 (brackets no font has here)
       {"\u300E\u4E16\u754C\u4EBA\u6A29\u5BA3\u8A00\u300F",
        "\u7B2C\uFF13\u56DE\u56FD\u9023\u7DCF\u4F1A\u63A1\u629E", "\u3008\u524D\u6587\u3009"}},
      {"arb.txt", {"\u0627\u0644\u0639\u0627\u0644\u0645\u064A", "\u0644\u062D\u0642\u0648\u0642"}},
      {"heb.txt", {"\u05D6\u05DB\u05D5\u05D9\u05D5\u05EA", "\u05D4\u05D0\u05D3\u05DD"}},
      {"vie.txt",  // Tuyên ngôn toàn thế giớ(i), Liên Hợp Quô(c): marks partly apart
       {"Tuy\u00EAn ng\u00F4n toa\u0300n th\u00EA\u0301 gi\u01A1\u0301",
        "Li\u00EAn H\u01A1\u0323p Qu\u00F4"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string stem = File(fs::path(c.file).stem().string());
    fs::copy_file(fs::path(UDHR_TEXTS) / c.file, stem + ".txt");
    const Printed p = PrintAndDistil(stem + ".txt", stem, "writer_pdf_Export");
    const std::string text = office_fixtures::PdfText(p.distilled);
    // pdftotext's breaks between words move with the glyphs' positions, which pdfwrite rounds.
    EXPECT_EQ(Sorted(Written(text)), Sorted(Written(office_fixtures::PdfText(p.reference))));
    EXPECT_EQ(Sorted(Written(text)), Sorted(Written(plat::FileText(stem + ".txt"))));
    std::vector<char32_t> kept;  // the text without pdftotext's marks of direction
    for (char32_t ch : plat::ToCodePoints(text))
      if (!(ch >= 0x202A && ch <= 0x202E)) kept.push_back(ch);
    const std::string unmarked = plat::FromCodePoints(kept);
    for (const char* word : c.words)
      EXPECT_NE(unmarked.find(word), std::string::npos) << word;
    EXPECT_EQ(Fonts(p.distilled).size(), Fonts(p.reference).size());
    const plat::RenderedPage reference = plat::RenderPage(p.reference, 72),
                             ours = plat::RenderPage(p.distilled, 72);
    EXPECT_GT(reference.Ink(), 1000);
    EXPECT_GE(ours.Differing(reference), 0);
    EXPECT_LE(ours.Differing(reference), reference.Ink() / 100);
  }
}

// A text file's characters that no installed font has print as boxes (a font's fallback glyph,
// inked where the character stands) and keep their text, as those of the office's export:
// CJK brackets between ideographs (whose font's fallback glyph is empty), emoji with their
// modifiers and joiners, flags, a private character.
TEST_F(OfficeEngine, CharactersNoInstalledFontHasPrintAsBoxesAndKeepTheirText) {
  const std::vector<std::string> lines = {
      "\u3008\u524D\u6587\u3009",         // 〈前文〉 as the Japanese UDHR
      "\u524D \u3008 \u6587 \u3009 end",  // the same characters apart
      "\U0001F44D\U0001F3FD \U0001F1E9\U0001F1EA \U0001F468\u200D\U0001F469\u200D\U0001F467",
      "a \U0001F44D \U0001F3FD \U0001F1E9 b",  // each on its own
      "x \U0010FFFD y",                        // a private character
  };
  // Only characters no font has here mean anything.
  const std::vector<std::string> boxed = {"\u3008",     "\u3009",     "\U0001F44D",
                                          "\U0001F3FD", "\U0001F1E9", "\U0010FFFD"};
  {
    std::ofstream out(File("boxes.txt"), std::ios::binary);
    for (const std::string& line : lines)
      out << line << "\n";
  }
  const Printed p = PrintAndDistil(File("boxes.txt"), File("boxes"), "writer_pdf_Export");
  // The text of every line, white space aside (pdftotext breaks a line at a joiner's glyph).
  const std::u32string text = Written(office_fixtures::PdfText(p.distilled));
  for (const std::string& line : lines)
    EXPECT_NE(text.find(Written(line)), std::u32string::npos) << line;
  EXPECT_EQ(office_fixtures::PdfText(p.distilled), office_fixtures::PdfText(p.reference));
  // Each character that stands alone as a word is inked inside its box.
  const int dpi = 144;
  const plat::RenderedPage page = plat::RenderPage(p.distilled, dpi);
  ASSERT_GT(page.width, 0);
  int checked = 0;
  for (const office_fixtures::WordBox& w : office_fixtures::WordBoxes(p.distilled)) {
    if (std::find(boxed.begin(), boxed.end(), w.text) == boxed.end()) continue;
    if (plat::office::InstalledFontHas(plat::ToCodePoints(w.text).front())) continue;
    SCOPED_TRACE(w.text);
    ++checked;
    EXPECT_GT(w.xMax - w.xMin, 2.0);
    EXPECT_GT(page.InkBetween(w.yMin, w.yMax, w.xMin, w.xMax), 20);
  }
  EXPECT_GE(checked, 4);
  EXPECT_EQ(page.Differing(plat::RenderPage(p.reference, dpi)), 0);
}

// The words of the line of a page pdftotext finds `word` on, from the left.
std::vector<office_fixtures::WordBox> LineOf(const std::vector<office_fixtures::WordBox>& words,
                                             const std::string& word) {
  std::vector<office_fixtures::WordBox> line;
  for (const office_fixtures::WordBox& w : words)
    if (w.text == word) {
      for (const office_fixtures::WordBox& other : words)
        if (other.page == w.page && std::abs(other.yMin - w.yMin) < 1) line.push_back(other);
      break;
    }
  std::sort(line.begin(), line.end(), [](const auto& x, const auto& y) { return x.xMin < y.xMin; });
  return line;
}

// A right-to-left paragraph of a text file (its first letter Hebrew or Arabic) runs from the
// right, as a text program shows it: its first word at the right margin, the full stop at
// its end left of its words; a left-to-right paragraph stays at the left margin.
TEST_F(OfficeEngine, RightToLeftParagraphsOfATextFileRunFromTheRight) {
  {
    std::ofstream out(File("directions.txt"), std::ios::binary);
    out << "Left to right first.\n"
        << "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD abc 123 \u05E1\u05D5\u05E3.\n"
        << "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 2024.\n"
        << "(1) \u05D4\u05DB\u05E8\u05D6\u05D4 after a number.\n";
  }
  const Printed p = PrintAndDistil(File("directions.txt"), File("directions"), "writer_pdf_Export");
  const std::vector<office_fixtures::WordBox> words = office_fixtures::WordBoxes(p.distilled);
  // pdftotext gives the words of a right-to-left line as drawn, from the left.
  const auto english = LineOf(words, "Left"), hebrew = LineOf(words, "abc"),
             arabic = LineOf(words, "2024"), numbered = LineOf(words, "number");
  ASSERT_EQ(english.size(), 4u);
  ASSERT_EQ(hebrew.size(), 5u);
  ASSERT_GE(arabic.size(), 3u);
  ASSERT_GE(numbered.size(), 5u);
  const double left = english.front().xMin;
  const double right = 595.3 - left;  // the margins are alike on both sides
  EXPECT_LT(english.back().xMax, 595.3 / 2);
  // Hebrew: "שלום" at the right margin, the full stop with "סוף" leftmost.
  EXPECT_EQ(hebrew.back().text, "\u05DD\u05D5\u05DC\u05E9");
  EXPECT_NEAR(hebrew.back().xMax, right, 3);
  EXPECT_EQ(hebrew.front().text, ".\u05E3\u05D5\u05E1");
  EXPECT_EQ(hebrew[1].text, "abc");
  // Arabic likewise, its number and full stop left of its words.
  EXPECT_EQ(arabic.back().text, "\u0627\u0628\u062D\u0631\u0645");
  EXPECT_NEAR(arabic.back().xMax, right, 3);
  EXPECT_EQ(arabic.front().text.substr(0, 1), ".");
  // The first letter decides: a paragraph that begins with a number and then Hebrew runs from
  // the right, its English words and full stop on the left.
  EXPECT_NEAR(numbered.back().xMax, right, 3);
  EXPECT_EQ(numbered.front().text.substr(0, 1), ".");
  EXPECT_EQ(Sorted(Written(office_fixtures::PdfText(p.distilled))),
            Sorted(Written(plat::FileText(File("directions.txt")))));
}

// Letters with their marks written as one character and as a letter and marks (NFC and NFD)
// draw alike on the route: the marks on their letters, each line's ink in the same columns.
TEST_F(OfficeEngine, ComposedAndDecomposedLettersDrawAlike) {
  {
    std::ofstream out(File("marks.txt"), std::ios::binary);
    out << "caf\u00E9 to\u00E0n th\u1EBF Vi\u1EC7t \u00F1\n"
        << "cafe\u0301 toa\u0300n the\u0302\u0301 Vie\u0323\u0302t n\u0303\n";
  }
  const Printed p = PrintAndDistil(File("marks.txt"), File("marks"), "writer_pdf_Export");
  const int dpi = 144;
  const plat::RenderedPage page = plat::RenderPage(p.distilled, dpi);
  ASSERT_GT(page.width, 0);
  const std::vector<office_fixtures::WordBox> words = office_fixtures::WordBoxes(p.distilled);
  ASSERT_EQ(words.size(), 10u);
  // The darkness of each column of a line (from its top to the next line's).
  const double pitch = words[5].yMin - words[0].yMin;
  ASSERT_GT(pitch, 5);
  auto columns = [&](double top) {
    std::vector<int> dark(size_t(page.width), 0);
    for (int y = int(top * dpi / 72); y < int((top + pitch) * dpi / 72); ++y)
      for (int x = 0; x < page.width; ++x)
        dark[size_t(x)] += 255 - page.pixels[size_t(y) * size_t(page.width) + size_t(x)];
    return dark;
  };
  const std::vector<int> composed = columns(words[0].yMin), decomposed = columns(words[5].yMin);
  long total = 0, apart = 0;
  for (size_t x = 0; x < composed.size(); ++x) {
    total += composed[x];
    apart += std::abs(composed[x] - decomposed[x]);
  }
  EXPECT_GT(total, 10000);
  EXPECT_LT(apart, total / 10);
  // Each line reads as written.
  const std::string text = office_fixtures::PdfText(p.distilled);
  EXPECT_NE(text.find("caf\u00E9 to\u00E0n th\u1EBF Vi\u1EC7t \u00F1"), std::string::npos) << text;
  EXPECT_NE(text.find("cafe\u0301 toa\u0300n the\u0302\u0301 Vie\u0323\u0302t n\u0303"),
            std::string::npos)
      << text;
}

// The words of a text, sorted (pdftotext may read a page's columns in another order).
std::vector<std::string> SortedWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;)
    words.push_back(w);
  std::sort(words.begin(), words.end());
  return words;
}

// PDFs of other programs with embedded Type 1 fonts (pdfTeX's, as Linux distributions ship
// them): the route's PostScript distils (the fonts' second glyph names are added only for
// glyphs the font has: these encodings name glyphs their subsets lack), the words are the
// source's, and fonts without a ligature keep their Unicode map.
TEST_F(OfficeEngine, RouteKeepsTheTextOfType1FontsOfOtherPrograms) {
  const char* pdfs[] = {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                        "/usr/share/doc/libtasn1-doc/libtasn1.pdf"};
  int tried = 0;
  for (const char* pdf : pdfs) {
    SCOPED_TRACE(pdf);
    if (!fs::exists(pdf)) continue;
    ++tried;
    const std::string ps = File(fs::path(pdf).stem().string() + ".ps");
    const std::string distilled = File(fs::path(pdf).stem().string() + ".pdf");
    PdfToPostScript(pdf, ps);
    ASSERT_TRUE(office_fixtures::Distil(ps, distilled));
    EXPECT_EQ(office_fixtures::PdfPages(distilled), office_fixtures::PdfPages(pdf));
    EXPECT_EQ(SortedWords(office_fixtures::PdfText(distilled)),
              SortedWords(office_fixtures::PdfText(pdf)));
    int mapped = 0;
    for (const ListedFont& f : Fonts(distilled))
      if (f.unicode == "yes") ++mapped;
    EXPECT_GE(mapped, 1);
  }
  if (tried == 0) GTEST_SKIP() << "none of these PDFs is installed";
}

// Images `pdfimages -list` finds that cover at least 90 % of their page's width and height.
int PageSizedImages(const std::string& pdf) {
  const std::string info = Output("pdfinfo " + pdf);
  double width = 0, height = 0;
  const size_t at = info.find("Page size:");
  if (at == std::string::npos ||
      std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &width, &height) != 2)
    return -1;
  int n = 0;
  for (const plat::ListedImage& image : plat::ListedImages(pdf)) {
    if (image.type != "image" || image.xppi <= 0 || image.yppi <= 0) continue;
    if (image.width * 72 / image.xppi >= 0.9 * width &&
        image.height * 72 / image.yppi >= 0.9 * height)
      ++n;
  }
  return n;
}

// Page `page` rendered by pdftoppm in grey at 20 dpi.
std::vector<unsigned char> Gray(const std::string& pdf, int page, const std::string& out) {
  const std::string p = std::to_string(page);
  Output("pdftoppm -r 20 -gray -singlefile -f " + p + " -l " + p + " " + pdf + " " + out);
  std::ifstream in(out + ".pgm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  if (magic != "P5" || !in) pixels.clear();
  return pixels;
}

// Ghostscript's pdfwrite on a PostScript file as an interpreter without Ghostscript's PDF
// reader from PostScript would draw it (runpdf masked); true when it worked.
bool DistilWithoutPdfReader(const std::string& ps, const std::string& pdf) {
  return std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" + pdf +
                      "' -c 'userdict /runpdf null put' -f '" + ps + "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// Mean grey difference per pixel of page `page` of two PDFs at 20 dpi, and the share of
// pixels that differ by more than a quarter; both -1 when the pages differ in size.
std::pair<double, double> PageDifference(const std::string& a, const std::string& b, int page,
                                         const std::string& scratch) {
  const auto ours = Gray(a, page, scratch + "-a");
  const auto theirs = Gray(b, page, scratch + "-b");
  if (ours.size() != theirs.size() || ours.empty()) return {-1, -1};
  size_t far = 0;
  double sum = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(int(ours[i]) - int(theirs[i]));
    sum += d;
    if (d > 64) ++far;
  }
  return {sum / double(ours.size()), double(far) / double(ours.size())};
}

// How dark page `page` is at 20 dpi: the mean of 255 less each grey pixel.
double Ink(const std::string& pdf, int page, const std::string& scratch) {
  const auto pixels = Gray(pdf, page, scratch);
  double sum = 0;
  for (unsigned char p : pixels)
    sum += 255 - p;
  return pixels.empty() ? -1 : sum / double(pixels.size());
}

// pdfinfo's page size of the first page, in points.
std::pair<double, double> PageSize(const std::string& pdf) {
  double width = -1, height = -1;
  std::sscanf(office_fixtures::PdfPageSize(pdf).c_str(), "%lf x %lf", &width, &height);
  return {width, height};
}

// A deck and a text document with shadows, half-transparent fills and text, an alpha picture
// and words drawn with ligatures: through the print-to-file route and Ghostscript, the
// transparency stays (no picture of a page), the text stays text with every word, and the
// pages look as the office's own export does, at about its size. An interpreter without
// Ghostscript's PDF reader draws each such page as pdftops' picture over its own text.
TEST_F(OfficeEngine, TransparentPagesKeepTheirTextAndVectors) {
  struct Case {
    const char* name;
    const char* file;
    const char* filter;
    int pages, transparent;
    const char* words;  // on a page with transparency
  } cases[] = {
      {"deck", "deck.fodp", "impress_pdf_Export", 4, 3, "planning office"},
      {"text document", "text.fodt", "writer_pdf_Export", 2, 1, "office files fine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = fs::path(c.file).stem().string();
    const auto file = [&](const std::string& what) { return File(name + "-" + what); };
    office_fixtures::MakeTransparentDeck(File(c.file), 3);
    {
      auto lease = AcquireOffice();
      LoadResult loaded = LoadDocument(*lease, File(c.file), {});
      ASSERT_TRUE(loaded.document.is()) << loaded.detail;
      ExportPdf(*lease, loaded.document, c.filter, file("reference.pdf"));
      CloseDocument(*lease, loaded.document);
    }
    const PostScriptReport report = PdfToPostScript(file("reference.pdf"), file("ours.ps"));
    EXPECT_EQ(report.pages, c.pages);
    EXPECT_EQ(report.flattenedPages, c.transparent);
    // The file stands alone: moved elsewhere, it distils the same.
    fs::create_directories(File("moved"));
    fs::rename(file("ours.ps"), File("moved/ours.ps"));
    ASSERT_TRUE(office_fixtures::Distil(File("moved/ours.ps"), file("ours.pdf")));
    ASSERT_TRUE(DistilWithoutPdfReader(File("moved/ours.ps"), file("fallback.pdf")));

    const std::string reference = office_fixtures::PdfText(file("reference.pdf"));
    EXPECT_EQ(office_fixtures::PdfPages(file("ours.pdf")), c.pages);
    EXPECT_EQ(office_fixtures::PdfText(file("ours.pdf")), reference);
    EXPECT_NE(office_fixtures::PdfText(file("ours.pdf")).find(c.words), std::string::npos);
    // pdfwrite writes sizes to the hundredth of a point.
    EXPECT_NEAR(PageSize(file("ours.pdf")).first, PageSize(file("reference.pdf")).first, 0.01);
    EXPECT_NEAR(PageSize(file("ours.pdf")).second, PageSize(file("reference.pdf")).second, 0.01);
    EXPECT_EQ(PageSizedImages(file("ours.pdf")), 0);
    // Vector pages are about the size of the office's own.
    EXPECT_LT(fs::file_size(file("ours.pdf")), fs::file_size(file("reference.pdf")) * 8 / 5);

    EXPECT_EQ(office_fixtures::PdfPages(file("fallback.pdf")), c.pages);
    EXPECT_EQ(office_fixtures::PdfText(file("fallback.pdf")), reference);
    EXPECT_EQ(PageSizedImages(file("fallback.pdf")), c.transparent);

    for (int page = 1; page <= c.pages; ++page) {
      const auto [mean, far] =
          PageDifference(file("ours.pdf"), file("reference.pdf"), page, file("grey"));
      ASSERT_GE(mean, 0) << "page " << page;
      EXPECT_LT(mean, 2.0) << "page " << page;
      EXPECT_LT(far, 0.005) << "page " << page;
      // The fallback's picture is coarse (its text thinner), but it is the page.
      const double ink = Ink(file("reference.pdf"), page, file("grey"));
      EXPECT_NEAR(Ink(file("fallback.pdf"), page, file("grey")), ink, ink / 5) << "page " << page;
      EXPECT_LT(
          PageDifference(file("fallback.pdf"), file("reference.pdf"), page, file("grey")).first,
          ink)
          << "page " << page;
    }
  }
}

// A PDF of another program (Ghostscript's, turned by qpdf) with a half-transparent fill over
// linked words and a square annotation on a page turned a quarter: the page keeps its turn,
// its transparency (no image), its words, its one link and the annotation's square (drawn
// as printed), with Ghostscript's PDF reader and without it.
TEST_F(OfficeEngine, TransparentTurnedPageOfAnotherProgramKeepsItsLink) {
  std::ofstream(File("made.ps"))
      << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
         "/Helvetica findfont 24 scalefont setfont\n72 700 moveto (Half covered words) show\n"
         "[ /Rect [70 690 300 720] /Border [0 0 0] /Action << /Subtype /URI /URI "
         "(https://example.com/under) >> /Subtype /Link /ANN pdfmark\n"
         "[ /_objdef {ap} /type /stream /OBJ pdfmark\n"
         "[ {ap} << /Type /XObject /Subtype /Form /BBox [0 0 100 100] >> /PUT pdfmark\n"
         "[ {ap} (0 0 1 rg 0 0 100 100 re f) /PUT pdfmark\n"
         "[ /Rect [400 100 500 200] /Subtype /Square /F 4 /AP << /N {ap} >> /ANN pdfmark\n"
         "gsave 0.4 .setfillconstantalpha 0 0.6 0.2 setrgbcolor 60 650 300 100 rectfill grestore\n"
         "showpage\n72 700 moveto (Second page plain) show showpage\n";
  ASSERT_EQ(std::system(("gs -q -dSAFER -dALLOWPSTRANSPARENCY -dBATCH -dNOPAUSE -sDEVICE=pdfwrite "
                         "-o '" +
                         File("made.pdf") + "' '" + File("made.ps") + "'")
                            .c_str()),
            0);
  ASSERT_EQ(
      std::system(
          ("qpdf --rotate=+90:1 '" + File("made.pdf") + "' '" + File("turned.pdf") + "'").c_str()),
      0);
  const PostScriptReport report = PdfToPostScript(File("turned.pdf"), File("turned.ps"));
  EXPECT_EQ(report.flattenedPages, 1);
  EXPECT_EQ(report.links, 1);
  ASSERT_TRUE(office_fixtures::Distil(File("turned.ps"), File("ours.pdf")));
  ASSERT_TRUE(DistilWithoutPdfReader(File("turned.ps"), File("fallback.pdf")));
  EXPECT_TRUE(plat::ListedImages(File("ours.pdf")).empty());
  EXPECT_EQ(plat::ListedImages(File("fallback.pdf")).size(), 1u);  // the page's picture
  for (const char* pdf : {"ours.pdf", "fallback.pdf"}) {
    SCOPED_TRACE(pdf);
    EXPECT_EQ(office_fixtures::PdfText(File(pdf)), office_fixtures::PdfText(File("turned.pdf")));
    const std::string urls = Output("pdfinfo -url '" + File(pdf) + "'");
    EXPECT_EQ(urls, "Page  Type          URL\n   1  Annotation    https://example.com/under\n");
    for (int page = 1; page <= 2; ++page) {
      const auto [mean, far] = PageDifference(File(pdf), File("turned.pdf"), page, File("grey"));
      ASSERT_GE(mean, 0) << "page " << page;
      EXPECT_LT(mean, 2.0) << "page " << page;
      EXPECT_LT(far, 0.005) << "page " << page;
    }
  }
}

// Six pages of another program (Ghostscript's): half-transparent fills on all but the fourth,
// a link on the second. Consecutive such pages share one PDF in the PostScript, a linked
// page beginning a run of its own and a plain page ending one: three PDFs for five pages.
// Each page still comes out once, in its place, with its words, its look and the link on
// its own page, with Ghostscript's PDF reader and without it (each page's picture).
TEST_F(OfficeEngine, RunsOfTransparentPagesShareOnePdf) {
  std::ofstream made(File("runs.ps"));
  made << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
          "/Helvetica findfont 24 scalefont setfont\n";
  for (int page = 1; page <= 6; ++page) {
    made << "72 700 moveto (Words of page " << page << ") show\n";
    if (page == 2)
      made << "[ /Rect [70 690 300 720] /Border [0 0 0] /Action << /Subtype /URI /URI "
              "(https://example.com/second) >> /Subtype /Link /ANN pdfmark\n";
    if (page != 4)
      made << "gsave 0.4 .setfillconstantalpha 0." << page << " 0.6 0.2 setrgbcolor 60 "
           << 100 * page << " 300 100 rectfill grestore\n";
    made << "showpage\n";
  }
  made.close();
  ASSERT_EQ(std::system(("gs -q -dSAFER -dALLOWPSTRANSPARENCY -dBATCH -dNOPAUSE -sDEVICE=pdfwrite "
                         "-o '" +
                         File("runs.pdf") + "' '" + File("runs.ps") + "'")
                            .c_str()),
            0);
  const PostScriptReport report = PdfToPostScript(File("runs.pdf"), File("ours.ps"));
  EXPECT_EQ(report.pages, 6);
  EXPECT_EQ(report.flattenedPages, 5);
  EXPECT_EQ(report.links, 1);
  std::ifstream in(File("ours.ps"), std::ios::binary);
  const std::string ps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t embedded = 0;
  for (size_t at = ps.find("\nflvxPdfPage\n"); at != std::string::npos;
       at = ps.find("\nflvxPdfPage\n", at + 1))
    ++embedded;
  EXPECT_EQ(embedded, 3u);

  ASSERT_TRUE(office_fixtures::Distil(File("ours.ps"), File("ours.pdf")));
  ASSERT_TRUE(DistilWithoutPdfReader(File("ours.ps"), File("fallback.pdf")));
  EXPECT_TRUE(plat::ListedImages(File("ours.pdf")).empty());
  EXPECT_EQ(PageSizedImages(File("fallback.pdf")), 5);
  for (const char* pdf : {"ours.pdf", "fallback.pdf"}) {
    SCOPED_TRACE(pdf);
    EXPECT_EQ(office_fixtures::PdfPages(File(pdf)), 6);
    EXPECT_EQ(office_fixtures::PdfText(File(pdf)), office_fixtures::PdfText(File("runs.pdf")));
    EXPECT_EQ(Output("pdfinfo -url '" + File(pdf) + "'"),
              "Page  Type          URL\n   2  Annotation    https://example.com/second\n");
    for (int page = 1; page <= 6; ++page) {
      const auto [mean, far] = PageDifference(File(pdf), File("runs.pdf"), page, File("grey"));
      ASSERT_GE(mean, 0) << "page " << page;
      EXPECT_LT(mean, 2.0) << "page " << page;
      EXPECT_LT(far, 0.005) << "page " << page;
    }
  }
}

// A PDF as a deck's export draws a picture with a soft edge: two pages of words, each drawing
// one 3 x 4 picture with a soft mask `drawings` times in a row; `extra` goes into each page's
// dictionary (a transparency group, say).
std::string MaskedPicturesPdf(int drawings, const std::string& extra) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 2 >>",
  };
  for (const std::string& body : plat::acrobat::testing::SoftEdgedPictureBodies(4, 0x20))
    objects.push_back(body);
  for (int page = 0; page < 2; ++page)
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font "
        "<< /F1 9 0 R >> /XObject << /Im0 3 0 R >> >> /Contents " +
        std::to_string(7 + page) + " 0 R " + extra + ">>");
  for (int page = 0; page < 2; ++page) {
    std::string c =
        "BT /F1 24 Tf 72 700 Td (Soft edged row " + std::to_string(page + 1) + ") Tj ET\n";
    for (int i = 0; i < drawings; ++i)
      c += "q 4 0 0 6 " + std::to_string(40 + (i % 100) * 5) + " " +
           std::to_string(100 + (i / 100) * 10 + page * 200) + " cm /Im0 Do Q\n";
    objects.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "endstream");
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return plat::acrobat::testing::WrittenPdf(objects);
}

// A picture with a soft mask drawn hundreds of times on pages without transparency groups or
// ligatures: the route has Ghostscript draw them with its quick PDF reader and without its
// search for images it stored already (which compares each drawing with all before it); a
// few drawings, or a page with a transparency group, keep the reader and the search as they
// were. Each way the pages keep their words and their look, vector.
TEST_F(OfficeEngine, ManyDrawingsOfASoftEdgedPictureTakeTheQuickReader) {
  struct Case {
    const char* name;
    int drawings;
    const char* extra;
    const char* settings;
  } cases[] = {
      {"many", 600, "", "<< /NEWPDF true /DetectDuplicateImages false >>"},
      {"few", 20, "", "<< /NEWPDF true /DetectDuplicateImages true >>"},
      {"group", 600, "/Group << /S /Transparency /CS /DeviceRGB >> ",
       "<< /NEWPDF false /DetectDuplicateImages false >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = [&](const std::string& what) { return File(std::string(c.name) + what); };
    std::ofstream(file(".pdf"), std::ios::binary) << MaskedPicturesPdf(c.drawings, c.extra);
    const PostScriptReport report = PdfToPostScript(file(".pdf"), file(".ps"));
    EXPECT_EQ(report.flattenedPages, 2);
    std::ifstream in(file(".ps"), std::ios::binary);
    const std::string ps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(ps.find(std::string("\n") + c.settings + "\nflvxPdfPage\n"), std::string::npos);
    ASSERT_TRUE(office_fixtures::Distil(file(".ps"), file("-ours.pdf")));
    EXPECT_EQ(office_fixtures::PdfPages(file("-ours.pdf")), 2);
    EXPECT_EQ(office_fixtures::PdfText(file("-ours.pdf")), office_fixtures::PdfText(file(".pdf")));
    EXPECT_EQ(PageSizedImages(file("-ours.pdf")), 0);
    for (int page = 1; page <= 2; ++page) {
      const auto [mean, far] = PageDifference(file("-ours.pdf"), file(".pdf"), page, file("grey"));
      ASSERT_GE(mean, 0) << "page " << page;
      EXPECT_LT(mean, 2.0) << "page " << page;
      EXPECT_LT(far, 0.005) << "page " << page;
    }
  }
}

// The page's content draws no transparency, but its annotation's appearance does: pdftops
// still flattens the page, which then carries its own PDF, the annotation drawn into it.
TEST_F(OfficeEngine, SeeThroughAnnotationKeepsItsPageVector) {
  std::ofstream(File("note.ps"))
      << "%!PS\n<< /PageSize [612 792] >> setpagedevice\n"
         "/Helvetica findfont 24 scalefont setfont\n"
         "72 700 moveto (Words under a see-through note) show\n"
         "[ /_objdef {ap} /type /stream /OBJ pdfmark\n"
         "[ {ap} << /Type /XObject /Subtype /Form /BBox [0 0 300 60] /Resources << /ExtGState "
         "<< /G0 << /ca 0.4 >> >> >> >> /PUT pdfmark\n"
         "[ {ap} (/G0 gs 0 0 1 rg 0 0 300 60 re f) /PUT pdfmark\n"
         "[ /Rect [60 680 360 740] /Subtype /Square /F 4 /AP << /N {ap} >> /ANN pdfmark\n"
         "showpage\n";
  ASSERT_TRUE(office_fixtures::Distil(File("note.ps"), File("note.pdf")));
  const PostScriptReport report = PdfToPostScript(File("note.pdf"), File("again.ps"));
  EXPECT_EQ(report.flattenedPages, 1);
  ASSERT_TRUE(office_fixtures::Distil(File("again.ps"), File("again.pdf")));
  EXPECT_TRUE(plat::ListedImages(File("again.pdf")).empty());
  EXPECT_EQ(office_fixtures::PdfText(File("again.pdf")),
            office_fixtures::PdfText(File("note.pdf")));
  const auto [mean, far] = PageDifference(File("again.pdf"), File("note.pdf"), 1, File("grey"));
  ASSERT_GE(mean, 0);
  EXPECT_LT(mean, 2.0);
  EXPECT_LT(far, 0.005);
}

TEST_F(OfficeEngine, RouteFailsCleanlyOnAFileThatIsNoPdf) {
  std::ofstream(File("bad.pdf")) << "not a pdf";
  try {
    PdfToPostScript(File("bad.pdf"), File("bad.ps"));
    FAIL() << "no error";
  } catch (const plat::AutomationError& e) {
    EXPECT_NE(e.description().find("Printing to PostScript failed"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(File("bad.ps")));
}

TEST(OfficeMessage, LeavesOutSourceLocationsAndFileAddresses) {
  struct Case {
    const char* name;
    const char* message;
    const char* text;
  } cases[] = {
      {"type detection",
       "Unsupported URL <file:///tmp/folivex-root-x/drives/c/docs/a.fodt>: \"type detection "
       "failed\" at ./framework/source/loadenv/loadenv.cxx:189",
       "Unsupported URL: \"type detection failed\""},
      {"store error",
       "SfxBaseModel::impl_store <file:///tmp/office-1/tmp/print-5-1.pdf> failed: "
       "0x81a(Error Area:Io Class:Parameter Code:26) at "
       "/build/libreoffice/sfx2/source/doc/sfxbasemodel.cxx:3206 at "
       "/build/libreoffice/sfx2/source/doc/sfxbasemodel.cxx:1775",
       "SfxBaseModel::impl_store failed: 0x81a(Error Area:Io Class:Parameter Code:26)"},
      {"plain", "General Error.", "General Error."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OfficeMessage(c.message), c.text) << c.name;
}

TEST_F(OfficeEngine, LoadFailuresSayWhy) {
  office_fixtures::MakeDocx(File("plain.docx"), {.pages = 1});
  office_fixtures::SavePasswordOdt(File("plain.docx"), File("locked.odt"), "Secret1");
  std::ofstream(File("empty.docx")).close();
  std::ofstream(File("broken.docx")) << "PK\x03\x04 this is no zip archive at all";
  // An encrypted Word 97 document, as the office itself saves one.
  office_fixtures::SaveAs(File("plain.docx"), File("locked.doc"), "MS Word 97", "Secret1");
  // Bytes of no format under a document's name (the office would read them as plain text),
  // and the fallbacks people rely on: an RTF named .doc, an OpenDocument text named .docx.
  {
    std::mt19937 bytes(33);
    std::ofstream noise(File("noise.docx"), std::ios::binary);
    for (int i = 0; i < 6000; ++i)
      noise.put(static_cast<char>(bytes() & 0xFF));
  }
  fs::copy_file(File("noise.docx"), File("noise.doc"));
  office_fixtures::SaveAs(File("plain.docx"), File("rich.doc"), "Rich Text Format");
  office_fixtures::SaveAs(File("plain.docx"), File("open.docx"), "writer8");
  std::ofstream(File("notes.txt")) << "plain text is read as text\n";
  struct Case {
    const char* name;
    std::string file;
    std::string password;
    LoadFailure expected;
  } cases[] = {
      {"right password", File("locked.odt"), "Secret1", LoadFailure::kNone},
      {"no password", File("locked.odt"), "", LoadFailure::kNeedsPassword},
      {"wrong password", File("locked.odt"), "secret1", LoadFailure::kWrongPassword},
      {"missing file", File("nothere.docx"), "", LoadFailure::kNotFound},
      {"zero bytes", File("empty.docx"), "", LoadFailure::kUnreadable},
      {"damaged", File("broken.docx"), "", LoadFailure::kUnreadable},
      {"password on a plain file", File("plain.docx"), "x", LoadFailure::kNone},
      {"word 97 right password", File("locked.doc"), "Secret1", LoadFailure::kNone},
      {"word 97 no password", File("locked.doc"), "", LoadFailure::kNeedsPassword},
      {"word 97 wrong password", File("locked.doc"), "secret1", LoadFailure::kWrongPassword},
      {"random bytes named .docx", File("noise.docx"), "", LoadFailure::kUnreadable},
      {"random bytes named .doc", File("noise.doc"), "", LoadFailure::kUnreadable},
      {"rtf named .doc", File("rich.doc"), "", LoadFailure::kNone},
      {"opendocument named .docx", File("open.docx"), "", LoadFailure::kNone},
      {"a text file", File("notes.txt"), "", LoadFailure::kNone},
  };
  auto lease = AcquireOffice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadOptions options;
    options.password = c.password;
    LoadResult r = LoadDocument(*lease, c.file, options);
    EXPECT_EQ(static_cast<int>(r.failure), static_cast<int>(c.expected)) << r.detail;
    // The reason is in the user's terms: no source files of the office, no file addresses.
    for (const char* inner : {".cxx:", "file:", "/tmp/", "loadenv"})
      EXPECT_EQ(r.detail.find(inner), std::string::npos) << r.detail;
    EXPECT_EQ(r.document.is(), c.expected == LoadFailure::kNone);
    if (r.document.is()) CloseDocument(*lease, r.document);
  }
  EXPECT_FALSE(lease->Broken());
}

// A .docx that unpacks to 111 MB (or 444 MB) of paragraphs: the call bound, or the memory
// bound, ends the office; the call fails with the reason of the bound that ended it, and the
// next lease works. The memory bound ends it before the call bound (set far above it) would.
TEST_F(OfficeEngine, ZipBombEndsAtTheCallOrTheMemoryBound) {
  struct Case {
    const char* name;
    int paragraphs;
    int callTimeoutS;
    const char* memoryMb;
    const char* reason;
  } cases[] = {{"call bound", 3000000, 4, "0", "did not finish opening"},
               {"memory bound", 12000000, 120, "1200", "The office ended during opening"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    office_fixtures::DocxOptions bomb;
    bomb.bombParagraphs = c.paragraphs;
    office_fixtures::MakeDocx(File("bomb.docx"), bomb);
    ASSERT_LT(fs::file_size(File("bomb.docx")), 2000000u);
    plat::SetRootSetting("office", "call_timeout_s", std::to_string(c.callTimeoutS));
    plat::SetRootSetting("office", "memory_mb", std::string(c.memoryMb));
    ShutdownOffices();  // the limits apply to offices started from here on
    auto lease = AcquireOffice();
    const int64_t pid = lease->ProcessId();
    const auto start = std::chrono::steady_clock::now();
    try {
      LoadResult r = LoadDocument(*lease, File("bomb.docx"), {});
      if (r.document.is()) CloseDocument(*lease, r.document);
      ADD_FAILURE() << "the bomb loaded";
    } catch (const plat::AutomationError& e) {
      EXPECT_EQ(e.number(), kErrOfficeCallFailed) << e.description();
      EXPECT_NE(e.description().find(c.reason), std::string::npos) << e.description();
    }
    // The memory bound ended the office, so before the call bound would have.
    if (std::string(c.memoryMb) != "0") {
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(c.callTimeoutS));
    }
    EXPECT_TRUE(lease->Broken());
    lease.reset();
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "the office that loaded it still runs";
    auto next = AcquireOffice();
    EXPECT_GT(next->ProcessId(), 0);
    EXPECT_NE(next->ProcessId(), pid);
  }
}

TEST_F(OfficeEngine, OfficeStaysWarmBetweenLeases) {
  int64_t pid;
  {
    auto lease = AcquireOffice();
    pid = lease->ProcessId();
  }
  const int64_t started = OfficesStarted();
  auto lease = AcquireOffice();
  EXPECT_EQ(lease->ProcessId(), pid);
  EXPECT_EQ(OfficesStarted(), started);
}

TEST_F(OfficeEngine, KilledOfficeFailsTheCallAndTheNextLeaseGetsAFreshOne) {
  office_fixtures::MakeDocx(File("doc.docx"), {.pages = 1});
  int64_t killed;
  {
    auto lease = AcquireOffice();
    killed = lease->ProcessId();
    try {
      lease->Run("a call", [&] {
        kill(-static_cast<pid_t>(killed), SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        lease->Desktop()->getFrames();
      });
      FAIL() << "no error";
    } catch (const plat::AutomationError& e) {
      EXPECT_EQ(e.number(), kErrOfficeCallFailed);
      EXPECT_NE(e.description().find("ended during a call"), std::string::npos);
    }
    EXPECT_TRUE(lease->Broken());
  }
  auto lease = AcquireOffice();
  EXPECT_NE(lease->ProcessId(), killed);
  LoadResult loaded = LoadDocument(*lease, File("doc.docx"), {});
  EXPECT_TRUE(loaded.document.is());
  CloseDocument(*lease, loaded.document);
}

TEST_F(OfficeEngine, WatchdogEndsACallPastItsBound) {
  auto lease = AcquireOffice();
  const int64_t pid = lease->ProcessId();
  try {
    lease->Run(
        "a slow call",
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(600));
          lease->Desktop()->getFrames();
        },
        std::chrono::milliseconds(150));
    FAIL() << "no error";
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), kErrOfficeCallFailed);
    EXPECT_NE(e.description().find("did not finish a slow call within"), std::string::npos);
  }
  EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1);  // ended and reaped
}

TEST_F(OfficeEngine, SeveralCallersGetOfficesOfTheirOwnUpToTheSetting) {
  plat::SetRootSetting("office", "max_offices", "2");
  plat::SetRootSetting("office", "wait_s", "0.5");
  auto first = AcquireOffice();
  auto second = std::async(std::launch::async, [] { return AcquireOffice(); }).get();
  EXPECT_NE(first->ProcessId(), second->ProcessId());
  try {
    AcquireOffice();
    FAIL() << "a third office";
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), kErrOfficeUnavailable);
  }
  // One handed back is the next caller's.
  const int64_t pid = second->ProcessId();
  second.reset();
  EXPECT_EQ(AcquireOffice()->ProcessId(), pid);
}

TEST_F(OfficeEngine, TwoOfficesOpenTheSameFileAtOnce) {
  office_fixtures::MakeDocx(File("doc.docx"), {.pages = 1});
  auto first = AcquireOffice();
  auto second = AcquireOffice();
  LoadResult a = LoadDocument(*first, File("doc.docx"), {});
  LoadResult b = LoadDocument(*second, File("doc.docx"), {});
  EXPECT_TRUE(a.document.is());
  EXPECT_TRUE(b.document.is()) << b.detail;
  CloseDocument(*first, a.document);
  CloseDocument(*second, b.document);
  EXPECT_FALSE(fs::exists(File(".~lock.doc.docx#")));
}

TEST_F(OfficeEngine, ShutdownEndsEveryProcessAndLeavesNoPipes) {
  std::vector<int64_t> pids;
  {
    auto a = AcquireOffice();
    auto b = AcquireOffice();
    pids = {a->ProcessId(), b->ProcessId()};
  }
  ShutdownOffices();
  EXPECT_EQ(RunningOffices(), 0);
  for (int64_t pid : pids)
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), -1);
  EXPECT_EQ(OurPipes(), 0);
  // The engine starts again after a shutdown.
  EXPECT_GT(AcquireOffice()->ProcessId(), 0);
}

}  // namespace
