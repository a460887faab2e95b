// Notepad's reading of a file's encoding and its page layout, and the PostScript it prints
// distilled by Ghostscript and read back by pdftotext.
#include <gtest/gtest.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "automation/text.h"
#include "installed_fonts.h"
#include "notepad_print.h"
#include "win/testing.h"

namespace plat::notepad {
namespace {

namespace fs = std::filesystem;

// `text` in its canonically decomposed spelling (letters and their marks apart).
std::u32string Decomposed(const std::u32string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::UnicodeString out =
      nfd->normalize(icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                                   static_cast<int32_t>(text.size())),
                     status);
  std::u32string result(static_cast<size_t>(out.countChar32()), U'\0');
  out.toUTF32(reinterpret_cast<UChar32*>(result.data()), static_cast<int32_t>(result.size()),
              status);
  return result;
}

TEST(NotepadText, EncodingsAreReadAsSuch) {
  struct Case {
    const char* name;
    std::string bytes;
    Encoding encoding;
    std::u32string text;
  } cases[] = {
      {"utf-8",
       "caf\xC3\xA9 Stra\xC3\x9F"
       "e",
       Encoding::kUtf8, U"café Straße"},
      {"utf-8 with mark",
       "\xEF\xBB\xBF\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       Encoding::kUtf8Bom, U"Łódź"},
      {"utf-16 little endian",
       std::string("\xFF\xFE"
                   "a\0\xE9\0\x3D\xD8\x00\xDE",
                   10),
       Encoding::kUtf16Le, U"aé\U0001F600"},
      {"utf-16 big endian", std::string("\xFE\xFF\0a\0\xDF\x04\x10", 8), Encoding::kUtf16Be,
       U"aßА"},
      {"latin-1",
       "caf\xE9 Stra\xDF"
       "e \x80",
       Encoding::kAnsi, U"café Straße €"},
      {"utf-8 cut short is latin-1", "ab\xC3", Encoding::kAnsi, U"abÃ"},
      {"lone surrogate",
       std::string("\xFF\xFE\x00\xD8"
                   "b\0",
                   6),
       Encoding::kUtf16Le, U"\uFFFDb"},
      {"empty", "", Encoding::kUtf8, U""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectEncoding(c.bytes), c.encoding) << c.name;
    EXPECT_TRUE(Decode(c.bytes) == c.text) << c.name;
  }
}

TEST(NotepadText, LayOutKeepsLinesExpandsTabsBreaksPagesAndWraps) {
  // Line breaks of every kind, a tab, a form feed in mid-line, control characters.
  auto pages = LayOut(U"one\r\ntwo\rthree\nab\tc\x01\x7F\nx\fy");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0] == (Page{U"one", U"two", U"three", U"ab      c", U"x"}));
  EXPECT_TRUE(pages[1] == Page{U"y"});
  // Empty lines stay; a trailing line break adds no line.
  EXPECT_TRUE(LayOut(U"a\n\nb\n") == (std::vector<Page>{{U"a", U"", U"b"}}));
  // An empty text is one empty page; a form feed alone starts a second one.
  EXPECT_TRUE(LayOut(U"") == std::vector<Page>(1));
  EXPECT_EQ(LayOut(U"\f").size(), 2u);
  // Long lines wrap at the page's width; a tab at the edge goes on.
  std::u32string longLine(kColumns + 5, U'x');
  auto wrapped = LayOut(longLine);
  ASSERT_EQ(wrapped[0].size(), 2u);
  EXPECT_EQ(wrapped[0][0].size(), size_t(kColumns));
  EXPECT_EQ(wrapped[0][1].size(), 5u);
  auto tabbed = LayOut(std::u32string(kColumns - 2, U'x') + U"\ty");
  EXPECT_TRUE(tabbed[0][0] == std::u32string(kColumns - 2, U'x') + U"  ");
  EXPECT_TRUE(tabbed[0][1] == U"y");
  tabbed = LayOut(std::u32string(kColumns, U'x') + U"\ty");
  EXPECT_TRUE(tabbed[0][1] == U"        y");
  // 130 lines are three pages of 60, 60 and 10.
  std::u32string many;
  for (int i = 0; i < 130; ++i)
    many += U"l\n";
  auto paged = LayOut(many);
  ASSERT_EQ(paged.size(), 3u);
  EXPECT_EQ(paged[0].size(), size_t(kLinesPerPage));
  EXPECT_EQ(paged[2].size(), 10u);
}

TEST(NotepadText, DoubleWidthCharactersTakeTwoColumns) {
  EXPECT_EQ(Columns(U'a'), 1);
  EXPECT_EQ(Columns(U'\u00E9'), 1);
  EXPECT_EQ(Columns(U'\u0627'), 1);
  EXPECT_EQ(Columns(U'\u4E2D'), 2);
  EXPECT_EQ(Columns(U'\u3042'), 2);
  EXPECT_EQ(Columns(U'\uFF21'), 2);
  EXPECT_EQ(Columns(U'\U00020000'), 2);
  // 40 ideographs fill a line; the 41st goes on the next. After 79 narrow columns an
  // ideograph does not fit and goes whole onto the next line.
  auto pages = LayOut(std::u32string(41, U'\u4E2D'));
  ASSERT_EQ(pages[0].size(), 2u);
  EXPECT_EQ(pages[0][0].size(), 40u);
  EXPECT_TRUE(pages[0][1] == U"\u4E2D");
  pages = LayOut(std::u32string(kColumns - 1, U'x') + U"\u4E2Dy");
  ASSERT_EQ(pages[0].size(), 2u);
  EXPECT_EQ(pages[0][0].size(), size_t(kColumns - 1));
  EXPECT_TRUE(pages[0][1] == U"\u4E2Dy");
  // A tab after an ideograph goes to column 8 counted in columns.
  EXPECT_TRUE(LayOut(U"\u4E2D\tz")[0][0] == U"\u4E2D      z");
}

TEST(NotepadText, MarksTakeNoColumnAndClustersStayTogether) {
  struct Case {
    const char* name;
    char32_t c;
    int columns;
  } cases[] = {
      {"combining acute", U'\u0301', 0},
      {"devanagari virama", U'\u094D', 0},
      {"devanagari vowel sign i, a spacing mark", U'\u093F', 1},
      {"thai vowel above", U'\u0E34', 0},
      {"arabic fatha", U'\u064E', 0},
      {"zero width joiner", U'\u200D', 0},
      {"variation selector", U'\uFE0F', 0},
      {"hangul vowel jamo", U'\u1161', 0},
      {"full-width digit", U'\uFF13', 2},
      {"half-width katakana", U'\uFF71', 1},
      {"compatibility ideograph", U'\uF900', 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Columns(c.c), c.columns) << c.name;
  // After 79 columns, a cluster of one column fits whole, marks and all; one of two (a
  // consonant with its vowel sign) goes whole onto the next line.
  struct Wrap {
    const char* name;
    std::u32string cluster;
    bool fits;
  } wraps[] = {{"letter and two marks", U"e\u0302\u0301", true},
               {"letter with a mark below and one above", U"\u1EA1\u0308", true},
               {"thai consonant, vowel and tone marks", U"\u0E17\u0E35\u0E48", true},
               {"consonant and vowel sign", U"\u0915\u093F", false}};
  const std::u32string before(kColumns - 1, U'x');
  for (const Wrap& w : wraps) {
    const auto pages = LayOut(before + w.cluster + U"y");
    ASSERT_EQ(pages[0].size(), 2u) << w.name;
    EXPECT_TRUE(pages[0][0] == (w.fits ? before + w.cluster : before)) << w.name;
    EXPECT_TRUE(pages[0][1] == (w.fits ? U"y" : w.cluster + U"y")) << w.name;
  }
}

TEST(NotepadText, RightToLeftLinesInVisualOrder) {
  struct Case {
    const char* name;
    std::u32string logical, visual;
  } cases[] = {
      {"latin stays", U"abc (1) def", U"abc (1) def"},
      {"arabic reversed", U"\u0627\u0628\u062A", U"\u062A\u0628\u0627"},
      {"arabic words and a number", U"\u0627\u0628 \u062A\u062B 2024",
       U"2024 \u062B\u062A \u0628\u0627"},
      {"hebrew in a latin line", U"say \u05E9\u05DC\u05D5\u05DD now",
       U"say \u05DD\u05D5\u05DC\u05E9 now"},
      {"latin word in a hebrew line", U"\u05D0\u05D1 abc \u05D2", U"\u05D2 abc \u05D1\u05D0"},
      {"brackets mirrored", U"\u05D0(\u05D1)", U"(\u05D1)\u05D0"},
      {"arabic-indic digits keep their order", U"\u0627 \u0661\u0662", U"\u0661\u0662 \u0627"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(VisualOrder(c.logical) == c.visual) << c.name;
}

// `text` laid out and printed as `dir`/job.ps, and that distilled by Ghostscript into
// `dir`/job.pdf; whether Ghostscript took it.
bool PrintAndDistil(const fs::path& dir, const std::u32string& text, const std::string& title) {
  {
    std::ofstream out(dir / "job.ps", std::ios::binary);
    WritePostScript(LayOut(text), title, out);
  }
  return std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile=" +
                      (dir / "job.pdf").string() + " " + (dir / "job.ps").string() +
                      " </dev/null >/dev/null 2>&1")
                         .c_str()) == 0;
}

// A line of text and what it stands for, for tables of cases.
struct NamedLine {
  const char* name;
  std::u32string line;
};

// The lines pdftotext reads from a PDF.
std::vector<std::string> TextLines(const fs::path& pdf) {
  std::istringstream text(plat::CommandOutput("pdftotext " + pdf.string() + " -"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);)
    if (!line.empty() && line != "\f") lines.push_back(line);
  return lines;
}

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text)
    out += ChrW(static_cast<int32_t>(c));
  return out;
}

// A folder of the test's own under the temporary folder, removed at the end.
struct TestFolder {
  fs::path path;
  explicit TestFolder(const std::string& name)
      : path(fs::temp_directory_path() / ("notepad-" + name + "-" + std::to_string(getpid()))) {
    fs::create_directories(path);
  }
  ~TestFolder() { fs::remove_all(path); }
};

// The baseline of line `line` (from 0), in points from the page's top.
double Baseline(size_t line) {
  return 64 + 12 * static_cast<double>(line);
}

// Arabic is shaped: each letter in the form its neighbours give it, lam and alef as their
// ligature, the vowel sign on its letter; the text layer holds the letters themselves.
TEST(NotepadPostScript, ArabicIsDrawnJoinedAndReadsAsItsLetters) {
  TestFolder dir("arabic");
  ASSERT_TRUE(PrintAndDistil(dir.path, U"\u0628\u064E\u064A\u062A \u0644\u0627\n", "arabic.txt"));
  const std::string ps = plat::FileText(dir.path / "job.ps");
  // The glyphs of DejaVuSansMono's presentation forms: beh initial, yeh medial, teh final and
  // the lam-alef ligature, each mapped to a code of a set of that font.
  InstalledFonts fonts({"DejaVuSansMono"});
  ASSERT_GT(fonts.Count(), 0);
  ASSERT_EQ(fonts.PostScriptName(0), "DejaVuSansMono");
  const size_t set = ps.find(" /DejaVuSansMono [");
  ASSERT_NE(set, std::string::npos);
  const std::string glyphs = ps.substr(set, ps.find(" ] ", set) - set);
  for (char32_t form : {U'\uFE91', U'\uFEF4', U'\uFE96', U'\uFEFB', U'\u064E'}) {
    const std::optional<uint32_t> glyph = fonts.GlyphOf(0, form);
    ASSERT_TRUE(glyph) << std::hex << unsigned(form);
    EXPECT_TRUE(
        std::regex_search(glyphs, std::regex(" /c[0-9]+ " + std::to_string(*glyph) + "( |$)")))
        << std::hex << unsigned(form) << "\n"
        << glyphs;
  }
  // pdftotext gives right-to-left text back in its logical order.
  const std::string got =
      plat::CommandOutput("pdftotext " + (dir.path / "job.pdf").string() + " -");
  EXPECT_NE(got.find("\u0644\u0627"), std::string::npos) << got;
  EXPECT_NE(got.find("\u0628\u064E\u064A\u062A"), std::string::npos) << got;
  EXPECT_EQ(got.find("\uFE91"), std::string::npos) << got;
  EXPECT_EQ(got.find("\uFEFB"), std::string::npos) << got;
}

// A character none of the printers' fonts has is drawn with an installed font that has it
// (the one fontconfig names first for it, embedded by Ghostscript as itself, not replaced); a
// character no installed font has is the outline of a box in its column. The text layer holds
// every character.
TEST(NotepadPostScript, OtherCharactersComeFromInstalledFontsOrAreBoxes) {
  TestFolder dir("installed");
  // Devanagari ka, mathematical bold italic capital alpha, then a private character of plane 16.
  ASSERT_TRUE(PrintAndDistil(dir.path, U"\u0915 \U0001D71C x\U0010FFFD\n", "scripts.txt"));
  const std::string ps = plat::FileText(dir.path / "job.ps");
  struct Case {
    const char* name;
    const char* charset;  // for fc-list
    const char* unicode;  // as the glyph's text in the font's map
  } cases[] = {{"Devanagari", "915", "<0915>"}, {"Greek beyond the plane", "1d71c", "<D835DF1C>"}};
  const std::string fonts = plat::CommandOutput("pdffonts " + (dir.path / "job.pdf").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The set whose map gives the character: "/NpF<n> /<font> [ ... ] [ ... ] << ... >> NpGlyphs".
    const size_t at = ps.find(c.unicode);
    ASSERT_NE(at, std::string::npos);
    const size_t line = ps.rfind("\n/NpF", at);
    ASSERT_NE(line, std::string::npos);
    const size_t slash = ps.find(" /", line + 1);
    const std::string name = ps.substr(slash + 2, ps.find(' ', slash + 2) - slash - 2);
    const std::string having =
        plat::CommandOutput(std::string("fc-list ':charset=") + c.charset + "' postscriptname");
    EXPECT_NE(having.find("=" + name + "\n"), std::string::npos) << name << "\n" << having;
    EXPECT_NE(fonts.find("+" + name + " "), std::string::npos) << name << "\n" << fonts;
  }
  // The box: in the sixth column (54 + 5 x 6 points), a little narrower, seven points high.
  EXPECT_NE(ps.find("84.75 778 4.5 7 B"), std::string::npos);
  const std::string text =
      plat::CommandOutput("pdftotext " + (dir.path / "job.pdf").string() + " -");
  for (const char* expected : {"\u0915", "\U0001D71C", "x\U0010FFFD"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

// Lines of the Universal Declaration of Human Rights (eric-muller/udhr, commit f93dd614,
// data/udhr/udhr_<language>.xml), each shaped as a text program shapes its script and read
// back as written: every line inked, no character a box, pdftotext's line the file's line.
TEST(NotepadPostScript, ScriptsAreShapedAndReadBackAsWritten) {
  NamedLine cases[] = {
      {"Vietnamese", U"Tất cả mọi người sinh ra đều được tự do và bình đẳng về nhân phẩm"},
      {"Vietnamese decomposed", U""},  // the line above in its decomposed spelling
      {"Hindi", U"१० दिसम्बर १९४८ को यूनाइटेड नेशन्स की जनरल असेम्बली ने मानव अधिकारों की सार्वभौम"},
      {"Thai", U"คนทุกคนมีสิทธิในการดำรงชีวิต เสรีภาพ และความมั่นคงแห่งตัวตน"},
      {"Japanese", U"（1948.12.10 第３回国連総会採択）"},
      {"Japanese article 3", U"すべての人は、生命、自由及び身体の安全に対する権利を有する。"},
      {"Chinese", U"1948 年 12 月 10 日，联合国大会通过并颁布《世界人权宣言》。"},
      {"Bengali", U"জীবন, স্বাধীনতা এবং দৈহিক নিরাপত্তায় প্রত্যেকের অধিকার আছে।"},
      {"Tamil", U"வாழ்வதற்கும், சுதந்திரத்திற்கும் பாதுகாப்பிற்கும் சகலரும்"},
  };
  cases[1].line = Decomposed(cases[0].line);
  ASSERT_GT(cases[1].line.size(), cases[0].line.size() + 20);
  std::u32string text;
  for (const NamedLine& c : cases)
    text += c.line + U"\n";
  TestFolder dir("udhr");
  ASSERT_TRUE(PrintAndDistil(dir.path, text, "udhr.txt"));
  // Every character has a font: no box is drawn.
  EXPECT_EQ(plat::FileText(dir.path / "job.ps").find(" 7 B\n"), std::string::npos);
  const std::vector<std::string> lines = TextLines(dir.path / "job.pdf");
  const plat::RenderedPage page = plat::RenderPage((dir.path / "job.pdf").string(), 144);
  ASSERT_GT(page.width, 0);
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    const std::string line = Utf8(cases[k].line);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
        << line << "\n"
        << plat::CommandOutput("pdftotext " + (dir.path / "job.pdf").string() + " -");
    EXPECT_GT(page.InkBetween(Baseline(k) - 9, Baseline(k) + 3), 100);
  }
}

// Lines of the same texts drawn as HarfBuzz's own hb-shape shapes them with the font the PDF
// embeds (mutool lists the glyphs the PDF draws, by name, in their order): Devanagari vowel
// signs before their consonant, conjuncts and the repha, Bengali and Tamil two-part vowels,
// Thai marks, Arabic letters joined and lam-alef as one glyph.
TEST(NotepadPostScript, SyllablesAreDrawnAsHarfBuzzShapesThem) {
  for (const char* tool : {"mutool", "hb-shape"})
    if (plat::CommandOutput(std::string("command -v ") + tool).empty())
      GTEST_SKIP() << tool << " is not installed";
  NamedLine cases[] = {
      {"Hindi", U"मानव अधिकारों की सार्वभौम घोषणा"},
      {"Hindi conjuncts", U"दिसम्बर स्वतन्त्रता किया"},
      {"Bengali", U"মানবাধিকারের সার্বজনীন ঘোষণাপত্র"},
      {"Tamil", U"வாழ்வதற்கும் சகலரும் உரிமையுடையோராவர்"},
      {"Thai", U"คนทุกคนมีสิทธิในการดำรงชีวิต"},
      {"Arabic", U"لكل فرد الحق في الحياة والحرية وسلامة شخصه"},
  };
  std::u32string text;
  for (const NamedLine& c : cases)
    text += c.line + U"\n";
  TestFolder dir("shaped");
  ASSERT_TRUE(PrintAndDistil(dir.path, text, "shaped.txt"));
  // The glyphs drawn on each line but the blank ones, and the font of the first.
  struct Drawn {
    std::string font;
    std::vector<std::string> glyphs;
  };
  std::map<int, Drawn> drawn;
  const std::string trace =
      plat::CommandOutput("mutool trace " + (dir.path / "job.pdf").string() + " 2>/dev/null");
  const std::regex item(
      R"re(<span font="(?:[A-Z]{6}\+)?([^"]+)"|<g unicode="(?:[^"]|&quot;)*" glyph="([^"]+)" x="[^"]+" y="([^"]+)")re");
  std::string font;
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), item);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1].matched) {
      font = (*it)[1];
      continue;
    }
    if ((*it)[2] == "space") continue;
    const int line = int(std::lround((778 - std::stod((*it)[3])) / 12));
    Drawn& d = drawn[line];
    if (d.glyphs.empty()) d.font = font;
    d.glyphs.push_back((*it)[2]);
  }
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    const Drawn& d = drawn[int(k)];
    ASSERT_FALSE(d.font.empty());
    std::string file = plat::CommandOutput("fc-list ':postscriptname=" + d.font + "' file");
    file = file.substr(0, file.find(':'));
    ASSERT_FALSE(file.empty()) << d.font;
    // hb-shape: "[name|name|...]"
    std::string shaped = plat::CommandOutput("hb-shape --no-positions --no-clusters --font-file='" +
                                             file + "' --text='" + Utf8(cases[k].line) + "'");
    shaped = shaped.substr(1, shaped.find(']') - 1);
    std::vector<std::string> expected;
    std::istringstream names(shaped);
    for (std::string name; std::getline(names, name, '|');)
      if (name != "space") expected.push_back(name);
    EXPECT_EQ(d.glyphs, expected) << d.font;
  }
}

// Every full-width and half-width form (U+FF01-FF9F) and a compatibility ideograph (U+F900)
// drawn from the installed East Asian font, each with ink in its own columns, and read back;
// only the two white parentheses, which no installed font has, are boxes.
TEST(NotepadPostScript, FullWidthAndHalfWidthFormsAreDrawn) {
  std::u32string forms;
  for (char32_t c = 0xFF01; c <= 0xFF9F; ++c)
    forms += c;
  forms += U'\uF900';
  TestFolder dir("forms");
  ASSERT_TRUE(PrintAndDistil(dir.path, forms + U"\n", "forms.txt"));
  size_t unfound = 0;
  for (const char* c : {"ff5f", "ff60"})
    unfound += plat::CommandOutput(std::string("fc-list ':charset=") + c + "'").empty() ? 1 : 0;
  const std::string ps = plat::FileText(dir.path / "job.ps");
  size_t boxes = 0;
  for (size_t at = ps.find(" 7 B\n"); at != std::string::npos; at = ps.find(" 7 B\n", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, unfound);
  std::string read;
  for (const std::string& line : TextLines(dir.path / "job.pdf"))
    read += line;
  EXPECT_EQ(read, Utf8(forms));
  const plat::RenderedPage page = plat::RenderPage((dir.path / "job.pdf").string(), 144);
  ASSERT_GT(page.width, 0);
  size_t line = 0;
  int column = 0;
  for (char32_t c : forms) {
    if (column + Columns(c) > kColumns) ++line, column = 0;
    EXPECT_GT(page.InkBetween(Baseline(line) - 10, Baseline(line) + 3, 54 + 6.0 * column,
                              54 + 6.0 * (column + Columns(c))),
              3)
        << std::hex << unsigned(c);
    column += Columns(c);
  }
}

// A line and the same line with its letters decomposed into letter and marks render alike:
// the marks on their letters, in the letters' columns; each reads back as it was written.
TEST(NotepadPostScript, ComposedAndDecomposedSpellingsRenderAlike) {
  NamedLine cases[] = {
      {"Vietnamese", U"Tuyên ngôn toàn thế giới về nhân quyền của Liên Hợp Quốc"},
      {"Latin-1 letters of Courier", U"café Grüße à la carte"},
      {"two marks without a composed letter", U"Combining: é ạ̈ ñ"},
  };
  for (const NamedLine& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder composed("composed"), decomposed("decomposed");
    ASSERT_TRUE(PrintAndDistil(composed.path, c.line + U"\n", "composed.txt"));
    const std::u32string parts = Decomposed(c.line);
    ASSERT_NE(parts, c.line);
    ASSERT_TRUE(PrintAndDistil(decomposed.path, parts + U"\n", "decomposed.txt"));
    EXPECT_EQ(TextLines(composed.path / "job.pdf"), std::vector<std::string>{Utf8(c.line)});
    EXPECT_EQ(TextLines(decomposed.path / "job.pdf"), std::vector<std::string>{Utf8(parts)});
    const plat::RenderedPage a = plat::RenderPage((composed.path / "job.pdf").string(), 144),
                             b = plat::RenderPage((decomposed.path / "job.pdf").string(), 144);
    ASSERT_TRUE(a.width > 0 && a.width == b.width && a.height == b.height);
    int ink = 0, differ = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
      ink += a.pixels[i] < 128 ? 1 : 0;
      differ += (a.pixels[i] < 128) != (b.pixels[i] < 128) ? 1 : 0;
    }
    // Glyphs drawn as outlines differ from the same glyphs as text by a pixel here and there;
    // a mark in a column of its own would move the rest of the line.
    EXPECT_GT(ink, 300);
    EXPECT_LT(differ, ink / 10) << differ << " of " << ink;
  }
}

TEST(NotepadPostScript, GhostscriptDrawsEveryCharacterWithItsText) {
  // More than 255 characters beyond ASCII: several re-encoded fonts.
  std::u32string text = U"Straße café (x) \\ back\nГрузия Ελλάδα Łódź € “quoted”\n";
  for (char32_t c = 0x100; c < 0x150; ++c)
    text += c;
  text += U"\n";
  for (char32_t c = 0x150; c < 0x180; ++c)
    text += c;
  text += U"\n";
  for (char32_t c = 0x410; c < 0x450; ++c)
    text += c;
  text += U"\n";
  for (char32_t c = 0x391; c < 0x3AA; ++c)
    if (c != 0x3A2) text += c;
  text += U"\n\fsecond page\n";
  const fs::path dir = fs::temp_directory_path() / ("notepad-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(PrintAndDistil(dir, text, "a (b).txt"));
  const std::string info = plat::CommandOutput("pdfinfo " + (dir / "job.pdf").string());
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("595 x 842"), std::string::npos) << info;
  const std::string got =
      plat::CommandOutput("pdftotext -layout " + (dir / "job.pdf").string() + " -");
  // The text of each line comes back as it was written.
  std::string expected;
  for (char32_t c : text) {
    if (c == U'\f') continue;
    if (c < 0x80) {
      expected += char(c);
    } else if (c < 0x800) {
      expected += char(0xC0 | (c >> 6));
      expected += char(0x80 | (c & 0x3F));
    } else {
      expected += char(0xE0 | (c >> 12));
      expected += char(0x80 | ((c >> 6) & 0x3F));
      expected += char(0x80 | (c & 0x3F));
    }
  }
  std::istringstream lines(expected);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    EXPECT_NE(got.find(line), std::string::npos) << line << "\n" << got;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace plat::notepad
