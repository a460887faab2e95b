// Notepad's reading of a file's encoding and its page layout, and the PostScript it prints
// distilled by Ghostscript and read back by pdftotext.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "notepad_print.h"
#include "win/testing.h"

namespace plat::notepad {
namespace {

namespace fs = std::filesystem;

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

TEST(NotepadText, ArabicLettersTakeTheFormTheirNeighboursGive) {
  struct Case {
    const char* name;
    std::u32string logical, joined;
  } cases[] = {
      // beh initial, yeh medial, teh final
      {"a word of joining letters", U"\u0628\u064A\u062A", U"\uFE91\uFEF4\uFE96"},
      // dal, alef and reh join only to the letter before them: nothing joins here
      {"right-joining letters alone", U"\u062F\u0627\u0631", U"\u062F\u0627\u0631"},
      // lam initial and alef final, not made into one ligature: the line keeps its length
      {"lam alef", U"\u0644\u0627", U"\uFEDF\uFE8E"},
      // a vowel sign between two letters does not break the joining, and stays as it is
      {"across a vowel sign", U"\u0628\u064E\u062A", U"\uFE91\u064E\uFE96"},
      {"a space breaks it", U"\u0628 \u062A", U"\u0628 \u062A"},
      {"other scripts untouched", U"abc \u05E9\u05DC 12", U"abc \u05E9\u05DC 12"},
      // hamza joins nothing, so the beh after it begins a word
      {"after a non-joining letter", U"\u0621\u0628\u062A", U"\u0621\uFE91\uFE96"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(Joined(c.logical) == c.joined) << c.name;
}

TEST(NotepadPostScript, ArabicIsDrawnJoinedAndReadsAsItsLetters) {
  const fs::path dir =
      fs::temp_directory_path() / ("notepad-arabic-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(PrintAndDistil(dir, U"\u0628\u064A\u062A \u0644\u0627\n", "arabic.txt"));
  const std::string ps = plat::FileText(dir / "job.ps");
  EXPECT_NE(ps.find("/behinitialarabic"), std::string::npos);
  EXPECT_NE(ps.find("/tehfinalarabic"), std::string::npos);
  // The text layer holds the letters themselves, not their joined forms (pdftotext gives
  // right-to-left text back in its logical order).
  const std::string got = plat::CommandOutput("pdftotext " + (dir / "job.pdf").string() + " -");
  EXPECT_NE(got.find("\u0644\u0627"), std::string::npos) << got;
  EXPECT_NE(got.find("\u0628\u064A\u062A"), std::string::npos) << got;
  EXPECT_EQ(got.find("\uFE91"), std::string::npos) << got;
  fs::remove_all(dir);
}

// A character none of the printers' fonts has is drawn with an installed font that has it
// (the one fontconfig names first for it, embedded by Ghostscript as itself, not replaced); a
// character no installed font has is Courier's glyph name, which draws nothing, and the
// outline of a box in its column. The text layer holds every character.
TEST(NotepadPostScript, OtherCharactersComeFromInstalledFontsOrAreBoxes) {
  const fs::path dir =
      fs::temp_directory_path() / ("notepad-installed-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // Devanagari ka, mathematical bold italic capital alpha, then a private character of plane 16.
  ASSERT_TRUE(PrintAndDistil(dir, U"\u0915 \U0001D71C x\U0010FFFD\n", "scripts.txt"));
  const std::string ps = plat::FileText(dir / "job.ps");
  struct Case {
    const char* name;
    const char* charset;  // for fc-list
    const char* unicode;  // as the glyph's text in the font's map
  } cases[] = {{"Devanagari", "915", "<0915>"}, {"Greek beyond the plane", "1d71c", "<D835DF1C>"}};
  const std::string fonts = plat::CommandOutput("pdffonts " + (dir / "job.pdf").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The font whose map gives the character: "/NpF<n> [ ... ] /<font> << /<glyph> <hex> ...".
    const size_t at = ps.find(c.unicode);
    ASSERT_NE(at, std::string::npos);
    const size_t open = ps.rfind(" <<", at);
    const size_t slash = ps.rfind(" /", open);
    ASSERT_TRUE(open != std::string::npos && slash != std::string::npos);
    const std::string name = ps.substr(slash + 2, open - slash - 2);
    const std::string having =
        plat::CommandOutput(std::string("fc-list ':charset=") + c.charset + "' postscriptname");
    EXPECT_NE(having.find("=" + name + "\n"), std::string::npos) << name << "\n" << having;
    EXPECT_NE(fonts.find("+" + name + " "), std::string::npos) << name << "\n" << fonts;
  }
  // The box: in the sixth column (54 + 5 x 6 points), a little narrower, seven points high.
  EXPECT_NE(ps.find("84.75 778 4.5 7 B"), std::string::npos);
  const std::string text = plat::CommandOutput("pdftotext " + (dir / "job.pdf").string() + " -");
  for (const char* expected : {"\u0915", "\U0001D71C", "x\U0010FFFD"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  fs::remove_all(dir);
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
