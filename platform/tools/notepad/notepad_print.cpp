#include "notepad_print.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

#include "automation/text.h"
#include "installed_fonts.h"
#include "print/postscript.h"

namespace plat::notepad {

namespace {

struct GlyphName {
  char32_t code;
  const char* name;
};
constexpr GlyphName kGlyphNames[] = {
#include "glyph_names.inc"
};

// The glyph name of `c` in the printers' Courier, or nullptr where Courier has none.
const char* CourierGlyph(char32_t c) {
  auto it = std::lower_bound(std::begin(kGlyphNames), std::end(kGlyphNames), c,
                             [](const GlyphName& g, char32_t code) { return g.code < code; });
  return it != std::end(kGlyphNames) && it->code == c ? it->name : nullptr;
}

// The printers' fallback fonts, tried in this order after Courier and before the other
// installed fonts, with the size they are drawn at (points across and up): East Asian glyphs
// are a square em, widened to their two columns so that they meet.
struct PrinterFont {
  const char* name;
  double width, height;
};
constexpr PrinterFont kPrinterFonts[] = {{"DejaVuSansMono", 10, 10},
                                         {"LiberationMono", 10, 10},
                                         {"DejaVuSans", 10, 10},
                                         {"DroidSansFallback", 12, 11}};

// What finds the grapheme clusters of a text (a character with the marks on it, a syllable's
// letters that stay together); nullptr if ICU has none.
std::unique_ptr<icu::BreakIterator> ClusterIterator() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  return U_SUCCESS(status) ? std::move(clusters) : nullptr;
}

// The grapheme clusters of `text`: the index of each one's first character, and text.size()
// at the end (without an iterator, each character is a cluster).
std::vector<size_t> ClusterBounds(const std::u32string& text, icu::BreakIterator* clusters) {
  std::vector<size_t> bounds;
  if (!clusters) {
    for (size_t i = 0; i <= text.size(); ++i)
      bounds.push_back(i);
    return bounds;
  }
  const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  clusters->setText(utf16);
  // UTF-16 offsets back to character indexes: both walk the text in step.
  int32_t unit = 0;
  size_t index = 0;
  for (int32_t at = clusters->first(); at != icu::BreakIterator::DONE; at = clusters->next()) {
    while (unit < at) {
      unit += U16_IS_LEAD(utf16.charAt(unit)) && unit + 1 < utf16.length() ? 2 : 1;
      ++index;
    }
    bounds.push_back(std::min(index, text.size()));
  }
  if (bounds.empty() || bounds.back() != text.size()) bounds.push_back(text.size());
  return bounds;
}

// Characters LayOut leaves out of a line.
bool LeftOut(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFEFF;
}

bool Ignorable(char32_t c) {
  return u_hasBinaryProperty(UChar32(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool IsMark(char32_t c) {
  const int8_t type = u_charType(UChar32(c));
  return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// The direction classes the visual order needs.
enum class Dir { kLeft, kRight, kNumber, kNeutral };

Dir DirectionOf(char32_t c) {
  if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
    return (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9) ? Dir::kNumber
                                                                        : Dir::kRight;
  if (c >= U'0' && c <= U'9') return Dir::kNumber;
  if (c < 0x80) {
    const bool letter = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    return letter ? Dir::kLeft : Dir::kNeutral;
  }
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7)
    return Dir::kNeutral;
  return Dir::kLeft;
}

char32_t Mirrored(char32_t c) {
  switch (c) {
    case U'(':
      return U')';
    case U')':
      return U'(';
    case U'[':
      return U']';
    case U']':
      return U'[';
    case U'{':
      return U'}';
    case U'}':
      return U'{';
    case U'<':
      return U'>';
    case U'>':
      return U'<';
    case 0xAB:
      return 0xBB;
    case 0xBB:
      return 0xAB;
    default:
      return c;
  }
}

// Windows-1252 at 0x80-0x9F; the rest of the code page is Latin-1.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

std::u32string DecodeUtf16(std::string_view s, bool bigEndian) {
  std::u32string out;
  auto unit = [&](size_t k) -> char32_t {
    const auto hi = static_cast<unsigned char>(s[bigEndian ? k : k + 1]);
    const auto lo = static_cast<unsigned char>(s[bigEndian ? k + 1 : k]);
    return (char32_t(hi) << 8) | lo;
  };
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        out += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
        continue;
      }
    }
    out += (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : u;
  }
  if (s.size() % 2) out += 0xFFFD;  // half a unit at the end
  return out;
}

// The embedding level of each character of a line: right-to-left letters odd, left-to-right
// letters even; numbers left to right, inside right-to-left text one level up; neutrals between
// two of the same direction take it (numbers count as right-to-left there), else the line's;
// a mark takes the level of the character it is on. The line's direction is its first letter's.
// All 0 when the line has no right-to-left letter.
std::vector<int> Levels(const std::u32string& line) {
  const size_t n = line.size();
  std::vector<Dir> dirs(n);
  bool anyRight = false;
  for (size_t i = 0; i < n; ++i) {
    dirs[i] = DirectionOf(line[i]);
    anyRight = anyRight || dirs[i] == Dir::kRight;
  }
  if (!anyRight) return std::vector<int>(n, 0);
  int base = 0;
  for (Dir d : dirs)
    if (d == Dir::kLeft || d == Dir::kRight) {
      base = d == Dir::kRight ? 1 : 0;
      break;
    }
  const int left = base == 0 ? 0 : 2;
  std::vector<int> levels(n, base);
  Dir previousStrong = base ? Dir::kRight : Dir::kLeft;
  for (size_t i = 0; i < n; ++i) {
    if (dirs[i] == Dir::kLeft) {
      levels[i] = left, previousStrong = Dir::kLeft;
    } else if (dirs[i] == Dir::kRight) {
      levels[i] = 1, previousStrong = Dir::kRight;
    } else if (dirs[i] == Dir::kNumber) {
      levels[i] = previousStrong == Dir::kRight || base == 1 ? 2 : 0;
    }
  }
  auto strongAsRight = [&](size_t i) {
    return dirs[i] == Dir::kRight || (dirs[i] == Dir::kNumber && levels[i] == 2);
  };
  for (size_t i = 0; i < n;) {
    if (dirs[i] != Dir::kNeutral) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && dirs[end] == Dir::kNeutral)
      ++end;
    const bool before = i == 0 ? base == 1 : strongAsRight(i - 1);
    const bool after = end == n ? base == 1 : strongAsRight(end);
    const int level = before == after ? (before ? 1 : left) : base;
    for (size_t k = i; k < end; ++k)
      levels[k] = level;
    i = end;
  }
  for (size_t i = 1; i < n; ++i)
    if (IsMark(line[i])) levels[i] = levels[i - 1];
  return levels;
}

// The order in which items at these levels stand from left to right (each a logical index):
// from the highest level down to the lowest odd one, each run at that level or above reversed.
std::vector<size_t> VisualIndexes(std::vector<int> levels) {
  std::vector<size_t> order(levels.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  if (levels.empty()) return order;
  const int highest = *std::max_element(levels.begin(), levels.end());
  const size_t n = levels.size();
  for (int level = highest; level >= 1; --level) {
    for (size_t i = 0; i < n;) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < n && levels[end] >= level)
        ++end;
      std::reverse(order.begin() + i, order.begin() + end);
      std::reverse(levels.begin() + i, levels.begin() + end);
      i = end;
    }
  }
  return order;
}

std::u32string Normalized(const std::u32string& text, bool composed) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = composed ? icu::Normalizer2::getNFCInstance(status)
                                                : icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString in = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()));
  const icu::UnicodeString out = normalizer->normalize(in, status);
  if (U_FAILURE(status)) return text;
  std::u32string result(static_cast<size_t>(out.countChar32()), U'\0');
  UErrorCode copied = U_ZERO_ERROR;
  out.toUTF32(reinterpret_cast<UChar32*>(result.data()), static_cast<int32_t>(result.size()),
              copied);
  return result;
}

// A number as PostScript reads it, to a hundredth of a point.
std::string Num(double value) {
  char buffer[32];
  const double rounded = std::round(value * 100) / 100;
  const auto [end, error] = std::to_chars(
      buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded, std::chars_format::fixed, 2);
  if (error != std::errc()) return "0";
  std::string text(buffer, end);
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// How a cluster of a line is drawn.
enum class Draw {
  kCourier,         // one character in Courier, whose glyph carries its text
  kCourierOutline,  // characters that compose to one of Courier's: the glyph's outline
  kShaped,          // shaped with an installed font
  kBox,             // no font has it: the outline of a box
  kNothing,         // characters that show nothing of their own (joiners, selectors)
};

struct Cluster {
  size_t begin = 0, end = 0;  // its characters in the line
  int level = 0;
  Draw draw = Draw::kNothing;
  int font = -1;         // kShaped: the installed font
  char32_t courier = 0;  // kCourier, kCourierOutline: the character Courier draws
};

// A cluster as it is drawn: HarfBuzz's clusters of a shaped run (a letter with its marks, a
// syllable, a ligature), each of the others as it is.
struct Drawn {
  size_t begin = 0, end = 0;
  bool rightToLeft = false;
  Draw draw = Draw::kNothing;
  int font = -1;
  char32_t courier = 0;
  std::vector<ShapedGlyph> glyphs;  // kShaped: from the left
};

// Which font draws the characters line[begin, end) of one grapheme cluster: Courier where they
// are (or compose to) one character it has; else the first installed font that has every
// character the cluster shows composed, else decomposed (both spellings of a text find the
// same font, and look alike); else each character on its own, and a box for one no font has.
void Classify(const std::u32string& line, size_t begin, size_t end, int level,
              InstalledFonts& fonts, std::map<std::u32string, int>& known,
              std::vector<Cluster>& out) {
  const std::u32string chars = line.substr(begin, end - begin);
  Cluster cluster{begin, end, level};
  if (chars.size() == 1 && CourierGlyph(chars[0])) {
    cluster.draw = Draw::kCourier;
    cluster.courier = chars[0];
    out.push_back(cluster);
    return;
  }
  std::u32string shown;
  for (char32_t c : chars)
    if (!Ignorable(c)) shown += c;
  if (shown.empty()) {
    out.push_back(cluster);
    return;
  }
  const std::u32string composed = Normalized(shown, true);
  if (composed.size() == 1 && CourierGlyph(composed[0])) {
    cluster.draw = Draw::kCourierOutline;
    cluster.courier = composed[0];
    out.push_back(cluster);
    return;
  }
  auto found = known.find(shown);
  if (found == known.end()) {
    const std::u32string decomposed = Normalized(shown, false);
    auto covers = [&](int font, const std::u32string& text) {
      return std::all_of(text.begin(), text.end(), [&](char32_t c) { return fonts.Has(font, c); });
    };
    // A font with the composed characters first: their own glyphs look better than marks
    // placed by a font that has no place for them on that letter.
    int font = -1;
    for (int f = 0; f < fonts.Count() && font < 0; ++f)
      if (covers(f, composed)) font = f;
    for (int f = 0; f < fonts.Count() && font < 0; ++f)
      if (covers(f, decomposed)) font = f;
    found = known.emplace(shown, font).first;
  }
  if (found->second >= 0) {
    cluster.draw = Draw::kShaped;
    cluster.font = found->second;
    out.push_back(cluster);
  } else if (chars.size() > 1) {
    for (size_t k = begin; k < end; ++k)
      Classify(line, k, k + 1, level, fonts, known, out);
  } else {
    cluster.draw = Draw::kBox;
    out.push_back(cluster);
  }
}

// The script of a cluster's first letter that has one of its own (not punctuation, digits or
// marks, which go with any script).
UScriptCode ScriptOf(const std::u32string& line, const Cluster& c) {
  for (size_t k = c.begin; k < c.end; ++k) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(UChar32(line[k]), &status);
    if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED) return script;
  }
  return USCRIPT_COMMON;
}

// The clusters of one line as drawn from left to right: the line's grapheme clusters, each
// with its font; consecutive ones of one font, direction and script shaped together as a run;
// the runs in their visual order.
std::vector<Drawn> DrawnLine(const std::u32string& line, InstalledFonts& fonts,
                             std::map<std::u32string, int>& known, icu::BreakIterator* iterator) {
  const std::vector<int> levels = Levels(line);
  const std::vector<size_t> bounds = ClusterBounds(line, iterator);
  std::vector<Cluster> clusters;
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    // A cluster is one direction's: split where the level changes (it hardly ever does).
    size_t from = bounds[b];
    for (size_t k = bounds[b] + 1; k <= bounds[b + 1]; ++k)
      if (k == bounds[b + 1] || levels[k] != levels[from]) {
        Classify(line, from, k, levels[from], fonts, known, clusters);
        from = k;
      }
  }
  // Runs of one level, each its clusters as drawn in logical order, then from the left.
  std::vector<std::vector<Drawn>> runs;
  std::vector<int> runLevels;
  for (size_t i = 0; i < clusters.size();) {
    const int level = clusters[i].level;
    const bool rightToLeft = level % 2 != 0;
    std::vector<Drawn>& run = runs.emplace_back();
    runLevels.push_back(level);
    while (i < clusters.size() && clusters[i].level == level) {
      const Cluster& c = clusters[i];
      if (c.draw != Draw::kShaped) {
        Drawn d{c.begin, c.end, rightToLeft, c.draw, -1, c.courier, {}};
        if (rightToLeft && c.draw == Draw::kCourier) d.courier = Mirrored(c.courier);
        run.push_back(std::move(d));
        ++i;
        continue;
      }
      // The shaped run: clusters of this font and level, of one script.
      UScriptCode script = ScriptOf(line, c);
      size_t j = i + 1;
      for (; j < clusters.size() && clusters[j].level == level &&
             clusters[j].draw == Draw::kShaped && clusters[j].font == c.font;
           ++j) {
        const UScriptCode next = ScriptOf(line, clusters[j]);
        if (next == USCRIPT_COMMON) continue;
        if (script == USCRIPT_COMMON) script = next;
        if (next != script) break;
      }
      const size_t begin = c.begin, end = clusters[j - 1].end;
      std::map<uint32_t, std::vector<ShapedGlyph>> byCluster;  // in logical order
      for (const ShapedGlyph& g : fonts.Shape(c.font, line, begin, end, rightToLeft))
        byCluster[std::clamp<uint32_t>(g.cluster, uint32_t(begin), uint32_t(end - 1))].push_back(g);
      for (auto it = byCluster.begin(); it != byCluster.end(); ++it) {
        const auto next = std::next(it);
        Drawn d{it == byCluster.begin() ? begin : it->first,
                next == byCluster.end() ? end : next->first,
                rightToLeft,
                Draw::kShaped,
                c.font,
                0,
                std::move(it->second)};
        run.push_back(std::move(d));
      }
      i = j;
    }
    if (rightToLeft) std::reverse(run.begin(), run.end());
  }
  std::vector<Drawn> drawn;
  for (size_t r : VisualIndexes(runLevels))
    for (Drawn& d : runs[r])
      drawn.push_back(std::move(d));
  return drawn;
}

}  // namespace

Encoding DetectEncoding(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Encoding::kUtf8Bom;
  if (bytes.substr(0, 2) == "\xFF\xFE") return Encoding::kUtf16Le;
  if (bytes.substr(0, 2) == "\xFE\xFF") return Encoding::kUtf16Be;
  return ValidUtf8(bytes) ? Encoding::kUtf8 : Encoding::kAnsi;
}

std::u32string Decode(std::string_view bytes) {
  std::u32string out;
  switch (DetectEncoding(bytes)) {
    case Encoding::kUtf16Le:
      return DecodeUtf16(bytes.substr(2), false);
    case Encoding::kUtf16Be:
      return DecodeUtf16(bytes.substr(2), true);
    case Encoding::kUtf8Bom:
      bytes.remove_prefix(3);
      [[fallthrough]];
    case Encoding::kUtf8: {
      out.reserve(bytes.size());
      for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        if (!NextUtf8(bytes, i, c)) {
          c = 0xFFFD;
          ++i;
        }
        out += c;
      }
      return out;
    }
    case Encoding::kAnsi:
      out.reserve(bytes.size());
      for (unsigned char c : bytes)
        out += (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : char32_t(c);
      return out;
  }
  return out;
}

int Columns(char32_t c) {
  // Marks sit on the letter before them, joiners and selectors show nothing, and the vowels
  // and finals of conjoining Hangul make one syllable with the letter before them.
  if (IsMark(c) || u_charType(UChar32(c)) == U_FORMAT_CHAR || Ignorable(c) ||
      (c >= 0x1160 && c <= 0x11FF))
    return 0;
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                    (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

std::vector<Page> LayOut(const std::u32string& text) {
  std::vector<Page> pages(1);
  std::u32string line;
  int columns = 0;
  auto endLine = [&] {
    if (static_cast<int>(pages.back().size()) == kLinesPerPage) pages.emplace_back();
    pages.back().push_back(line);
    line.clear();
    columns = 0;
  };
  auto put = [&](char32_t c) {
    const int width = Columns(c);
    if (columns + width > kColumns) endLine();
    line += c;
    columns += width;
  };
  const std::vector<size_t> bounds = ClusterBounds(text, ClusterIterator().get());
  size_t nextBound = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    while (nextBound < bounds.size() && bounds[nextBound] < i)
      ++nextBound;
    if (nextBound < bounds.size() && bounds[nextBound] == i) {
      // A cluster that does not fit on the line goes whole onto the next.
      const size_t end = nextBound + 1 < bounds.size() ? bounds[nextBound + 1] : text.size();
      int width = 0;
      for (size_t k = i; k < end; ++k)
        if (!LeftOut(text[k])) width += Columns(text[k]);
      if (width <= kColumns && columns > 0 && columns + width > kColumns) endLine();
      ++nextBound;
    }
    const char32_t c = text[i];
    if (c == U'\r' || c == U'\n') {
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      endLine();
    } else if (c == U'\f') {
      // The line so far ends this page; the rest goes on a new one.
      if (!line.empty()) endLine();
      pages.emplace_back();
    } else if (c == U'\t') {
      do {
        put(U' ');
      } while (columns % kTabWidth != 0);
    } else if (LeftOut(c)) {
      continue;
    } else {
      put(c);
    }
  }
  if (!line.empty()) endLine();
  return pages;
}

std::u32string VisualOrder(const std::u32string& line) {
  const std::vector<int> levels = Levels(line);
  std::u32string visual;
  visual.reserve(line.size());
  for (size_t i : VisualIndexes(levels))
    visual += levels[i] % 2 ? Mirrored(line[i]) : line[i];
  return visual;
}

void WritePostScript(const std::vector<Page>& pages, const std::string& title, std::ostream& out) {
  std::vector<std::string> preferred;
  for (const PrinterFont& f : kPrinterFonts)
    preferred.push_back(f.name);
  InstalledFonts fonts(preferred);
  // The size an installed font is drawn at, points across and up.
  auto sizeOf = [&](int font) -> std::pair<double, double> {
    for (const PrinterFont& f : kPrinterFonts)
      if (fonts.PostScriptName(font) == f.name) return {f.width, f.height};
    return {10, 10};
  };

  // The fonts the page draws with: sets of up to 255 glyphs of one font. A set of Courier names
  // its glyphs as Courier does, and Ghostscript knows their text from the names (ASCII keeps
  // its own codes in the first set). A set of an installed font names each glyph by its code
  // and says which glyph of the font it is and which character it stands for
  // (GlyphNames2Unicode); the glyphs that stand for no character of their own (the parts of a
  // cluster drawn as several glyphs, whose text is given apart) take codes below 32 and no
  // text, which PDF readers map to nothing.
  struct Set {
    int font;                          // -1: Courier
    std::vector<std::string> names;    // Courier: by code, ".notdef" where free
    std::vector<std::string> sources;  // installed font: by code, the glyph (empty where free)
    std::vector<char32_t> texts;       // installed font: by code, its character (0: none)
    std::vector<int> free, silent;     // the codes still free, popped from the back
  };
  std::vector<Set> sets;
  const std::vector<std::string> unused(256, ".notdef");
  sets.push_back(Set{-1, unused, {}, {}, {}, {}});
  for (char32_t c = 0x20; c < 0x7F; ++c)
    sets[0].names[c] = CourierGlyph(c);
  // 128-255, 1-31 and 127 in the first set; 1-255 in the other sets of Courier.
  sets[0].free.push_back(127);
  for (int code = 31; code >= 1; --code)
    sets[0].free.push_back(code);
  for (int code = 255; code >= 128; --code)
    sets[0].free.push_back(code);
  struct Slot {
    int set = 0;
    unsigned char code = 0;
  };
  std::map<char32_t, Slot> courier;
  for (char32_t c = 0x20; c < 0x7F; ++c)
    courier[c] = {0, static_cast<unsigned char>(c)};
  std::map<int, int> newest = {{-1, 0}};  // font -> its last set
  auto newSet = [&](int font) {
    Set& set = sets.emplace_back(Set{font, unused, {}, {}, {}, {}});
    if (font >= 0) {
      set.sources.assign(256, "");
      set.texts.assign(256, 0);
      for (int code = 255; code >= 32; --code)
        set.free.push_back(code);
      for (int code = 31; code >= 1; --code)
        set.silent.push_back(code);
    } else {
      for (int code = 255; code >= 1; --code)
        set.free.push_back(code);
    }
    newest[font] = static_cast<int>(sets.size()) - 1;
  };
  auto courierSlot = [&](char32_t c) {
    auto it = courier.find(c);
    if (it != courier.end()) return it->second;
    if (sets[static_cast<size_t>(newest[-1])].free.empty()) newSet(-1);
    Set& set = sets[static_cast<size_t>(newest[-1])];
    const int code = set.free.back();
    set.free.pop_back();
    set.names[static_cast<size_t>(code)] = CourierGlyph(c);
    return courier[c] = Slot{newest[-1], static_cast<unsigned char>(code)};
  };
  std::map<std::tuple<int, uint32_t, char32_t>, Slot> glyphs;
  // The slot of `glyph` of `font` standing for `text` (0: for nothing); nullopt when
  // Ghostscript's copy of the font cannot be told which glyph it is.
  auto glyphSlot = [&](int font, uint32_t glyph, char32_t text) -> std::optional<Slot> {
    const auto key = std::make_tuple(font, glyph, text);
    auto it = glyphs.find(key);
    if (it != glyphs.end()) return it->second;
    std::string source;
    if (fonts.ByIndex(font)) {
      source = std::to_string(glyph);
    } else {
      const std::string name = fonts.GlyphName(font, glyph);
      if (name.empty()) return std::nullopt;
      source = "/" + name;
    }
    auto at = newest.find(font);
    if (at == newest.end() || sets[static_cast<size_t>(at->second)].free.empty() ||
        (text == 0 && sets[static_cast<size_t>(at->second)].silent.empty()))
      newSet(font);
    const int index = newest[font];
    Set& set = sets[static_cast<size_t>(index)];
    std::vector<int>& codes = text ? set.free : set.silent;
    const int code = codes.back();
    codes.pop_back();
    set.names[static_cast<size_t>(code)] = "c" + std::to_string(code);
    set.sources[static_cast<size_t>(code)] = source;
    set.texts[static_cast<size_t>(code)] = text;
    return glyphs[key] = Slot{index, static_cast<unsigned char>(code)};
  };
  // The text of a cluster drawn as several glyphs, or of one without a glyph, goes with blank
  // glyphs of their own (the space of the first installed font that has one), one for each
  // character, side by side over the cluster's columns: a PDF's text is read from its glyphs
  // in their order on the line, by their widths.
  int carrierFont = -1;
  uint32_t carrierGlyph = 0;
  double carrierAdvance = 0;
  for (int f = 0; f < fonts.Count() && carrierFont < 0; ++f)
    if (std::optional<uint32_t> g = fonts.GlyphOf(f, U' '))
      if (fonts.Advance(f, *g) > 0) {
        carrierFont = f;
        carrierGlyph = *g;
        carrierAdvance = fonts.Advance(f, *g);
      }

  // The page's drawing: runs of glyphs of one font at one size, each at its place.
  struct Page {
    std::string body;
    int set = -1;  // the font last chosen: its set and size
    double width = 0, height = 0;
    std::string codes, moves;
    double x = 0, y = 0;
    bool open = false;
  };
  auto flush = [](Page& page) {
    if (!page.open) return;
    page.body += " " + PostScriptString(page.codes) + " [" + page.moves + " 0 0] xyshow\n";
    page.open = false;
  };
  auto choose = [&](Page& page, int set, double width, double height) {
    if (page.set == set && page.width == width && page.height == height) return;
    flush(page);
    page.body +=
        "/NpF" + std::to_string(set) + " [" + Num(width) + " 0 0 " + Num(height) + " 0 0] S\n";
    page.set = set;
    page.width = width;
    page.height = height;
  };
  auto show = [&](Page& page, int set, unsigned char code, double width, double height, double x,
                  double y) {
    choose(page, set, width, height);
    if (page.open) {
      page.moves += (page.moves.empty() ? "" : " ") + Num(x - page.x) + " " + Num(y - page.y);
    } else {
      page.body += Num(x) + " " + Num(y) + " moveto";
      page.codes.clear();
      page.moves.clear();
      page.open = true;
    }
    page.codes += static_cast<char>(code);
    page.x = x;
    page.y = y;
  };
  // The characters line[begin, end) as blank glyphs over `width` points from x, in the
  // cluster's direction.
  auto carry = [&](Page& page, const std::u32string& line, size_t begin, size_t end,
                   bool rightToLeft, double x, double y, double width, double height) {
    if (carrierFont < 0 || end <= begin) return;
    const double each = std::max(width, 1.0) / double(end - begin);
    for (size_t k = begin; k < end; ++k) {
      const std::optional<Slot> slot = glyphSlot(carrierFont, carrierGlyph, line[k]);
      if (!slot) return;
      const double at = rightToLeft ? x + each * double(end - k - 1) : x + each * double(k - begin);
      show(page, slot->set, slot->code, each / carrierAdvance, height, at, y);
    }
  };

  std::map<std::u32string, int> known;  // shown characters -> the font that has them all
  const std::unique_ptr<icu::BreakIterator> clusters = ClusterIterator();
  std::vector<std::string> bodies;
  for (const notepad::Page& lines : pages) {
    Page page;
    for (size_t l = 0; l < lines.size(); ++l) {
      const std::u32string& line = lines[l];
      if (line.empty()) continue;
      const double baseline = kPageHeight - 64 - 12 * static_cast<double>(l);
      int column = 0;
      for (const Drawn& d : DrawnLine(line, fonts, known, clusters.get())) {
        int columns = 0;
        for (size_t k = d.begin; k < d.end; ++k)
          columns += Columns(line[k]);
        const double x = 54 + 6.0 * column, width = 6.0 * columns;
        column += columns;
        switch (d.draw) {
          case Draw::kCourier: {
            const Slot slot = courierSlot(d.courier);
            show(page, slot.set, slot.code, 10, 10, x, baseline);
            break;
          }
          case Draw::kCourierOutline: {
            const Slot slot = courierSlot(d.courier);
            choose(page, slot.set, 10, 10);
            flush(page);
            page.body += "newpath " + Num(x) + " " + Num(baseline) + " moveto " +
                         PostScriptString(std::string(1, static_cast<char>(slot.code))) +
                         " false charpath fill\n";
            carry(page, line, d.begin, d.end, d.rightToLeft, x, baseline, width, 10);
            break;
          }
          case Draw::kBox:
            flush(page);
            page.body += Num(x + 0.75) + " " + Num(baseline) + " " +
                         Num(std::max(width, 3.0) - 1.5) + " 7 B\n";
            carry(page, line, d.begin, d.end, d.rightToLeft, x, baseline, width, 10);
            break;
          case Draw::kNothing:
            carry(page, line, d.begin, d.end, d.rightToLeft, x, baseline, width, 10);
            break;
          case Draw::kShaped: {
            // The cluster's glyphs as HarfBuzz placed them, narrowed where they are wider than
            // the cluster's columns, centred where they are narrower.
            const auto [across, up] = sizeOf(d.font);
            double advance = 0;
            for (const ShapedGlyph& g : d.glyphs)
              advance += g.advance * across;
            const double scale =
                width > 0 && advance > width ? std::floor(width / advance * 1000) / 1000 : 1;
            const double offset = width > 0 ? (width - advance * scale) / 2 : 0;
            // One glyph for one character, as wide as its columns, carries its text itself.
            const bool own =
                d.glyphs.size() == 1 && d.end - d.begin == 1 &&
                std::abs(fonts.Advance(d.font, d.glyphs[0].glyph) * across * scale - width) <= 0.5;
            double pen = 0;
            for (const ShapedGlyph& g : d.glyphs) {
              const std::optional<Slot> slot =
                  g.glyph == 0 ? std::nullopt
                               : glyphSlot(d.font, g.glyph, own ? line[d.begin] : U'\0');
              if (slot)
                show(page, slot->set, slot->code, across * scale, up,
                     x + offset + (pen + g.dx) * across * scale, baseline + g.dy * up);
              pen += g.advance;
            }
            if (!own) carry(page, line, d.begin, d.end, d.rightToLeft, x, baseline, width, up);
            break;
          }
        }
      }
    }
    flush(page);
    bodies.push_back(std::move(page.body));
  }

  std::string safeTitle;
  for (char c : title)
    safeTitle += (static_cast<unsigned char>(c) < 32) ? ' ' : c;
  out << "%!PS-Adobe-3.0\n%%Title: " << safeTitle
      << "\n%%Creator: Notepad\n%%Pages: " << pages.size() << "\n%%BoundingBox: 0 0 " << kPageWidth
      << " " << kPageHeight << "\n%%DocumentNeededResources: font Courier";
  for (const auto& [font, set] : newest)
    if (font >= 0) out << " " << fonts.PostScriptName(font);
  out << "\n%%EndComments\n%%BeginProlog\n"
      << "/NpFont { % name encoding face -> font: Courier with another encoding\n"
         "  findfont dup length dict begin\n"
         "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
         "  /Encoding exch def currentdict end definefont pop } bind def\n"
      << "/NpGlyphs { % name face [code glyph ...] encoding glyphs-to-unicode -> font: a copy of\n"
         "  % the face with only the glyphs named, each given by its index (TrueType) or its name\n"
         "  /NpG2U exch def /NpEncoding exch def /NpIn exch def\n"
         "  findfont dup length 1 add dict begin\n"
         "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
         "  /NpNotdef CharStrings /.notdef known { CharStrings /.notdef get } { 0 } ifelse def\n"
         "  NpIn length 2 idiv 1 add dict dup /.notdef NpNotdef put\n"
         "  0 2 NpIn length 1 sub {\n"
         "    NpIn 1 index get exch NpIn exch 1 add get\n"
         "    dup type /integertype eq FontType 42 ne and { pop /.notdef } if\n"
         "    dup type /nametype eq {\n"
         "      CharStrings 1 index known { CharStrings exch get } { pop NpNotdef } ifelse\n"
         "    } if\n"
         "    2 index 3 1 roll put\n"
         "  } for\n"
         "  /CharStrings exch def /Encoding NpEncoding def\n"
         "  /FontInfo currentdict /FontInfo known\n"
         "    { FontInfo dup length 1 add dict copy } { 1 dict } ifelse\n"
         "  dup /GlyphNames2Unicode NpG2U put def\n"
         "  currentdict /NpNotdef undef currentdict end definefont pop } bind def\n";
  for (size_t f = 0; f < sets.size(); ++f) {
    const Set& set = sets[f];
    auto encoding = [&] {
      out << "[";
      for (int code = 0; code < 256; ++code)
        out << (code % 8 == 0 ? "\n" : " ") << "/" << set.names[static_cast<size_t>(code)];
      out << " ]";
    };
    if (set.font < 0) {
      out << "/NpF" << f << " ";
      encoding();
      out << " /Courier NpFont\n";
      continue;
    }
    out << "/NpF" << f << " /" << fonts.PostScriptName(set.font) << " [";
    for (int code = 1; code < 256; ++code)
      if (!set.sources[static_cast<size_t>(code)].empty())
        out << " /c" << code << " " << set.sources[static_cast<size_t>(code)];
    out << " ] ";
    encoding();
    out << " <<";
    for (int code = 1; code < 256; ++code)
      if (set.texts[static_cast<size_t>(code)])
        out << " /c" << code << " <" << Utf16Hex(set.texts[static_cast<size_t>(code)]) << ">";
    out << " >> NpGlyphs\n";
  }
  // A character no font has: the outline of a box in its columns, from the baseline up.
  out << "/B { gsave 0.5 setlinewidth rectstroke grestore } bind def\n"
      << "/S { exch findfont exch makefont setfont } bind def\n%%EndProlog\n%%BeginSetup\n"
      << "<< /PageSize [" << kPageWidth << " " << kPageHeight << "] >> setpagedevice\n%%EndSetup\n";
  for (size_t p = 0; p < bodies.size(); ++p)
    out << "%%Page: " << p + 1 << " " << p + 1 << "\nsave\n" << bodies[p] << "restore showpage\n";
  out << "%%EOF\n";
}

}  // namespace plat::notepad
