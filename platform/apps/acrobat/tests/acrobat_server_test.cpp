// Acrobat's classes on real files, created by name through the class registry.
#include <gtest/gtest.h>

#include <Magick++.h>
#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "automation/text.h"
#include "pdf_fixtures.h"
#include "pdf_tools.h"
#include "win/clock.h"
#include "win/opening_ahead.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using plat::Call;
using plat::Get;
using plat::ObjectRef;
using plat::Put;
using plat::testing::ErrorOf;

constexpr int32_t kErrNotOpened = static_cast<int32_t>(0x80041002u);
constexpr int32_t kErrNoSuchPage = static_cast<int32_t>(0x80041003u);

class AcrobatServer : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  ObjectRef app;

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(ACROBAT_SERVER, false, &message), plat::kSOk) << message;
    app = plat::CreateObject("AcroExch.App");
  }
  void TearDown() override {
    if (app) Call(app, "Exit");
  }

  // A path in the root's drive C and its host form.
  std::string Path(const std::string& name) { return "C:\\" + name; }
  fs::path Host(const std::string& name) { return plat::ResolvePath(Path(name)); }

  ObjectRef OpenDoc(const std::string& name) {
    ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
    EXPECT_TRUE(Call(doc, "Open", {Path(name)}).IsExactlyTrue()) << name;
    return doc;
  }

  // The items of a page's text selection over a rectangle ten times the page.
  std::vector<std::string> Items(const ObjectRef& doc, int32_t page) {
    ObjectRef size = Call(Call(doc, "AcquirePage", {page}), "GetSize").ToObject();
    ObjectRef rect = plat::CreateObject("AcroExch.Rect");
    Put(rect, "Left", int32_t(0));
    Put(rect, "Right", 10 * Get(size, "x").ToLong());
    Put(rect, "bottom", int32_t(0));
    Put(rect, "Top", 10 * Get(size, "y").ToLong());
    ObjectRef select = Call(doc, "CreateTextSelect", {page, rect}).ToObject();
    std::vector<std::string> items;
    for (int32_t i = 0; i < Call(select, "GetNumText").ToLong(); ++i)
      items.push_back(Call(select, "GetText", {i}).ToString());
    return items;
  }
  // The page's text as the selection gives it, its items one after the other.
  std::string Text(const ObjectRef& doc, int32_t page) {
    std::string text;
    for (const std::string& item : Items(doc, page))
      text += item;
    return text;
  }
};

TEST_F(AcrobatServer, RegistersItsClassesAndVersion) {
  for (const char* name :
       {"AcroExch.App", "AcroExch.AVDoc", "AcroExch.PDDoc", "AcroExch.Rect", "AcroExch.PDBookmark"})
    EXPECT_EQ(plat::CreateObject(name)->ClassName(), name);
  EXPECT_EQ(plat::RegReadString(plat::kHkeyLocalMachine,
                                "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion", ""),
            "6.0");
  ASSERT_EQ(plat::RegisterServerLibrary(ACROBAT_SERVER, true), plat::kSOk);
  EXPECT_EQ(ErrorOf([] { plat::CreateObject("AcroExch.PDDoc"); }), 429);
  app.reset();
}

TEST_F(AcrobatServer, OpensOnlyReadableDocuments) {
  plat::acrobat::testing::WritePdf(Host("good.pdf"), {{{"one"}, {"two"}, {"three"}}});
  plat::acrobat::testing::WritePdf(Host("locked.pdf"), {{{"secret"}}, {}, "pw"});
  std::string whole;
  {
    std::ifstream in(Host("good.pdf"), std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(Host("truncated.pdf"), std::ios::binary) << whole.substr(0, 40);
  std::ofstream(Host("empty.pdf"), std::ios::binary);
  std::ofstream(Host("garbage.pdf"), std::ios::binary) << "%PDF-1.4\n1 0 obj << /Pages 9 0 R";

  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"good.pdf", true},       {"missing.pdf", false}, {"locked.pdf", false},
               {"truncated.pdf", false}, {"empty.pdf", false},   {"garbage.pdf", false}};
  for (const Case& c : cases) {
    ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
    EXPECT_EQ(Call(doc, "Open", {Path(c.name)}).IsExactlyTrue(), c.opens) << c.name;
    // The view says the same and gives no document to work on.
    ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
    EXPECT_EQ(Call(view, "Open", {Path(c.name), ""}).IsExactlyTrue(), c.opens) << c.name;
    EXPECT_EQ(Call(view, "IsValid").IsExactlyTrue(), c.opens) << c.name;
    if (!c.opens) {
      EXPECT_EQ(ErrorOf([&] { Call(view, "GetPDDoc"); }), kErrNotOpened);
    }
    Call(view, "Close", {true});
  }
  ObjectRef doc = OpenDoc("good.pdf");
  EXPECT_EQ(Call(doc, "GetNumPages").ToLong(), 3);
  EXPECT_EQ(ErrorOf([&] { Call(doc, "AcquirePage", {int32_t(3)}); }), kErrNoSuchPage);
}

TEST_F(AcrobatServer, TextSelectionGivesWordsWithLineEnds) {
  plat::acrobat::testing::WritePdf(Host("text.pdf"),
                                   {{{"Hello big world", "Second line"}, {}, {"(odd) words"}}});
  ObjectRef doc = OpenDoc("text.pdf");
  EXPECT_EQ(Items(doc, 0),
            (std::vector<std::string>{"Hello ", "big ", "world\r\n", "Second ", "line"}));
  EXPECT_TRUE(Items(doc, 1).empty());
  EXPECT_EQ(Items(doc, 2), (std::vector<std::string>{"(odd) ", "words"}));

  // Only the words inside the rectangle (user space, origin at the lower left).
  ObjectRef rect = plat::CreateObject("AcroExch.Rect");
  Put(rect, "Left", int32_t(0));
  Put(rect, "Right", int32_t(612));
  Put(rect, "bottom", int32_t(700));
  Put(rect, "Top", int32_t(750));
  ObjectRef select = Call(doc, "CreateTextSelect", {int32_t(0), rect}).ToObject();
  ASSERT_EQ(Call(select, "GetNumText").ToLong(), 2);
  EXPECT_EQ(Call(select, "GetText", {int32_t(0)}).ToString(), "Second ");
}

// Lines of Arabic that files of other programs draw from left to right read from the right, as
// pdftotext gives them (without its direction marks); the other scripts of the page keep their
// order, and a word drawn as one glyph keeps its text's order (where pdftotext reverses it).
TEST_F(AcrobatServer, TextSelectionReadsRightToLeftLinesInTheirOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> items;  // the items from the first line of Arabic on
  } cases[] = {
      {"multilang.pdf",
       {"\u0645\u0631\u062D\u0628\u0627 ", "\u0628\u0627\u0644\u0639\u0627\u0644\u0645\r\n",
        "Russian:\r\n"}},
      {"habibi-oneline-cmap.pdf",
       {"\u062D\u064E\u0628\u064A\u0628\u064A \r\n",
        "\u062D\u064E\u0628\u064A\u0628\u064A habibi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::copy_file(fs::path(TEXT_FILES) / c.file, Host(c.file));
    std::vector<std::string> items = Items(OpenDoc(c.file), 0);
    auto arabic = std::find_if(items.begin(), items.end(), [](const std::string& item) {
      return item.find("\xD8") != std::string::npos || item.find("\xD9") != std::string::npos;
    });
    ASSERT_NE(arabic, items.end());
    const auto from = static_cast<size_t>(arabic - items.begin());
    items.erase(items.begin(), items.begin() + std::ptrdiff_t(from));
    items.resize(std::min(items.size(), c.items.size()));
    EXPECT_EQ(items, c.items);
  }
  // Every line of Arabic as pdftotext reads it, its marks of direction (U+202A to U+202E)
  // left out, is a line of the selection's text; each mark stays on its own letter.
  for (const char* file : {"multilang.pdf", "ArabicCIDTrueType.pdf", "issue5677.pdf"}) {
    SCOPED_TRACE(file);
    if (!fs::exists(Host(file))) fs::copy_file(fs::path(TEXT_FILES) / file, Host(file));
    std::string ours;
    for (const std::string& item : Items(OpenDoc(file), 0))
      ours += item;
    std::istringstream theirs(plat::CommandOutput("pdftotext -q -l 1 '" +
                                                  (fs::path(TEXT_FILES) / file).string() + "' -"));
    int arabic = 0;
    for (std::string line; std::getline(theirs, line);) {
      for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
        for (size_t at; (at = line.find(mark)) != std::string::npos;)
          line.erase(at, std::string(mark).size());
      while (!line.empty() && line.back() == ' ')
        line.pop_back();
      while (!line.empty() && line.front() == ' ')
        line.erase(0, 1);
      if (line.find_first_of("\xD8\xD9\xEF") == std::string::npos) continue;
      ++arabic;
      // A whole line: a line end (or the page's end) follows it.
      const size_t at = ours.find(line);
      ASSERT_NE(at, std::string::npos) << line << "\n" << ours;
      const size_t end = at + line.size();
      EXPECT_TRUE(end == ours.size() || ours.compare(end, 2, "\r\n") == 0) << line;
    }
    EXPECT_GT(arabic, 0);
  }
}

// Words that stand apart on the page without a blank between them in the text (table
// columns, a running head and its page number) are separate words; a change of font inside
// a word and a subscript are not.
TEST_F(AcrobatServer, TextSelectionSeparatesWordsByTheirGaps) {
  plat::acrobat::testing::WriteWithGhostscript(Host("table.pdf"), R"ps(%!PS
/Helvetica findfont 10 scalefont setfont
72 720 moveto (Chapter 7: Reference) show 330 720 moveto (8) show
72 700 moveto (Body text of the page runs across the whole measure here.) show
72 688 moveto (4) show 100 688 moveto (CARD32) show 160 688 moveto (length) show
72 676 moveto (2) show 100 676 moveto (CARD16) show 160 676 moveto (width) show
72 664 moveto (Hello) show /Helvetica-Bold findfont 10 scalefont setfont (World) show
/Helvetica findfont 10 scalefont setfont ( N) show
0 -3 rmoveto /Helvetica findfont 7 scalefont setfont (1) show
showpage
)ps");
  ObjectRef doc = OpenDoc("table.pdf");
  std::string text;
  for (const std::string& item : Items(doc, 0))
    text += item;
  EXPECT_EQ(text,
            "Chapter 7: Reference 8\r\n"
            "Body text of the page runs across the whole measure here.\r\n"
            "4 CARD32 length\r\n"
            "2 CARD16 width\r\n"
            "HelloWorld N1");
}

// A page's size is its crop box within its media box, turned by its rotation, as pdfinfo
// tells it, whether or not its text was read; its words are read anew whichever page was
// read before, and only those on the page as shown are selected.
TEST_F(AcrobatServer, TurnedAndCroppedPagesReadInAnyOrder) {
  plat::acrobat::testing::WriteWithGhostscript(Host("boxes.pdf"), R"ps(%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 12 scalefont setfont
72 700 moveto (Plain page words) show showpage
[ /Rotate 90 /PAGE pdfmark
72 700 moveto (Turned page words) show showpage
[ /CropBox [-100 -100 800 900] /PAGE pdfmark
72 700 moveto (Wide crop words) show showpage
[ /CropBox [50 400 350 750] /PAGE pdfmark
72 700 moveto (Inner crop words) show 72 300 moveto (Cut off) show showpage
)ps");
  // pdfinfo's "Page N size: W x H pts" and "Page N rot: R".
  const std::string info =
      plat::CommandOutput("pdfinfo -f 1 -l 4 '" + Host("boxes.pdf").string() + "'");
  auto sizeOf = [&](int page) {
    double w = 0, h = 0;
    int rot = 0;
    const std::string key = "Page    " + std::to_string(page + 1);
    std::sscanf(info.c_str() + info.find(key + " size:"), "%*s %*d size: %lf x %lf", &w, &h);
    std::sscanf(info.c_str() + info.find(key + " rot:"), "%*s %*d rot: %d", &rot);
    if (rot % 180 == 90) std::swap(w, h);
    return std::pair<int32_t, int32_t>(int32_t(w), int32_t(h));
  };
  auto sizeIn = [](const ObjectRef& doc, int32_t page) {
    ObjectRef size = Call(Call(doc, "AcquirePage", {page}), "GetSize").ToObject();
    return std::pair<int32_t, int32_t>(Get(size, "x").ToLong(), Get(size, "y").ToLong());
  };
  ASSERT_EQ(sizeOf(1), (std::pair<int32_t, int32_t>(792, 612)));
  ASSERT_EQ(sizeOf(2), (std::pair<int32_t, int32_t>(612, 792)));
  ASSERT_EQ(sizeOf(3), (std::pair<int32_t, int32_t>(300, 350)));
  // The turned page's words as first read (their lines follow the page as shown).
  std::vector<std::vector<std::string>> words = {
      {"Plain ", "page ", "words"}, {}, {"Wide ", "crop ", "words"}, {"Inner ", "crop ", "words"}};
  for (int32_t page = 0; page < 4; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    ObjectRef doc = OpenDoc("boxes.pdf");
    EXPECT_EQ(sizeIn(doc, page), sizeOf(page));  // before its text is read
    if (page == 1) words[1] = Items(doc, page);
    EXPECT_EQ(Items(doc, page), words[size_t(page)]);
    EXPECT_EQ(sizeIn(doc, page), sizeOf(page));
    Call(doc, "Close");
  }
  ObjectRef doc = OpenDoc("boxes.pdf");
  for (int32_t page : {3, 0, 2, 2, 1, 0, 3}) {
    SCOPED_TRACE("in turn, page " + std::to_string(page + 1));
    EXPECT_EQ(Items(doc, page), words[size_t(page)]);
    EXPECT_EQ(sizeIn(doc, page), sizeOf(page));
  }
}

// A page reads as the upright page, whichever way it is turned: by its rotation (qpdf's
// --rotate, pdf.js's hello_world_rotated.pdf, a page of Arabic) or by the matrix its text is
// drawn with on an upright page. Its lines stay whole and in their order, as pdftotext reads
// the upright page (at 270 degrees pdftotext puts the heading last).
TEST_F(AcrobatServer, TurnedPagesReadAsTheUprightPage) {
  namespace fx = plat::acrobat::testing;
  const std::vector<std::string> lines = {"Big heading", "after heading comes the first line",
                                          "second line of the body text",
                                          "third line goes here too", "and the last line ends it"};
  fx::WriteLinesWithGhostscript(Host("upright.pdf"), {lines});
  std::string upright;
  for (const std::string& line : lines)
    upright += (upright.empty() ? "" : "\r\n") + line;
  std::string theirs = plat::CommandOutput("pdftotext -q '" + Host("upright.pdf").string() + "' -");
  EXPECT_EQ(plat::Replace(theirs.substr(0, theirs.find_last_not_of("\n\f") + 1), "\n", "\r\n"),
            upright);
  // The same lines drawn turned on an upright page, one page for each way.
  std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n";
  for (int angle : {90, 180, 270}) {
    ps += "/Helvetica findfont 12 scalefont setfont gsave 306 396 translate " +
          std::to_string(angle) + " rotate -200 150 translate\n";
    for (size_t i = 0; i < lines.size(); ++i)
      ps += "0 " + std::to_string(-20 * int(i)) + " moveto (" + lines[i] + ") show\n";
    ps += "grestore showpage\n";
  }
  fx::WriteWithGhostscript(Host("drawn.pdf"), ps);
  struct Case {
    std::string name;
    std::string file;
    int32_t page;
  };
  std::vector<Case> cases;
  for (int angle : {90, 180, 270}) {
    const std::string turned = "turned-" + std::to_string(angle) + ".pdf";
    fx::WriteLinesWithGhostscript(Host(turned), {lines}, angle);
    cases.push_back({"turned " + std::to_string(angle), turned, 0});
    cases.push_back({"drawn turned " + std::to_string(angle), "drawn.pdf", angle / 90 - 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(OpenDoc(c.file), c.page), upright);
  }
  // Every page of pdf.js's file, turned by /Rotate 90, as pdftotext reads it.
  fs::copy_file(fs::path(TEXT_FILES) / "hello_world_rotated.pdf", Host("hello.pdf"));
  ObjectRef hello = OpenDoc("hello.pdf");
  for (int32_t page = 0; page < 5; ++page)
    EXPECT_EQ(Text(hello, page), "Hello world") << "page " << page + 1;
  // A line of Arabic, and a word of one glyph, read alike on the page turned every way.
  fs::copy_file(fs::path(TEXT_FILES) / "habibi-oneline-cmap.pdf", Host("habibi.pdf"));
  const std::string arabic = Text(OpenDoc("habibi.pdf"), 0);
  ASSERT_NE(arabic.find("\u062D\u064E\u0628\u064A\u0628\u064A habibi"), std::string::npos);
  for (int angle : {90, 180, 270}) {
    SCOPED_TRACE(angle);
    const std::string turned = "habibi-" + std::to_string(angle) + ".pdf";
    ASSERT_EQ(fx::RunProgram({"qpdf", "--rotate=+" + std::to_string(angle),
                              Host("habibi.pdf").string(), Host(turned).string()})
                  .exitCode,
              0);
    EXPECT_EQ(Text(OpenDoc(turned), 0), arabic);
  }
}

// Text in a span of marked content with replacement text (/ActualText) reads as that text, in
// the place of the glyphs it covers, also when those glyphs are drawn in a state of their own
// (q, cm, Q inside the span, where the engine alone puts the text elsewhere); a span in a span
// reads as the outer one; a span over no glyph adds nothing.
TEST_F(AcrobatServer, ReplacementTextReadsInThePlaceOfItsGlyphs) {
  namespace fx = plat::acrobat::testing;
  struct Case {
    const char* name;
    std::string content;
    std::string text;
  } cases[] = {
      {"inline",
       "BT /F1 12 Tf 72 700 Td (Before ) Tj /Span << /ActualText (Replaced) >> BDC (Rplcd) Tj "
       "EMC ( after) Tj ET",
       "Before Replaced after"},
      {"in a state of its own",
       "BT /F1 12 Tf 72 700 Td (Before) Tj ET /Span << /ActualText (Replaced) >> BDC q 1 0 0 1 "
       "110 650 cm BT /F1 12 Tf 0 50 Td (Rplcd) Tj ET Q EMC BT /F1 12 Tf 145 700 Td (after) Tj "
       "ET",
       "Before Replaced after"},
      {"ending after the state",
       "q 1 0 0 1 72 700 cm BT /F1 12 Tf 0 0 Td (Before ) Tj /Span << /ActualText "
       "<FEFF005200E9006D0069007300650064> >> BDC (Rplcd) Tj ET Q EMC BT /F1 12 Tf 144 700 Td "
       "(after) Tj ET",
       "Before R\u00E9mised after"},
      {"nested",
       "BT /F1 12 Tf 72 700 Td (Before ) Tj /Span << /ActualText (Replaced) >> BDC (Rp) Tj "
       "/Span << /ActualText (Inner) >> BDC (lcd) Tj EMC EMC ( after) Tj ET",
       "Before Replaced after"},
      {"over no glyph",
       "BT /F1 12 Tf 72 700 Td (Before) Tj ET /Span << /ActualText (Nothing) >> BDC 108 697 3 "
       "10 re f EMC BT /F1 12 Tf 111 700 Td (after) Tj ET",
       "Before after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = c.content + " BT /F1 12 Tf 72 680 Td (Next line) Tj ET";
    std::ofstream(Host("span.pdf"), std::ios::binary | std::ios::trunc) << fx::WrittenPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 "
         "R >> >> /Contents 4 0 R >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
    ObjectRef doc = OpenDoc("span.pdf");
    EXPECT_EQ(Text(doc, 0), c.text + "\r\nNext line");
    Call(doc, "Close");
  }
  // pdf.js's file: blanks whose replacement text is a soft hyphen, inside a word.
  fs::copy_file(fs::path(TEXT_FILES) / "issue13226.pdf", Host("hyphens.pdf"));
  const std::string hyphens = "Mit\u00ADarbei\u00ADterinnen und Mitarbeiter ";
  EXPECT_EQ(Text(OpenDoc("hyphens.pdf"), 0).substr(0, hyphens.size()), hyphens);
}

// Text written vertically reads down its columns, from the rightmost: in a font written
// vertically (Identity-V) with each glyph placed on its own, and in upright glyphs of a
// horizontal font set one under the other, columns side by side with their glyphs level (as
// official gazettes are set), a row of columns above another.
TEST_F(AcrobatServer, VerticalTextReadsDownItsColumns) {
  namespace fx = plat::acrobat::testing;
  const std::vector<std::string> columns = {"道路を横断してはならない", "歩行者は注意する",
                                            "第三条"};
  struct Case {
    const char* name;
    bool vertical;   // the font written vertically
    double advance;  // from one glyph to the next, down the column
  } cases[] = {{"a vertical font", true, 13.5}, {"upright glyphs", false, 12.3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::UnicodeFont font;
    std::string content = "BT /F1 12 Tf\n";
    // Two rows of columns: the second row holds the same columns 200 pt lower.
    for (int row = 0; row < 2; ++row)
      for (size_t k = 0; k < columns.size(); ++k) {
        char32_t glyph = 0;
        for (size_t at = 0, next = 0, g = 0;
             next < columns[k].size() && plat::NextUtf8(columns[k], next, glyph); at = next, ++g)
          content += "1 0 0 1 " + std::to_string(400 - 16 * int(k)) + " " +
                     plat::NumberText(700 - 200 * row - c.advance * double(g)) + " Tm " +
                     font.Show(columns[k].substr(at, next - at)) + " Tj\n";
      }
    content += "ET";
    std::ofstream(Host("vertical.pdf"), std::ios::binary | std::ios::trunc)
        << fx::WrittenPdf(font.PageBodies(content, c.vertical));
    ObjectRef doc = OpenDoc("vertical.pdf");
    std::string once;
    for (const std::string& column : columns)
      once += column + "\r\n";
    EXPECT_EQ(Text(doc, 0), once + once.substr(0, once.size() - 2));
    Call(doc, "Close");
  }
}

// A line of right-to-left script reads in its logical order however it was laid out: from
// the right, or from the left as some programs lay out every paragraph (the final full stop
// then stands on the right); a mark drawn inside the glyph before it stays with that glyph.
TEST_F(AcrobatServer, RightToLeftLinesReadInLogicalOrderHoweverLaidOut) {
  namespace fx = plat::acrobat::testing;
  fx::UnicodeFont font;
  // Each line as it is shown, from the left.
  struct Line {
    const char* name;
    std::string shown;
    std::string read;
  } lines[] = {
      {"laid out from the left", "םלוע םולש abc 123 ףוס.", "שלום עולם abc 123 סוף."},
      {"laid out from the right", ".ףוס 123 abc םלוע םולש", "שלום עולם abc 123 סוף."},
      {"from the right, no full stop", "ףוס 123 abc םלוע םולש", "שלום עולם abc 123 סוף"},
      {"a question, from the left", "המל abc?", "למה abc?"},
  };
  std::string content = "BT /F1 12 Tf\n";
  int y = 700;
  for (const Line& line : lines) {
    content += "1 0 0 1 72 " + std::to_string(y) + " Tm " + font.Show(line.shown) + " Tj\n";
    y -= 20;
  }
  // A mark (fatha) drawn after its letter, inside it, where the next letter's box begins
  // (kerned): it belongs to the letter before it, which reads second.
  content += "1 0 0 1 72 " + std::to_string(y) + " Tm [" + font.Show("\u0628") + " 183 " +
             font.Show("\u064E") + " 83 " + font.Show("\u062A") + "] TJ\nET";
  std::ofstream(Host("hebrew.pdf"), std::ios::binary) << fx::WrittenPdf(font.PageBodies(content));
  std::vector<std::string> read;
  std::istringstream text(Text(OpenDoc("hebrew.pdf"), 0));
  for (std::string line; std::getline(text, line);)
    read.push_back(line.substr(0, line.find('\r')));
  ASSERT_EQ(read.size(), std::size(lines) + 1);
  for (size_t i = 0; i < std::size(lines); ++i)
    EXPECT_EQ(read[i], lines[i].read) << lines[i].name;
  EXPECT_EQ(read.back(), "\u062A\u0628\u064E") << "a mark inside the glyph before it";
}

TEST_F(AcrobatServer, InsertsPagesWithBookmarksAndSaves) {
  plat::acrobat::testing::WritePdf(Host("a.pdf"), {{{"a1"}, {"a2"}}, {"A1", "A2"}});
  plat::acrobat::testing::WritePdf(Host("b.pdf"), {{{"b1"}}, {"B1"}});
  ObjectRef target = plat::CreateObject("AcroExch.PDDoc");
  ASSERT_TRUE(Call(target, "Create").IsExactlyTrue());
  ObjectRef a = OpenDoc("a.pdf");
  ObjectRef b = OpenDoc("b.pdf");
  EXPECT_TRUE(Call(target, "InsertPages", {-1, b, 0, 1, true}).IsExactlyTrue());
  EXPECT_TRUE(Call(target, "InsertPages", {-1, a, 0, 2, true}).IsExactlyTrue());  // in front
  EXPECT_TRUE(Call(target, "InsertPages", {2, b, 0, 1, false}).IsExactlyTrue());  // at the end
  Call(a, "Close");
  Call(b, "Close");
  EXPECT_FALSE(Call(target, "InsertPages", {7, b, 0, 1, true}).IsExactlyTrue());
  EXPECT_TRUE(Call(target, "SetInfo", {"Title", " My title "}).IsExactlyTrue());
  EXPECT_EQ(Call(target, "GetInfo", {"Title"}).ToString(), " My title ");

  ASSERT_TRUE(Call(target, "Save", {int16_t(5), Path("merged.pdf")}).IsExactlyTrue());
  Call(target, "Close");
  EXPECT_EQ(plat::acrobat::testing::PageTextsOf(Host("merged.pdf")),
            (std::vector<std::string>{"a1", "a2", "b1", "b1"}));
  EXPECT_EQ(plat::acrobat::testing::BookmarksOf(Host("merged.pdf")),
            (std::vector<std::string>{"B1", "A1", "A2"}));
  EXPECT_EQ(plat::acrobat::testing::InfoOf(Host("merged.pdf"), "Title"), " My title ");
  ObjectRef bookmark = plat::CreateObject("AcroExch.PDBookmark");
  ObjectRef merged = OpenDoc("merged.pdf");
  EXPECT_TRUE(Call(bookmark, "GetByTitle", {merged, "A2"}).IsExactlyTrue());
  EXPECT_FALSE(Call(bookmark, "GetByTitle", {merged, "Z"}).IsExactlyTrue());

  // Nothing to save in a document without pages, nor into a folder that does not exist.
  ObjectRef empty = plat::CreateObject("AcroExch.PDDoc");
  Call(empty, "Create");
  EXPECT_FALSE(Call(empty, "Save", {int16_t(5), Path("empty.pdf")}).IsExactlyTrue());
  EXPECT_FALSE(fs::exists(Host("empty.pdf")));
  EXPECT_FALSE(Call(merged, "Save", {int16_t(1), Path("no\\such\\x.pdf")}).IsExactlyTrue());
}

// Pages inserted from a document that leads by name (as TeX and texinfo manuals do) keep
// their named destinations, their links and the bookmarks that use them; a document merged
// twice gets its names a second time under new names, and nothing leads nowhere.
TEST_F(AcrobatServer, InsertedPagesKeepNamedDestinationsLinksAndBookmarks) {
  namespace fx = plat::acrobat::testing;
  fx::WriteLinkedManual(Host("manual.pdf"));
  const fx::LinkFacts one = fx::LinkFactsOf(Host("manual.pdf"));
  ASSERT_EQ(one.bookmarks, 3);
  ASSERT_EQ(one.namedDestinations, 2);
  ASSERT_EQ(one.nameReferences, 4);
  ObjectRef target = plat::CreateObject("AcroExch.PDDoc");
  ASSERT_TRUE(Call(target, "Create").IsExactlyTrue());
  for (int32_t after : {-1, 1}) {
    ObjectRef manual = OpenDoc("manual.pdf");
    ASSERT_TRUE(Call(target, "InsertPages", {after, manual, 0, 2, true}).IsExactlyTrue());
    Call(manual, "Close");
  }
  // Without bookmarks the pages still bring their destinations and links.
  ObjectRef manual = OpenDoc("manual.pdf");
  ASSERT_TRUE(Call(target, "InsertPages", {3, manual, 1, 1, false}).IsExactlyTrue());
  ASSERT_TRUE(Call(target, "Save", {int16_t(5), Path("merged.pdf")}).IsExactlyTrue());
  const fx::LinkFacts merged = fx::LinkFactsOf(Host("merged.pdf"));
  EXPECT_EQ(merged.bookmarks, 6);
  EXPECT_EQ(merged.namedDestinations, 5);
  EXPECT_EQ(merged.nameReferences, 9);
  EXPECT_EQ(merged.danglingReferences, 0);
  EXPECT_EQ(fx::PageTextsOf(Host("merged.pdf")).size(), 5u);
}

// A page tree that claims more pages than it holds (/Count 5 over 2 pages): GetNumPages
// says what it claims, as readers do, and inserting the claimed range inserts the real pages.
// A page tree's root may claim any number of pages (its /Count): the document has the pages
// the tree holds, for counting and for inserting alike.
TEST_F(AcrobatServer, PageTreeClaimingMorePagesHasTheRealOnes) {
  namespace fx = plat::acrobat::testing;
  struct Case {
    const char* name;
    const char* count;
  } cases[] = {{"more", "/Count 9"}, {"none", "/Count 0"}, {"other", "/Count X"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::WriteLinkedManual(Host("claims.pdf"));
    ASSERT_TRUE(fx::PatchFile(Host("claims.pdf"), "/Count 2", c.count));
    ObjectRef target = plat::CreateObject("AcroExch.PDDoc");
    ASSERT_TRUE(Call(target, "Create").IsExactlyTrue());
    ObjectRef claims = OpenDoc("claims.pdf");
    ASSERT_EQ(Call(claims, "GetNumPages").ToLong(), 2);
    EXPECT_FALSE(Call(target, "InsertPages", {-1, claims, 0, 3, true}).IsExactlyTrue());
    EXPECT_TRUE(Call(target, "InsertPages", {-1, claims, 0, 2, true}).IsExactlyTrue());
    // As the base of a merge: after its last page, and no further.
    ObjectRef base = OpenDoc("claims.pdf");
    EXPECT_FALSE(Call(base, "InsertPages", {2, target, 0, 2, false}).IsExactlyTrue());
    EXPECT_TRUE(Call(base, "InsertPages", {1, target, 0, 2, false}).IsExactlyTrue());
    ASSERT_TRUE(Call(base, "Save", {int16_t(1), Path("out.pdf")}).IsExactlyTrue());
    EXPECT_EQ(fx::PageCountOf(Host("out.pdf")), 4);
    EXPECT_EQ(fx::PageTextsOf(Host("out.pdf")).at(2).substr(0, 12), "Introduction");
    Call(base, "Close");
    Call(claims, "Close");
    Call(target, "Close");
  }
}

// A plain file is counted from the bytes read at Open; the rest of the document comes from
// those same bytes when it is asked for, whatever became of the file meanwhile.
TEST_F(AcrobatServer, DocumentsCountedFromTheirBytesKeepWhatOpenRead) {
  namespace fx = plat::acrobat::testing;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meanwhile;
  } cases[] = {
      {"deleted", [](const fs::path& file) { fs::remove(file); }},
      {"replaced", [](const fs::path& file) { fx::WriteLinesWithGhostscript(file, {{"other"}}); }},
      {"cut short", [](const fs::path& file) { fs::resize_file(file, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::WriteLinesWithGhostscript(Host("plain.pdf"), {{"first"}, {"second"}});
    ObjectRef doc = OpenDoc("plain.pdf");
    ASSERT_EQ(Call(doc, "GetNumPages").ToLong(), 2);
    c.meanwhile(Host("plain.pdf"));
    EXPECT_TRUE(Call(doc, "SetInfo", {"Title", "kept"}).IsExactlyTrue());
    ASSERT_TRUE(Call(doc, "Save", {int16_t(1), Path("out.pdf")}).IsExactlyTrue());
    Call(doc, "Close");
    EXPECT_EQ(fx::PageTextsOf(Host("out.pdf")), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(fx::InfoOf(Host("out.pdf"), "Title"), "kept");
  }
}

// A file large enough to be copied aside at Open (2 MB of a stream no page uses) is counted
// from the copy, and the rest of the document comes from the copy, whatever becomes of the
// file meanwhile (deleted, rewritten in place, cut short).
TEST_F(AcrobatServer, DocumentsCopiedAtOpenKeepWhatOpenRead) {
  namespace fx = plat::acrobat::testing;
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  auto page = [](int content) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::to_string(content) + " 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  };
  const std::string large = fx::WrittenPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       page(5), page(6), stream("BT /F1 12 Tf 72 700 Td (first) Tj ET"),
       stream("BT /F1 12 Tf 72 700 Td (second) Tj ET"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       stream(std::string(size_t(2) << 20, 'x'))});
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meanwhile;
  } cases[] = {
      {"deleted", [](const fs::path& file) { fs::remove(file); }},
      {"rewritten in place",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << fx::WrittenPdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
       }},
      {"cut short", [](const fs::path& file) { fs::resize_file(file, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Host("large.pdf"), std::ios::binary | std::ios::trunc) << large;
    ASSERT_EQ(fx::PageTextsOf(Host("large.pdf")), (std::vector<std::string>{"first", "second"}));
    ObjectRef doc = OpenDoc("large.pdf");
    ASSERT_EQ(Call(doc, "GetNumPages").ToLong(), 2);
    c.meanwhile(Host("large.pdf"));
    EXPECT_TRUE(Call(doc, "SetInfo", {"Title", "kept"}).IsExactlyTrue());
    ASSERT_TRUE(Call(doc, "Save", {int16_t(1), Path("out.pdf")}).IsExactlyTrue());
    Call(doc, "Close");
    EXPECT_EQ(fx::PageTextsOf(Host("out.pdf")), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(fx::InfoOf(Host("out.pdf"), "Title"), "kept");
  }
}

// A damaged file that qpdf repairs (a page object's header broken) cannot be linearized;
// saving it linearized writes it without linearizing instead of writing nothing. A target
// whose name is as long as names get is saved too.
TEST_F(AcrobatServer, SaveWritesRepairedDocumentsAndLongNames) {
  namespace fx = plat::acrobat::testing;
  fx::WriteLinkedManual(Host("damaged.pdf"));
  ASSERT_TRUE(fx::PatchFile(Host("damaged.pdf"), " 0 obj\n<</Type/Page/", " 0 4bj\n<</Type/Page/"));
  ObjectRef damaged = OpenDoc("damaged.pdf");
  ASSERT_TRUE(Call(damaged, "Save", {int16_t(5), Path("repaired.pdf")}).IsExactlyTrue());
  // The page lost in the damage (its kid leads to no object) is a blank page, as the root's
  // /Count counts it and readers show it.
  EXPECT_EQ(fx::PageCountOf(Host("repaired.pdf")), 2);
  // A sound file, new, with the usual permissions, not those of the file made aside for its
  // owner alone.
  EXPECT_EQ(fx::RunProgram({"qpdf", "--check", Host("repaired.pdf").string()}).exitCode, 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(Host("repaired.pdf")).permissions()), 0666 & ~mask);

  for (size_t length : {240u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".pdf";
    ASSERT_TRUE(Call(damaged, "Save", {int16_t(5), Path(name)}).IsExactlyTrue()) << length;
    EXPECT_EQ(fx::PageCountOf(Host(name)), 2) << length;
  }
  // Nothing but the saved files is left in the folder.
  for (const auto& entry : fs::directory_iterator(Host("")))
    EXPECT_NE(entry.path().filename().string().substr(0, 1), ".") << entry.path();
}

// Images as other programs write them: a coder's warning (an ancillary PNG chunk with a
// bad CRC, an iCCP chunk out of place) or a BMP header whose file length disagrees with the
// file is no failure; every page of a TIFF is a page; a 600 dpi A3 scan opens; an image
// beyond the image engine's limits fails to open with an error that says so.
TEST_F(AcrobatServer, ImagesAsOtherProgramsWriteThem) {
  namespace fx = plat::acrobat::testing;
  fx::WritePlainPng(Host("crc.png"), 60, 40, false, "tEXt", std::string("Comment\0hi", 10), true);
  fx::WritePlainPng(Host("iccp.png"), 60, 40, false, "iCCP", std::string("bogus\0\0", 7));
  fx::WriteImage(Host("length.bmp"), "BMP", 60, 40);
  auto le32 = [](uintmax_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  const uintmax_t length = fs::file_size(Host("length.bmp"));
  ASSERT_TRUE(fx::PatchFile(Host("length.bmp"), "BM" + le32(length), "BM" + le32(length - 100)));
  fx::WriteTiffPages(Host("pages.tif"), {{100, 50}, {50, 100}, {72, 72}});
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pages;
  } cases[] = {{"crc.png", {{60, 40}}},
               {"iccp.png", {{60, 40}}},
               {"length.bmp", {{60, 40}}},
               {"pages.tif", {{100, 50}, {50, 100}, {72, 72}}}};
  for (const Case& c : cases) {
    ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
    ASSERT_TRUE(Call(view, "Open", {Path(c.name), ""}).IsExactlyTrue()) << c.name;
    ObjectRef doc = Call(view, "GetPDDoc").ToObject();
    ASSERT_EQ(Call(doc, "GetNumPages").ToLong(), int32_t(c.pages.size())) << c.name;
    for (size_t i = 0; i < c.pages.size(); ++i) {
      ObjectRef size = Call(Call(doc, "AcquirePage", {int32_t(i)}), "GetSize").ToObject();
      EXPECT_EQ(Get(size, "x").ToLong(), c.pages[i].first) << c.name << " page " << i;
      EXPECT_EQ(Get(size, "y").ToLong(), c.pages[i].second) << c.name << " page " << i;
    }
    ASSERT_TRUE(Call(doc, "Save", {int16_t(37), Path("out.pdf")}).IsExactlyTrue()) << c.name;
    EXPECT_EQ(plat::acrobat::testing::PageCountOf(Host("out.pdf")), int(c.pages.size())) << c.name;
    Call(view, "Close", {true});
  }

  // A3 at 600 dpi: 7016 by 9921 pixels, about 70 megapixels (72 dpi stated: 1 pixel a point).
  fx::WritePlainPng(Host("a3.png"), 7016, 9921, true);
  ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
  ASSERT_TRUE(Call(view, "Open", {Path("a3.png"), ""}).IsExactlyTrue());
  Call(view, "Close", {true});

  // A BMP 20,000 pixels wide, beyond ImageMagick's policy (16,000 pixels a side).
  fx::WritePlainBmp(Host("wide.bmp"), 20000, 10);
  view = plat::CreateObject("AcroExch.AVDoc");
  auto e = plat::testing::ErrorFrom([&] { Call(view, "Open", {Path("wide.bmp"), ""}); });
  EXPECT_EQ(e.number(), kErrNotOpened);
  EXPECT_NE(e.description().find("20000 by 10 pixels) is larger than the image engine allows"),
            std::string::npos)
      << e.description();
  EXPECT_TRUE(Call(app, "GetActiveDoc").IsNothing());
}

// A PNG's samples as libpng gives them, 8 bits each: RGB, RGBA or gray.
std::vector<unsigned char> PngSamples(const fs::path& file, uint32_t format, uint32_t& width,
                                      uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = format;
  std::vector<unsigned char> buffer(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) return {};
  width = image.width;
  height = image.height;
  return buffer;
}

// A PNG's samples as they stand in the file, at 16 bits, as RGBA (gray repeated, a
// transparent colour as alpha 0), without any colour conversion (ImageMagick).
std::vector<uint16_t> RawSamples(const fs::path& file, uint32_t& width, uint32_t& height) {
  Magick::Image image(file.string());
  width = uint32_t(image.columns());
  height = uint32_t(image.rows());
  std::vector<uint16_t> samples(size_t(width) * height * 4);
  image.write(0, 0, width, height, "RGBA", Magick::ShortPixel, samples.data());
  return samples;
}

// PNGs of every kind, written by ImageMagick, keep their pixels, colours, alpha and size in
// the document, as pdfimages extracts them again: those a PDF carries as they are (gray,
// RGB, palette, up to 8 bits), those decoded (alpha, interlacing) at 8 bits, and 16-bit ones
// at 16 bits.
TEST_F(AcrobatServer, PngsKeepTheirPixels) {
  Magick::InitializeMagick(nullptr);
  Magick::Image base(Magick::Geometry(41, 29), Magick::Color("white"));
  base.read("plasma:fractal");
  auto transparent = [](Magick::Image image) {
    image.matte(true);
    for (size_t y = 0; y < image.rows(); ++y)
      for (size_t x = 0; x < image.columns(); x += 3) {
        Magick::Color c = image.pixelColor(x, y);
        c.alphaQuantum(static_cast<Magick::Quantum>(65535 / (1 + (x + y) % 4)));
        image.pixelColor(x, y, c);
      }
    return image;
  };
  struct Case {
    const char* name;
    std::function<void(Magick::Image&)> make;
    bool alpha;
  } cases[] = {
      {"rgb8",
       [](Magick::Image& i) {
         i.defineValue("png", "color-type", "2");
         i.depth(8);
       },
       false},
      {"rgb16",
       [](Magick::Image& i) {
         i.defineValue("png", "color-type", "2");
         i.depth(16);
       },
       false},
      {"gray8",
       [](Magick::Image& i) {
         i.type(Magick::GrayscaleType);
         i.defineValue("png", "color-type", "0");
         i.depth(8);
       },
       false},
      {"gray16",
       [](Magick::Image& i) {
         i.type(Magick::GrayscaleType);
         i.defineValue("png", "color-type", "0");
         i.depth(16);
       },
       false},
      {"bilevel",
       [](Magick::Image& i) {
         i.type(Magick::BilevelType);
         i.defineValue("png", "bit-depth", "1");
         i.defineValue("png", "color-type", "0");
       },
       false},
      {"palette",
       [](Magick::Image& i) {
         i.quantizeColors(20);
         i.quantize();
         i.magick("PNG8");
       },
       false},
      {"interlaced",
       [](Magick::Image& i) {
         i.interlaceType(Magick::PlaneInterlace);
         i.depth(8);
       },
       false},
      {"rgba",
       [&](Magick::Image& i) {
         i = transparent(i);
         i.defineValue("png", "color-type", "6");
         i.depth(8);
       },
       true},
      {"gray-alpha",
       [&](Magick::Image& i) {
         i.type(Magick::GrayscaleType);
         i = transparent(i);
         i.defineValue("png", "color-type", "4");
         i.depth(8);
       },
       true},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + ".png";
    Magick::Image image = base;
    c.make(image);
    image.write(Host(name).string());
    ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
    ASSERT_TRUE(Call(view, "Open", {Path(name), ""}).IsExactlyTrue()) << c.name;
    ObjectRef doc = Call(view, "GetPDDoc").ToObject();
    ASSERT_TRUE(Call(doc, "Save", {int16_t(37), Path("out.pdf")}).IsExactlyTrue()) << c.name;
    Call(view, "Close", {true});
    const fs::path prefix = Host(std::string("x-") + c.name);
    ASSERT_EQ(
        plat::acrobat::testing::RunProgram({"pdfimages", "-png", Host("out.pdf"), prefix}).exitCode,
        0);
    const fs::path colourFile = prefix.string() + "-000.png",
                   maskFile = prefix.string() + "-001.png";
    EXPECT_EQ(fs::exists(maskFile), c.alpha) << c.name;
    uint32_t width = 0, height = 0, colourWidth = 0, colourHeight = 0, maskWidth = 0,
             maskHeight = 0;
    const auto source =
        PngSamples(Host(name), c.alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB, width, height);
    const auto colour = PngSamples(colourFile, PNG_FORMAT_RGB, colourWidth, colourHeight);
    ASSERT_EQ(width, 41u) << c.name;
    ASSERT_EQ(height, 29u) << c.name;
    EXPECT_EQ(colourWidth, 41u) << c.name;
    ASSERT_EQ(colourHeight, 29u) << c.name;
    const auto mask = c.alpha ? PngSamples(maskFile, PNG_FORMAT_GRAY, maskWidth, maskHeight)
                              : std::vector<unsigned char>{};
    if (c.alpha) {
      ASSERT_EQ(mask.size(), size_t(41 * 29)) << c.name;
    }
    const size_t stride = c.alpha ? 4 : 3;
    size_t wrong = 0;
    if (std::string(c.name).ends_with("16")) {
      // Kept at 16 bits: the image's samples in the document (qpdf decodes its stream; the
      // pdfimages of this system turns samples near white into black) are the file's.
      std::istringstream list(
          plat::acrobat::testing::RunProgram({"pdfimages", "-list", Host("out.pdf")}).output);
      std::string line, field;
      std::getline(list, line);
      std::getline(list, line);
      std::getline(list, line);
      std::istringstream fields(line);
      std::vector<std::string> columns;
      while (fields >> field)
        columns.push_back(field);
      ASSERT_GT(columns.size(), 10u) << c.name;
      EXPECT_EQ(columns[7], "16") << c.name;
      const std::string stored =
          plat::acrobat::testing::RunProgram(
              {"qpdf", "--show-object=" + columns[10], "--filtered-stream-data", Host("out.pdf")})
              .output;
      uint32_t w = 0, h = 0;
      const std::vector<uint16_t> raw = RawSamples(Host(name), w, h);
      const size_t channels = std::string(c.name).starts_with("gray") ? 1 : 3;
      ASSERT_EQ(stored.size(), size_t(w) * h * channels * 2) << c.name;
      for (size_t p = 0; p < size_t(w) * h; ++p)
        for (size_t k = 0; k < channels; ++k) {
          const size_t at = (p * channels + k) * 2;
          const uint16_t v = uint16_t(static_cast<unsigned char>(stored[at]) << 8 |
                                      static_cast<unsigned char>(stored[at + 1]));
          wrong += v != raw[p * 4 + k];
        }
    } else {
      for (size_t p = 0; p < size_t(41 * 29); ++p) {
        for (size_t k = 0; k < 3; ++k)
          wrong += colour[p * 3 + k] != source[p * stride + k];
        if (c.alpha) wrong += mask[p] != source[p * 4 + 3];
      }
    }
    EXPECT_EQ(wrong, 0u) << c.name;
  }
}

// The profile of the first ICC-based colour space in a PDF, as qpdf finds and decodes it;
// "" when there is none.
std::string IccProfileIn(const fs::path& pdf) {
  namespace fx = plat::acrobat::testing;
  const std::string json = fx::RunProgram({"qpdf", "--json=2", "--json-key=qpdf", pdf}).output;
  const size_t at = json.find("\"/ICCBased\",");
  if (at == std::string::npos) return "";
  const int object = std::stoi(json.substr(json.find('"', at + 12) + 1));
  return fx::RunProgram(
             {"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdf})
      .output;
}

// The 16-bit PNGs of the PNG suite (plain and interlaced, gray and colour, alpha and a
// transparent colour, linear or without colour chunks) and one with a colour profile show in
// the document as a browser shows them: rendered by pdftoppm over white, each pixel is the
// source's, its linear light turned into sRGB where the file says it is linear, composited
// over white by its alpha. The image keeps 16 bits and the profile.
TEST_F(AcrobatServer, SixteenBitPngsShowAsBrowsersShowThem) {
  namespace fx = plat::acrobat::testing;
  Magick::InitializeMagick(nullptr);
  {
    // A profile that Ghostscript ships, embedded by ImageMagick.
    Magick::Image withProfile(std::string(PNG_SUITE) + "/ibasn2c16.png");
    Magick::Blob icc(nullptr, 0);
    const std::string profileFile = "/usr/share/color/icc/ghostscript/srgb.icc";
    const std::string bytes = plat::FileText(profileFile);
    withProfile.profile("ICC", Magick::Blob(bytes.data(), bytes.size()));
    withProfile.depth(16);
    withProfile.write("png48:" + Host("profiled.png").string());
  }
  struct Case {
    const char* name;
    bool linear;   // gAMA 1.0
    bool profile;  // an ICC profile to keep
  } cases[] = {
      {"basn0g16", true, false},   {"basn2c16", true, false},    {"basn4a16", true, false},
      {"basn6a16", true, false},   {"ftbbn2c16", true, false},   {"ftbwn0g16", true, false},
      {"ibasn0g16", false, false}, {"ibasn2c16", false, false},  {"ibasn4a16", false, false},
      {"ibasn6a16", false, false}, {"iftbbn2c16", false, false}, {"iftbwn0g16", false, false},
      {"profiled", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".png";
    if (!c.profile) fs::copy_file(fs::path(PNG_SUITE) / name, Host(name));
    ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
    ASSERT_TRUE(Call(view, "Open", {Path(name), ""}).IsExactlyTrue());
    ObjectRef doc = Call(view, "GetPDDoc").ToObject();
    ASSERT_TRUE(Call(doc, "Save", {int16_t(1), Path("out.pdf")}).IsExactlyTrue());
    Call(view, "Close", {true});
    // 16 bits per component in the document, as pdfimages lists the image.
    const std::string list = fx::RunProgram({"pdfimages", "-list", Host("out.pdf")}).output;
    EXPECT_NE(list.find(" 16 "), std::string::npos) << list;
    if (c.profile) {
      EXPECT_NE(list.find("icc"), std::string::npos) << list;
      EXPECT_EQ(IccProfileIn(Host("out.pdf")),
                plat::FileText("/usr/share/color/icc/ghostscript/srgb.icc"));
    }
    // Rendered over white at the image's own resolution by Ghostscript (pdftoppm of this
    // system shows 16-bit samples darker, and 16-bit soft masks wrongly, whoever wrote them).
    struct Renderer {
      const char* name;
      std::vector<std::string> command;
      double tolerance;  // in levels of 255
    } renderers[] = {
        {"gs",
         {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r72",
          "-sOutputFile=" + Host("shown.png").string(), Host("out.pdf").string()},
         2.0},
    };
    uint32_t width = 0, height = 0;
    const std::vector<uint16_t> source = RawSamples(Host(name), width, height);
    ASSERT_EQ(width, 32u);
    for (const Renderer& r : renderers) {
      SCOPED_TRACE(r.name);
      fs::remove(Host("shown.png"));
      ASSERT_EQ(fx::RunProgram(r.command).exitCode, 0);
      uint32_t shownWidth = 0, shownHeight = 0;
      const std::vector<uint16_t> shown = RawSamples(Host("shown.png"), shownWidth, shownHeight);
      ASSERT_EQ(shownWidth, width);
      ASSERT_EQ(shownHeight, height);
      size_t wrong = 0;
      for (size_t p = 0; p < size_t(width) * height; ++p) {
        const double alpha = source[p * 4 + 3] / 65535.0;
        for (size_t k = 0; k < 3; ++k) {
          double v = source[p * 4 + k] / 65535.0;
          if (c.linear) v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
          const double expected = 255 * (v * alpha + (1 - alpha));
          const double off = std::fabs(shown[p * 4 + k] / 257.0 - expected);
          wrong += off > r.tolerance;
        }
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
  // Cut short or with bytes changed: a clear failure or a picture, never a crash.
  for (const char* name : {"ibasn6a16", "ftbwn0g16", "basn2c16"}) {
    const std::string bytes = plat::FileText(fs::path(PNG_SUITE) / (std::string(name) + ".png"));
    std::string flipped = bytes;
    for (size_t i = 40; i < flipped.size(); i += 37)
      flipped[i] = char(flipped[i] ^ 0x5A);
    for (const auto& [what, data] :
         {std::pair{"cut", bytes.substr(0, bytes.size() / 2)}, std::pair{"flipped", flipped}}) {
      SCOPED_TRACE(std::string(name) + " " + what);
      std::ofstream(Host("damaged.png"), std::ios::binary) << data;
      ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
      if (!Call(view, "Open", {Path("damaged.png"), ""}).IsExactlyTrue()) {
        EXPECT_NE(ErrorOf([&] { Call(view, "GetPDDoc"); }), 0);
      }
      Call(view, "Close", {true});
    }
  }
}

// A picture of the suite opened as the viewer opens it and its document saved as out.pdf;
// false when the view says the file opened nothing.
bool SavedAsPdf(const fs::path& picture, const fs::path& pdf, const std::string& path,
                const std::string& pdfPath) {
  ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
  const bool opened = Call(view, "Open", {path, ""}).IsExactlyTrue();
  if (opened) {
    ObjectRef doc = Call(view, "GetPDDoc").ToObject();
    EXPECT_TRUE(Call(doc, "Save", {int16_t(37), pdfPath}).IsExactlyTrue()) << picture;
  } else {
    EXPECT_FALSE(Call(view, "IsValid").IsExactlyTrue()) << picture;
    EXPECT_EQ(ErrorOf([&] { Call(view, "GetPDDoc"); }), kErrNotOpened) << picture;
  }
  Call(view, "Close", {true});
  return opened && fs::exists(pdf);
}

// The resolution ImageMagick reads for a picture, per inch (72 when it states none).
double PictureDpi(const Magick::Image& picture) {
  double dpi = picture.xResolution();
  if (picture.resolutionUnits() == MagickCore::PixelsPerCentimeterResolution) dpi *= 2.54;
  return dpi >= 1 ? dpi : 72;
}

// Photos and scans whose orientation (a JPEG's Exif block, a TIFF's tag) says they are
// stored mirrored or turned show upright: the page rendered by Ghostscript at the picture's
// resolution is, pixel for pixel, what ImageMagick's auto-orient makes of the file. The JPEG
// data is in the document byte for byte, and no colour profile is made up for it.
TEST_F(AcrobatServer, PicturesShowAsTheirOrientationSays) {
  Magick::InitializeMagick(nullptr);
  std::vector<std::string> names;
  for (int n = 2; n <= 8; ++n) {
    names.push_back("hopper_orientation_" + std::to_string(n) + ".jpg");
    names.push_back("g4_orientation_" + std::to_string(n) + ".tif");
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path source = fs::path(PICTURES) / name;
    fs::copy_file(source, Host(name), fs::copy_options::overwrite_existing);
    fs::remove(Host("out.pdf"));
    ASSERT_TRUE(SavedAsPdf(Host(name), Host("out.pdf"), Path(name), Path("out.pdf")));
    Magick::Image upright(source.string());
    const double dpi = PictureDpi(upright);
    upright.autoOrient();
    const std::vector<plat::ListedImage> images = plat::ListedImages(Host("out.pdf").string());
    ASSERT_EQ(images.size(), 1u);
    if (name.ends_with(".jpg")) {
      EXPECT_EQ(images[0].encoding, "jpeg");
      EXPECT_EQ(images[0].color, "rgb");
      EXPECT_EQ(plat::acrobat::testing::RunProgram(
                    {"qpdf", "--show-object=" + std::to_string(images[0].object),
                     "--raw-stream-data", Host("out.pdf")})
                    .output,
                plat::FileText(source));
    }
    const size_t count = upright.columns() * upright.rows();
    std::vector<uint16_t> expected(count * 3);
    upright.write(0, 0, upright.columns(), upright.rows(), "RGB", Magick::ShortPixel,
                  expected.data());
    // Ghostscript decodes the JPEG as ImageMagick does: the same pixels. pdftoppm decodes and
    // smooths it its own way: near them (a picture shown as stored or turned wrongly is off
    // by a third of the range and more).
    const std::string dpiText = std::to_string(dpi);
    struct Renderer {
      const char* name;
      std::vector<std::string> command;
      int tolerance;      // levels of 255 any sample may be off
      double largestRms;  // root mean square of the differences, of the range
    } renderers[] = {
        {"gs",
         {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=png16m", "-r" + dpiText,
          "-sOutputFile=" + Host("shown.png").string(), Host("out.pdf").string()},
         2,
         0.01},
        {"pdftoppm",
         {"pdftoppm", "-r", dpiText, "-png", "-singlefile", Host("out.pdf").string(),
          Host("shown").string()},
         255,
         0.1},
    };
    for (const Renderer& r : renderers) {
      SCOPED_TRACE(r.name);
      fs::remove(Host("shown.png"));
      ASSERT_EQ(plat::acrobat::testing::RunProgram(r.command).exitCode, 0);
      Magick::Image shown(Host("shown.png").string());
      ASSERT_EQ(shown.columns(), upright.columns());
      ASSERT_EQ(shown.rows(), upright.rows());
      std::vector<uint16_t> got(count * 3);
      shown.write(0, 0, shown.columns(), shown.rows(), "RGB", Magick::ShortPixel, got.data());
      size_t wrong = 0;
      double squares = 0;
      for (size_t i = 0; i < expected.size(); ++i) {
        const int off = std::abs(int(expected[i] / 257) - int(got[i] / 257));
        wrong += off > r.tolerance;
        squares += (off / 255.0) * (off / 255.0);
      }
      EXPECT_EQ(wrong, 0u);
      EXPECT_LT(std::sqrt(squares / double(expected.size())), r.largestRms);
    }
  }
}

// The ICC profile a picture embeds, as its file holds it: a JPEG's as ImageMagick reads it
// (its APP2 pieces joined), a PNG's iCCP chunk inflated by zlib.
std::string EmbeddedProfile(const fs::path& file) {
  const std::string bytes = plat::FileText(file);
  if (!bytes.starts_with("\x89PNG")) {
    const Magick::Blob blob = Magick::Image(file.string()).iccColorProfile();
    return std::string(static_cast<const char*>(blob.data()), blob.length());
  }
  const size_t chunk = bytes.find("iCCP");
  if (chunk == std::string::npos) return {};
  const size_t length = uint32_t(uint8_t(bytes[chunk - 4])) << 24 |
                        uint32_t(uint8_t(bytes[chunk - 3])) << 16 |
                        uint32_t(uint8_t(bytes[chunk - 2])) << 8 | uint8_t(bytes[chunk - 1]);
  const size_t name = bytes.find('\0', chunk + 4);
  std::string profile(16 << 20, '\0');
  uLongf size = profile.size();
  const size_t data = name + 2;
  if (uncompress(reinterpret_cast<Bytef*>(profile.data()), &size,
                 reinterpret_cast<const Bytef*>(bytes.data() + data),
                 uLong(chunk + 4 + length - data)) != Z_OK)
    return {};
  profile.resize(size);
  return profile;
}

// The ICC profile a photo embeds is its colour space in the document (pdfimages lists it as
// "icc"; the profile's bytes are the file's): a JPEG's, its data still byte for byte, and a
// PNG's, whether its rows are carried as they are (8-bit RGB) or decoded (RGBA).
TEST_F(AcrobatServer, PhotosKeepTheirColourProfiles) {
  namespace fx = plat::acrobat::testing;
  Magick::InitializeMagick(nullptr);
  for (const char* name : {"truncated_exif_dpi.jpg", "vgl_5674_0098.png", "icc_profile.png"}) {
    SCOPED_TRACE(name);
    const fs::path source = fs::path(PICTURES) / name;
    fs::copy_file(source, Host(name), fs::copy_options::overwrite_existing);
    fs::remove(Host("out.pdf"));
    ASSERT_TRUE(SavedAsPdf(Host(name), Host("out.pdf"), Path(name), Path("out.pdf")));
    const std::vector<plat::ListedImage> images = plat::ListedImages(Host("out.pdf").string());
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images[0].color, "icc");
    const std::string embedded = EmbeddedProfile(source);
    ASSERT_GT(embedded.size(), 128u);
    EXPECT_EQ(IccProfileIn(Host("out.pdf")), embedded);
    if (std::string(name).ends_with(".jpg")) {
      EXPECT_EQ(images[0].encoding, "jpeg");
      EXPECT_EQ(fx::RunProgram({"qpdf", "--show-object=" + std::to_string(images[0].object),
                                "--raw-stream-data", Host("out.pdf")})
                    .output,
                plat::FileText(source));
    }
  }
}

// The dictionary of an object of a PDF as qpdf shows it, and its data as qpdf decodes it.
std::string ObjectShown(const fs::path& pdf, int object) {
  return plat::acrobat::testing::RunProgram(
             {"qpdf", "--show-object=" + std::to_string(object), pdf})
      .output;
}
std::string DecodedData(const fs::path& pdf, int object) {
  return plat::acrobat::testing::RunProgram(
             {"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", pdf})
      .output;
}

// A picture's samples as ImageMagick reads them, in the order of `map` ("RGB", "CMYK", "R"),
// at 8 or 16 bits, 16-bit ones big-endian as a PDF holds them.
std::string SamplesRead(const Magick::Image& picture, const std::string& map, int bits) {
  Magick::Image copy = picture;
  const size_t count = copy.columns() * copy.rows() * map.size();
  std::string samples(count * size_t(bits / 8), '\0');
  copy.write(0, 0, copy.columns(), copy.rows(), map,
             bits == 16 ? Magick::ShortPixel : Magick::CharPixel, samples.data());
  if (bits == 16)
    for (size_t i = 0; i < samples.size(); i += 2) {
      uint16_t v = 0;
      std::memcpy(&v, samples.data() + i, 2);
      samples[i] = char(v >> 8);
      samples[i + 1] = char(v & 0xFF);
    }
  return samples;
}

// How far two pictures of one size are apart in 8-bit RGB: the largest difference of a
// sample, and the mean.
struct Apart {
  int largest = 0;
  double mean = 0;
};
Apart HowFarApart(const Magick::Image& a, const Magick::Image& b) {
  const std::string x = SamplesRead(a, "RGB", 8), y = SamplesRead(b, "RGB", 8);
  Apart apart;
  if (x.size() != y.size() || x.empty()) return {255, 255};
  double sum = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const int off = std::abs(int(uint8_t(x[i])) - int(uint8_t(y[i])));
    apart.largest = std::max(apart.largest, off);
    sum += off;
  }
  apart.mean = sum / double(x.size());
  return apart;
}

// The first page of a PDF as Ghostscript shows it (colour managed, as the document says) at
// `dpi`.
Magick::Image ShownByGhostscript(const fs::path& pdf, const fs::path& png, int dpi = 72) {
  fs::remove(png);
  EXPECT_EQ(plat::acrobat::testing::RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                                                "-sDEVICE=png16m", "-r" + std::to_string(dpi),
                                                "-sOutputFile=" + png.string(), pdf.string()})
                .exitCode,
            0);
  return Magick::Image(png.string());
}

// OS/2 bitmaps, whose core header holds 16-bit sizes, open as pages of their size (no
// resolution stated: 72 dpi), and their pixels, as pdfimages extracts them, are the suite's
// own decoding of each.
TEST_F(AcrobatServer, Os2BitmapsOpenWithTheirPixels) {
  struct Case {
    const char* name;
    int32_t width, height;
  } cases[] = {{"Core_1_Bit.bmp", 435, 353},
               {"pal8os2sp.bmp", 127, 64},
               {"pal8os2-hs.bmp", 127, 64},
               {"pal8os2-sz.bmp", 127, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(fs::path(PICTURES) / c.name, Host(c.name));
    ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
    ASSERT_TRUE(Call(view, "Open", {Path(c.name), ""}).IsExactlyTrue());
    ObjectRef doc = Call(view, "GetPDDoc").ToObject();
    ObjectRef size = Call(Call(doc, "AcquirePage", {int32_t(0)}), "GetSize").ToObject();
    EXPECT_EQ(Get(size, "x").ToLong(), c.width);
    EXPECT_EQ(Get(size, "y").ToLong(), c.height);
    ASSERT_TRUE(Call(doc, "Save", {int16_t(37), Path("out.pdf")}).IsExactlyTrue());
    Call(view, "Close", {true});
    const fs::path prefix = Host(std::string("x-") + c.name);
    ASSERT_EQ(
        plat::acrobat::testing::RunProgram({"pdfimages", "-png", Host("out.pdf"), prefix}).exitCode,
        0);
    uint32_t width = 0, height = 0, shownWidth = 0, shownHeight = 0;
    const auto expected = PngSamples(fs::path(PICTURES) / (std::string(c.name) + ".png"),
                                     PNG_FORMAT_RGB, width, height);
    const auto shown =
        PngSamples(prefix.string() + "-000.png", PNG_FORMAT_RGB, shownWidth, shownHeight);
    EXPECT_EQ(width, uint32_t(c.width));
    EXPECT_EQ(shownWidth, width);
    EXPECT_EQ(shownHeight, height);
    EXPECT_TRUE(shown == expected);
  }
}

// TIFFs keep what a reader needs to show them as their files say: an embedded ICC profile (a
// wide-gamut RGB one, a CMYK one) is the image's colour space, so that a colour-managed render
// (Ghostscript) is the picture turned into sRGB by its profile (ImageMagick, through lcms);
// CMYK samples stay CMYK, 16-bit samples 16 bits (ImageMagick's LZW files, libtiff's 16-bit
// gray picture). The decoded samples are stored with the PNG predictor.
TEST_F(AcrobatServer, TiffsKeepTheirProfilesInksAndDepth) {
  Magick::InitializeMagick(nullptr);
  auto profile = [](const std::string& name) {
    const std::string bytes = plat::FileText("/usr/share/color/icc/ghostscript/" + name);
    return Magick::Blob(bytes.data(), bytes.size());
  };
  {
    Magick::Image base(Magick::Geometry(120, 90), Magick::Color("white"));
    base.read("plasma:fractal");
    base.depth(8);
    base.compressType(MagickCore::LZWCompression);
    Magick::Image wide = base;
    wide.profile("ICC", profile("rommrgb.icc"));
    wide.write("TIFF:" + Host("wide.tif").string());
    Magick::Image cmyk = base;
    cmyk.colorSpace(MagickCore::CMYKColorspace);
    cmyk.write("TIFF:" + Host("plain-cmyk.tif").string());
    cmyk.profile("ICC", profile("ps_cmyk.icc"));
    cmyk.write("TIFF:" + Host("cmyk.tif").string());
    Magick::Image deep = base;
    deep.depth(16);
    deep.write("TIFF:" + Host("deep.tif").string());
  }
  fs::copy_file(fs::path(PICTURES) / "minisblack-1c-16b.tiff", Host("gray16.tif"));
  struct Case {
    const char* name;
    const char* color;
    int components, bits;
    const char* embedded;  // the profile the file embeds; nullptr: none
    const char* map;       // the samples stored, when there is no profile
  } cases[] = {
      {"wide.tif", "icc", 3, 8, "rommrgb.icc", nullptr},
      {"cmyk.tif", "icc", 4, 8, "ps_cmyk.icc", nullptr},
      {"plain-cmyk.tif", "cmyk", 4, 8, nullptr, "CMYK"},
      {"deep.tif", "rgb", 3, 16, nullptr, "RGB"},
      {"gray16.tif", "gray", 1, 16, nullptr, "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Host("out.pdf"));
    ASSERT_TRUE(SavedAsPdf(Host(c.name), Host("out.pdf"), Path(c.name), Path("out.pdf")));
    const std::vector<plat::ListedImage> images = plat::ListedImages(Host("out.pdf").string());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].color, c.color);
    EXPECT_EQ(images[0].components, c.components);
    EXPECT_EQ(images[0].bits, c.bits);
    EXPECT_NE(ObjectShown(Host("out.pdf"), images[0].object).find("/Predictor 15"),
              std::string::npos);
    Magick::Image picture(Host(c.name).string());
    if (c.embedded) {
      EXPECT_EQ(IccProfileIn(Host("out.pdf")),
                plat::FileText(std::string("/usr/share/color/icc/ghostscript/") + c.embedded));
      Magick::Image managed = picture;
      managed.profile("ICC", profile("srgb.icc"));
      const Apart apart =
          HowFarApart(ShownByGhostscript(Host("out.pdf"), Host("shown.png")), managed);
      // Within what two colour engines differ by (the CMYK profile's table is coarse);
      // the samples taken as device colours are off by a tenth of the range on average.
      EXPECT_LE(apart.largest, 40);
      EXPECT_LT(apart.mean, 2);
    } else {
      EXPECT_TRUE(DecodedData(Host("out.pdf"), images[0].object) ==
                  SamplesRead(picture, c.map, c.bits));
    }
  }
}

// Pictures of black and white only are stored as a fax coder codes them (CCITT group 4): a
// page of libtiff's suite in one LZW strip, in less than half its file's bytes, and a scan in
// group 4 already; each shows its own pixels (pdfimages' extraction against ImageMagick's
// reading of the file).
TEST_F(AcrobatServer, BlackAndWhitePicturesAreStoredAsFaxCodes) {
  Magick::InitializeMagick(nullptr);
  for (const char* name : {"lzw-single-strip.tiff", "g4_orientation_2.tif"}) {
    SCOPED_TRACE(name);
    fs::copy_file(fs::path(PICTURES) / name, Host(name));
    fs::remove(Host("out.pdf"));
    ASSERT_TRUE(SavedAsPdf(Host(name), Host("out.pdf"), Path(name), Path("out.pdf")));
    const std::vector<plat::ListedImage> images = plat::ListedImages(Host("out.pdf").string());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].encoding, "ccitt");
    EXPECT_EQ(images[0].bits, 1);
    if (std::string(name).starts_with("lzw")) {
      EXPECT_LT(fs::file_size(Host("out.pdf")), fs::file_size(Host(name)) / 2);
    }
    const fs::path prefix = Host("fax");
    ASSERT_EQ(
        plat::acrobat::testing::RunProgram({"pdfimages", "-png", Host("out.pdf"), prefix}).exitCode,
        0);
    uint32_t width = 0, height = 0;
    const auto shown = PngSamples(prefix.string() + "-000.png", PNG_FORMAT_GRAY, width, height);
    const Magick::Image picture(Host(name).string());
    ASSERT_EQ(width, picture.columns());
    ASSERT_EQ(height, picture.rows());
    const std::string expected = SamplesRead(picture, "R", 8);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), expected.begin(), expected.end(),
                           [](unsigned char a, char b) { return a == uint8_t(b); }));
  }
}

// The image data of a PNG's IDAT chunks, joined.
std::string PngImageData(const std::string& png) {
  std::string data;
  for (size_t i = 8; i + 12 <= png.size();) {
    const size_t length = size_t(uint8_t(png[i])) << 24 | size_t(uint8_t(png[i + 1])) << 16 |
                          size_t(uint8_t(png[i + 2])) << 8 | uint8_t(png[i + 3]);
    if (png.compare(i + 4, 4, "IDAT") == 0) data += png.substr(i + 8, length);
    i += 12 + length;
  }
  return data;
}

// 16-bit gray and RGB PNGs in sRGB's encoding (as ImageMagick writes them, gAMA 1/2.2) go into
// the document as they are: their compressed rows byte for byte, 16 bits per component, with
// the predictor that undoes the rows' filters (the samples decoded are checked in
// PngsKeepTheirPixels).
TEST_F(AcrobatServer, SixteenBitPngsAreCarriedAsTheyAre) {
  Magick::InitializeMagick(nullptr);
  Magick::Image base(Magick::Geometry(64, 48), Magick::Color("white"));
  base.read("plasma:fractal");
  for (const bool gray : {false, true}) {
    const std::string name = gray ? "gray16.png" : "rgb16.png";
    SCOPED_TRACE(name);
    Magick::Image image = base;
    if (gray) image.type(Magick::GrayscaleType);
    image.defineValue("png", "color-type", gray ? "0" : "2");
    image.depth(16);
    image.write(Host(name).string());
    fs::remove(Host("out.pdf"));
    ASSERT_TRUE(SavedAsPdf(Host(name), Host("out.pdf"), Path(name), Path("out.pdf")));
    const std::vector<plat::ListedImage> images = plat::ListedImages(Host("out.pdf").string());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].bits, 16);
    EXPECT_NE(ObjectShown(Host("out.pdf"), images[0].object).find("/Predictor 15"),
              std::string::npos);
    const std::string data = PngImageData(plat::FileText(Host(name)));
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(plat::acrobat::testing::RunProgram(
                    {"qpdf", "--show-object=" + std::to_string(images[0].object),
                     "--raw-stream-data", Host("out.pdf")})
                    .output == data);
  }
}

// An 8-bit gray PNG of linear light (gAMA 1.0, as the PNG suite's linear pictures; written by
// libpng) is turned into sRGB's encoding by the sRGB curve, as browsers show it: level 1
// becomes 13 (a pure 1/2.2 power makes it 21), every level within one of the curve.
TEST_F(AcrobatServer, LinearGrayPngsTakeTheSrgbCurve) {
  {
    FILE* file = std::fopen(Host("gray-8-linear.png").c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, 256, 2, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA_fixed(png, info, PNG_FP_1);
    png_write_info(png, info);
    std::vector<png_byte> row(256);
    for (int v = 0; v < 256; ++v)
      row[size_t(v)] = png_byte(v);
    png_write_row(png, row.data());
    png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
  ASSERT_TRUE(SavedAsPdf(Host("gray-8-linear.png"), Host("out.pdf"), Path("gray-8-linear.png"),
                         Path("out.pdf")));
  ASSERT_EQ(plat::acrobat::testing::RunProgram({"pdfimages", "-png", Host("out.pdf"), Host("x")})
                .exitCode,
            0);
  uint32_t width = 0, height = 0;
  const auto stored = PngSamples(Host("x-000.png"), PNG_FORMAT_GRAY, width, height);
  ASSERT_EQ(width, 256u);
  ASSERT_EQ(stored.size(), 512u);
  EXPECT_EQ(stored[1], 13);
  for (int v = 0; v < 256; ++v) {
    const double light = v / 255.0;
    const double encoded =
        light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055;
    EXPECT_NEAR(stored[size_t(v)], 255 * encoded, 1) << "level " << v;
  }
}

// A page is at least 3 units a side, as readers want it: a picture smaller than that (a JPEG
// of 5 x 5 pixels at 300 dpi, 1.2 points; one of one pixel at 72 dpi; a PNG of 8 x 2 pixels at
// 300 dpi) gets a page of 3 units on its short side, its aspect kept, the picture over all of
// it (Ghostscript's render of the page is the picture's colour throughout); one so long and
// thin that both sides cannot fit is cut to the sizes.
TEST_F(AcrobatServer, TinyPicturesGetPagesOfThreeUnits) {
  Magick::InitializeMagick(nullptr);
  fs::copy_file(fs::path(PICTURES) / "exif-xmp-metadata.jpg", Host("tiny.jpg"));
  {
    Magick::Image dot(Magick::Geometry(1, 1), Magick::Color("#204080"));
    dot.resolutionUnits(MagickCore::PixelsPerInchResolution);
    dot.density(Magick::Geometry(72, 72));
    dot.write("JPEG:" + Host("dot.jpg").string());
  }
  const std::string perMetre = std::string{0, 0, 0x2e, 0x23};  // 11811: 300 dpi
  plat::acrobat::testing::WritePlainPng(Host("strip.png"), 8, 2, true, "pHYs",
                                        perMetre + perMetre + std::string(1, '\1'));
  plat::acrobat::testing::WritePlainPng(Host("thin.png"), 1, 10000, true);
  struct Case {
    const char* name;
    double width, height;  // points
    bool oneColour;        // the picture is of one colour, which the page shows throughout
  } cases[] = {{"tiny.jpg", 3, 3, false},
               {"dot.jpg", 3, 3, true},
               {"strip.png", 12, 3, true},
               {"thin.png", 3, 14400, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Host("out.pdf"));
    ASSERT_TRUE(SavedAsPdf(Host(c.name), Host("out.pdf"), Path(c.name), Path("out.pdf")));
    std::istringstream size(plat::acrobat::testing::PdfInfoField(Host("out.pdf"), "Page size"));
    double width = 0, height = 0;
    std::string by;
    size >> width >> by >> height;
    EXPECT_NEAR(width, c.width, 0.01);
    EXPECT_NEAR(height, c.height, 0.01);
    if (!c.oneColour) continue;
    Magick::Image shown = ShownByGhostscript(Host("out.pdf"), Host("shown.png"));
    EXPECT_EQ(shown.columns(), size_t(c.width));
    EXPECT_EQ(shown.rows(), size_t(c.height));
    Magick::Image picture(Host(c.name).string());
    const std::string colour = SamplesRead(picture, "RGB", 8).substr(0, 3);
    const std::string pixels = SamplesRead(shown, "RGB", 8);
    for (size_t i = 0; i < pixels.size(); ++i)
      EXPECT_NEAR(uint8_t(pixels[i]), uint8_t(colour[i % 3]), 2) << "sample " << i;
  }
}

// A JPEG whose ICC profile is split over several APP2 pieces (a CMYK profile of 187 KB, as
// ImageMagick writes it) keeps it whole; with one piece taken out (a middle one, or the last),
// or with the first piece alone said to be all, the profile is left out and the picture is in
// the device space, its data still byte for byte: a reader has no broken profile to apply
// (poppler says "Couldn't link the profiles" when it is given one).
TEST_F(AcrobatServer, JpegsWithHalfAProfileHaveNone) {
  Magick::InitializeMagick(nullptr);
  const std::string cmykProfile =
      plat::FileText("/usr/share/color/icc/ghostscript/default_cmyk.icc");
  ASSERT_GT(cmykProfile.size(), 2u * 65519);
  std::string whole;
  {
    Magick::Image picture(Magick::Geometry(48, 32), Magick::Color("white"));
    picture.read("plasma:fractal");
    picture.colorSpace(MagickCore::CMYKColorspace);
    picture.profile("ICC", Magick::Blob(cmykProfile.data(), cmykProfile.size()));
    Magick::Blob blob;
    picture.magick("JPEG");
    picture.write(&blob);
    whole.assign(static_cast<const char*>(blob.data()), blob.length());
  }
  // The APP2 pieces of the profile: where each begins and how long it is, marker included.
  std::vector<std::pair<size_t, size_t>> pieces;
  for (size_t at = whole.find("\xFF\xE2"); at != std::string::npos;
       at = whole.find("\xFF\xE2", at + 2))
    if (whole.compare(at + 4, 12, std::string("ICC_PROFILE\0", 12)) == 0)
      pieces.emplace_back(at, 2 + (size_t(uint8_t(whole[at + 2])) << 8 | uint8_t(whole[at + 3])));
  ASSERT_GE(pieces.size(), 3u);
  auto without = [&](size_t k) {
    return whole.substr(0, pieces[k].first) + whole.substr(pieces[k].first + pieces[k].second);
  };
  // The first piece alone, said to be the only one: every piece there, the profile in them
  // shorter than its header says.
  std::string cut = whole;
  for (size_t k = pieces.size() - 1; k > 0; --k)
    cut = cut.substr(0, pieces[k].first) + cut.substr(pieces[k].first + pieces[k].second);
  cut[pieces[0].first + 17] = 1;
  struct Case {
    const char* name;
    std::string bytes;
    const char* color;
  } cases[] = {{"whole.jpg", whole, "icc"},
               {"middle-missing.jpg", without(1), "cmyk"},
               {"last-missing.jpg", without(pieces.size() - 1), "cmyk"},
               {"profile-cut.jpg", cut, "cmyk"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Host(c.name), std::ios::binary) << c.bytes;
    fs::remove(Host("out.pdf"));
    ASSERT_TRUE(SavedAsPdf(Host(c.name), Host("out.pdf"), Path(c.name), Path("out.pdf")));
    const std::vector<plat::ListedImage> images = plat::ListedImages(Host("out.pdf").string());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].color, c.color);
    EXPECT_EQ(images[0].encoding, "jpeg");
    EXPECT_TRUE(plat::acrobat::testing::RunProgram(
                    {"qpdf", "--show-object=" + std::to_string(images[0].object),
                     "--raw-stream-data", Host("out.pdf")})
                    .output == c.bytes);
    if (std::string(c.color) == "icc") {
      EXPECT_TRUE(IccProfileIn(Host("out.pdf")) == cmykProfile);
    }
    const std::string said = plat::acrobat::testing::RunProgram(
                                 {"pdftoppm", "-r", "72", "-png", Host("out.pdf"), Host("shown")})
                                 .output;
    EXPECT_EQ(said.find("Couldn't"), std::string::npos) << said;
  }
}

// Pictures without their whole data open nothing, and the view says so: a JPEG cut short in
// its scan (the suite's), one cut before its scan (a tenth of the IJG's test picture: the
// decoder makes up grey for the rest) and one cut half-way through its one scan (the decoder
// only warns that the data ends), a TIFF whose strip lies past the end of the file, one whose
// last strip is cut short (libtiff's LZW page cut half-way: the coder reports a read error
// and makes up the rest), and a fuzzed tiled TIFF of the suite whose tiles all lie past the
// end (the coder makes up a black page for it without an error).
TEST_F(AcrobatServer, PicturesThatDoNotDecodeWholeOpenNothing) {
  const std::string original = plat::FileText(fs::path(PICTURES) / "testorig.jpg");
  ASSERT_GT(original.size(), 5000u);
  std::ofstream(Host("cut.jpg"), std::ios::binary) << original.substr(0, original.size() / 10);
  // A baseline picture of one scan, which begins at about a tenth of the file: half-way is
  // inside it.
  const size_t scan = original.find("\xFF\xDA");
  ASSERT_NE(original.find("\xFF\xC0"), std::string::npos);
  ASSERT_LT(scan, original.size() / 2);
  ASSERT_EQ(original.find("\xFF\xDA", scan + 2), std::string::npos);
  std::ofstream(Host("half.jpg"), std::ios::binary) << original.substr(0, original.size() / 2);
  {
    // The strip begins after the directory and runs to the end of the file.
    const std::string page = plat::FileText(fs::path(PICTURES) / "lzw-single-strip.tiff");
    ASSERT_EQ(page.compare(4, 4, std::string("\x08\0\0\0", 4)), 0);
    std::ofstream(Host("cut-strip.tif"), std::ios::binary) << page.substr(0, page.size() / 2);
  }
  fs::copy_file(fs::path(PICTURES) / "truncated_jpeg.jpg", Host("truncated_jpeg.jpg"));
  fs::copy_file(fs::path(PICTURES) / "g4_orientation_2.tif", Host("past.tif"));
  ASSERT_TRUE(plat::acrobat::testing::PlaceTiffStripPastTheEnd(Host("past.tif")));
  const char* const tiles = "crash-86214e58da443d2b80820cff9677a38a33dcbbca.tif";
  fs::copy_file(fs::path(PICTURES) / tiles, Host("tiles.tif"));
  for (const char* name :
       {"truncated_jpeg.jpg", "cut.jpg", "half.jpg", "past.tif", "cut-strip.tif", "tiles.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SavedAsPdf(Host(name), Host("out.pdf"), Path(name), Path("out.pdf")));
    EXPECT_FALSE(fs::exists(Host("out.pdf")));
  }
  // The whole picture of each opens, also one that lacks only its end marker (every pixel's
  // data is there; readers show it whole).
  fs::copy_file(fs::path(PICTURES) / "testorig.jpg", Host("testorig.jpg"));
  fs::copy_file(fs::path(PICTURES) / "g4_orientation_2.tif", Host("whole.tif"));
  ASSERT_EQ(original.compare(original.size() - 2, 2, "\xFF\xD9"), 0);
  std::ofstream(Host("no-end.jpg"), std::ios::binary) << original.substr(0, original.size() - 2);
  for (const char* name : {"testorig.jpg", "whole.tif", "no-end.jpg"}) {
    SCOPED_TRACE(name);
    fs::remove(Host("out.pdf"));
    EXPECT_TRUE(SavedAsPdf(Host(name), Host("out.pdf"), Path(name), Path("out.pdf")));
    // qpdf decodes the picture's stream without a complaint (the end marker is there).
    EXPECT_EQ(plat::CommandOutput("qpdf --check '" + Host("out.pdf").string() +
                                  "' >/dev/null 2>&1; echo $?"),
              "0\n");
  }
}

// JPEGs a caller names ahead are built on other cores before they are opened: each open
// gives what it gives without the hint, in any order the caller then opens them. A list
// longer than the builds kept ahead, a picture cut short in the middle and at the end (no
// document), a name given twice, a name not in the list, and files rewritten after their
// builds began (a whole picture cut, a cut one made whole): each open sees the file as it is
// when opened, its bytes unchanged in the document.
TEST_F(AcrobatServer, JpegsNamedAheadOpenAsWhenOpenedOneByOne) {
  const std::string whole = plat::FileText(fs::path(PICTURES) / "testorig.jpg");
  const std::string cut = whole.substr(0, whole.size() / 10);
  std::vector<std::string> names;
  for (int k = 0; k < 24; ++k) {
    names.push_back("p" + std::to_string(k) + ".jpg");
    std::ofstream(Host(names.back()), std::ios::binary) << (k == 7 || k == 23 ? cut : whole);
  }
  std::ofstream(Host("other.jpg"), std::ios::binary) << whole;
  std::vector<std::string> listed;
  for (const std::string& name : names)
    listed.push_back(Path(name));
  listed.insert(listed.begin() + 5, Path("p2.jpg"));  // opened twice
  const plat::OpeningAhead ahead(listed);
  auto opens = [&](const std::string& name, const std::string& expected) {
    SCOPED_TRACE(name);
    fs::remove(Host("out.pdf"));
    const bool opened = SavedAsPdf(Host(name), Host("out.pdf"), Path(name), Path("out.pdf"));
    EXPECT_EQ(opened, !expected.empty());
    if (!opened || expected.empty()) return;
    const std::vector<plat::ListedImage> images = plat::ListedImages(Host("out.pdf").string());
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(plat::acrobat::testing::RunProgram(
                  {"qpdf", "--show-object=" + std::to_string(images[0].object), "--raw-stream-data",
                   Host("out.pdf")})
                  .output,
              expected);
  };
  opens("p0.jpg", whole);
  // Built ahead by now or being built: rewritten, they open as they are now.
  std::ofstream(Host("p3.jpg"), std::ios::binary | std::ios::trunc) << cut;
  std::ofstream(Host("p7.jpg"), std::ios::binary | std::ios::trunc) << whole;
  for (int k = 1; k < 24; ++k) {
    if (k == 5) opens("p2.jpg", whole);
    if (k == 12) opens("other.jpg", whole);
    opens(names[k], k == 3 || k == 23 ? "" : whole);
  }
}

TEST_F(AcrobatServer, ImagesOpenAsOnePageDocuments) {
  // 144 x 72 pixels at 144 dpi: one inch by half an inch; GIF states no resolution (72 dpi)
  // and a PhotoCD image has the format's base size.
  struct Case {
    const char* name;
    const char* format;
    int32_t width, height;
  } cases[] = {{"a.gif", "GIF", 144, 72},  {"a.bmp", "BMP", 72, 36},  {"a.jpg", "JPEG", 72, 36},
               {"a.JPEG", "JPEG", 72, 36}, {"a.jpe", "JPEG", 72, 36}, {"a.tif", "TIFF", 72, 36},
               {"a.tiff", "TIFF", 72, 36}, {"a.png", "PNG", 72, 36},  {"a.pcx", "PCX", 72, 36},
               {"a.pcd", "PCD", 768, 512}};
  for (const Case& c : cases) {
    plat::acrobat::testing::WriteImage(Host(c.name), c.format, 144, 72, 144);
    ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
    ASSERT_TRUE(Call(view, "Open", {Path(c.name), ""}).IsExactlyTrue()) << c.name;
    ObjectRef active = Call(app, "GetActiveDoc").ToObject();
    ASSERT_TRUE(Call(active, "IsValid").IsExactlyTrue());
    ObjectRef doc = Call(active, "GetPDDoc").ToObject();
    EXPECT_EQ(Call(doc, "GetNumPages").ToLong(), 1) << c.name;
    ObjectRef size = Call(Call(doc, "AcquirePage", {int32_t(0)}), "GetSize").ToObject();
    EXPECT_EQ(Get(size, "x").ToLong(), c.width) << c.name;
    EXPECT_EQ(Get(size, "y").ToLong(), c.height) << c.name;
    ASSERT_TRUE(Call(doc, "Save", {int16_t(37), Path("out.pdf")}).IsExactlyTrue());
    EXPECT_EQ(plat::acrobat::testing::PageCountOf(Host("out.pdf")), 1);
    Call(active, "Close", {true});
  }
  // A file that is no image of its kind opens nothing, and the view says so.
  std::ofstream(Host("fake.png")) << "%!PS-Adobe-3.0\n showpage\n";
  ObjectRef view = plat::CreateObject("AcroExch.AVDoc");
  EXPECT_FALSE(Call(view, "Open", {Path("fake.png"), ""}).IsExactlyTrue());
  ObjectRef active = Call(app, "GetActiveDoc").ToObject();
  ASSERT_TRUE(active);
  EXPECT_FALSE(Call(active, "IsValid").IsExactlyTrue());
  EXPECT_EQ(ErrorOf([&] { Call(active, "GetPDDoc"); }), kErrNotOpened);
}

TEST_F(AcrobatServer, ViewsHaveViewerWindows) {
  plat::acrobat::testing::WritePdf(Host("one.pdf"), {{{"x"}}});
  plat::acrobat::testing::WritePdf(Host("two.pdf"), {{{"y"}}});
  ObjectRef v1 = plat::CreateObject("AcroExch.AVDoc");
  ObjectRef v2 = plat::CreateObject("AcroExch.AVDoc");
  ASSERT_TRUE(Call(v1, "Open", {Path("one.pdf"), ""}).IsExactlyTrue());
  ASSERT_TRUE(Call(v2, "Open", {Path("two.pdf"), "Shown As"}).IsExactlyTrue());
  EXPECT_NE(plat::FindWindow("", "adobe acrobat - [one.pdf]"), 0);
  plat::Hwnd second = plat::FindWindow("", "Adobe Acrobat - [Shown As]");
  ASSERT_NE(second, 0);
  EXPECT_EQ(Call(Call(app, "GetActiveDoc"), "GetTitle").ToString(), "Shown As");

  // Opening a file that is shown brings its view to the front.
  ObjectRef again = plat::CreateObject("AcroExch.AVDoc");
  EXPECT_TRUE(Call(again, "Open", {Path("one.pdf"), ""}).IsExactlyTrue());
  EXPECT_EQ(Call(Call(app, "GetActiveDoc"), "GetTitle").ToString(), "one.pdf");

  // A close message from outside ends the view; Close and Exit close the windows.
  plat::SendMessage(second, plat::kWmClose, 0, 0);
  EXPECT_FALSE(Call(v2, "IsValid").IsExactlyTrue());
  EXPECT_TRUE(Call(v1, "Close", {true}).IsExactlyTrue());
  EXPECT_EQ(plat::FindWindow("", "adobe acrobat - [one.pdf]"), 0);
  EXPECT_TRUE(Get(app, "GetActiveDoc").IsNothing());

  ObjectRef doc = OpenDoc("two.pdf");
  ObjectRef view = Call(doc, "OpenAVDoc", {"two.pdf"}).ToObject();
  EXPECT_TRUE(Call(view, "IsValid").IsExactlyTrue());
  EXPECT_NE(plat::FindWindow("", "adobe acrobat - [two.pdf]"), 0);
  Call(app, "Exit");
  EXPECT_EQ(plat::FindWindow("", "adobe acrobat - [two.pdf]"), 0);
  EXPECT_FALSE(Call(view, "IsValid").IsExactlyTrue());
}

// The "Open" command asks for the path, and for the password of an encrypted file, in
// dialogs of the window station; unanswered it opens nothing.
TEST_F(AcrobatServer, OpenCommandAsksForPathAndPassword) {
  plat::acrobat::testing::WritePdf(Host("locked file.pdf"), {{{"p1"}, {"p2"}}, {}, "s3cret"});
  plat::SetRootSetting("windows", "dialog_timeout_ms", "2000");
  plat::VirtualClock clock;
  plat::ScopedClock useClock(clock);
  std::vector<std::string> answers = {Path("locked file.pdf"), "s3cret"};
  std::vector<std::string> asked;
  clock.OnSleep([&](uint32_t) {
    for (const char* title : {"Open", "Password"}) {
      plat::Hwnd dialog = plat::FindWindow("", title);
      if (dialog == 0 || answers.empty()) continue;
      asked.push_back(title);
      plat::SetControlText(dialog, 1, answers.front());
      answers.erase(answers.begin());
      plat::PressDefaultButton(dialog);
    }
  });
  ASSERT_TRUE(Call(app, "MenuItemExecute", {"Open"}).IsExactlyTrue());
  EXPECT_EQ(asked, (std::vector<std::string>{"Open", "Password"}));
  ObjectRef view = Call(app, "GetActiveDoc").ToObject();
  ASSERT_TRUE(view);
  EXPECT_EQ(Call(Call(view, "GetPDDoc"), "GetNumPages").ToLong(), 2);
  EXPECT_NE(plat::FindWindow("", "adobe acrobat - [locked file.pdf]"), 0);
  Call(app, "Exit");

  // A wrong password, or nobody answering: nothing is open, and the active view says why.
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    const char* why;
  } cases[] = {{"wrong password",
                {Path("locked file.pdf"), "wrong"},
                "The file C:\\locked file.pdf could not be opened: the password is not correct."},
               {"nobody answers", {}, "No file was opened: nobody answered the Open dialog."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answers = c.answers;
    EXPECT_FALSE(Call(app, "MenuItemExecute", {"Open"}).IsExactlyTrue());
    ObjectRef failed = Call(app, "GetActiveDoc").ToObject();
    ASSERT_TRUE(failed);
    EXPECT_FALSE(Call(failed, "IsValid").IsExactlyTrue());
    try {
      Call(failed, "GetPDDoc");
      ADD_FAILURE();
    } catch (const plat::AutomationError& e) {
      EXPECT_NE(e.description().find(c.why), std::string::npos) << e.description();
    }
    Call(app, "Exit");
  }
  EXPECT_FALSE(Call(app, "MenuItemExecute", {"NoSuchCommand"}).IsExactlyTrue());
}

}  // namespace
