#include "notepad_print.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>

#include <unicode/uchar.h>
#include <unicode/ushape.h>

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

struct FallbackGlyph {
  char32_t code;
  int face;  // 0 DejaVuSansMono, 1 LiberationMono, 2 DejaVuSans
  const char* name;
};
struct CodeRange {
  char32_t first, last;
};
#include "fallback_glyphs.inc"

// The printers' fonts, in the order they are tried; the installed fonts found for characters
// none of them has come after these.
enum Face { kCourier, kMono, kLiberationMono, kSans, kWide, kInstalled };
constexpr const char* kFaceNames[] = {"Courier", "DejaVuSansMono", "LiberationMono", "DejaVuSans",
                                      "DroidSansFallback"};

template <typename T, size_t N>
const T* Find(const T (&table)[N], char32_t c) {
  auto it = std::lower_bound(std::begin(table), std::end(table), c,
                             [](const T& g, char32_t code) { return g.code < code; });
  return it != std::end(table) && it->code == c ? it : nullptr;
}

bool InRanges(const CodeRange* begin, const CodeRange* end, char32_t c) {
  auto it = std::upper_bound(begin, end, c,
                             [](char32_t code, const CodeRange& r) { return code < r.first; });
  return it != begin && c <= (it - 1)->last;
}

// A character's glyph: the font that draws it (a printer's font, or the name of an installed
// one), the glyph's name there, and whether any font has it at all.
struct Glyph {
  Face face = kCourier;
  std::string font;  // the installed font's name (kInstalled)
  std::string name;
  bool missing = false;
};

// The font that draws `c` and its glyph's name there: the printers' fonts first, then the
// installed fonts; a character none has is Courier's "uniXXXX", which draws nothing.
Glyph GlyphOf(char32_t c, InstalledFonts* installed) {
  if (const GlyphName* g = Find(kGlyphNames, c)) return {kCourier, {}, g->name};
  if (const FallbackGlyph* g = Find(kFallbackGlyphs, c))
    return {static_cast<Face>(kMono + g->face), {}, g->name};
  if (InRanges(std::begin(kWideRanges), std::end(kWideRanges), c))
    return {kWide, {}, "_" + std::to_string(unsigned(c))};
  if (installed)
    if (std::optional<InstalledGlyph> g = installed->GlyphOf(c))
      return {kInstalled, g->font, g->glyph};
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, c > 0xFFFF ? "u%06X" : "uni%04X", unsigned(c));
  return {kCourier, {}, buffer, true};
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

// The presentation form of the Arabic letter `c` joined on the side before it, after it or
// both, or `c` itself where there is none: the letter shaped between tatweels, which join on
// both sides and make no ligature.
char32_t JoinedForm(char32_t c, bool before, bool after) {
  constexpr UChar kTatweel = 0x0640;
  if (c > 0xFFFF) return c;
  UChar in[3];
  int32_t n = 0, at = 0;
  if (before) in[n++] = kTatweel;
  at = n;
  in[n++] = static_cast<UChar>(c);
  if (after) in[n++] = kTatweel;
  UChar out[3];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      u_shapeArabic(in, n, out, 3, U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL, &status);
  return U_SUCCESS(status) && length == n ? char32_t(out[at]) : c;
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

// A PostScript string literal of the bytes.
std::string Literal(const std::string& bytes) {
  std::string out = "(";
  for (unsigned char c : bytes) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 32 || c > 126) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out + ")";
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
  for (size_t i = 0; i < text.size(); ++i) {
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
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFEFF) {
      continue;
    } else {
      put(c);
    }
  }
  if (!line.empty()) endLine();
  return pages;
}

std::u32string Joined(const std::u32string& line) {
  auto type = [](char32_t c) { return u_getIntPropertyValue(UChar32(c), UCHAR_JOINING_TYPE); };
  // Letters join across transparent marks (vowel signs) to the next letter on each side.
  const auto n = static_cast<std::ptrdiff_t>(line.size());
  auto neighbour = [&](std::ptrdiff_t i, std::ptrdiff_t step) -> int {
    for (std::ptrdiff_t k = i + step; k >= 0 && k < n; k += step) {
      const int t = type(line[static_cast<size_t>(k)]);
      if (t != U_JT_TRANSPARENT) return t;
    }
    return U_JT_NON_JOINING;
  };
  std::u32string joined = line;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const char32_t c = line[static_cast<size_t>(i)];
    if (c < 0x0600 || c > 0x06FF) continue;
    const int t = type(c);
    if (t != U_JT_DUAL_JOINING && t != U_JT_RIGHT_JOINING) continue;
    const int previous = neighbour(i, -1), next = neighbour(i, 1);
    const bool before = previous == U_JT_DUAL_JOINING || previous == U_JT_LEFT_JOINING ||
                        previous == U_JT_JOIN_CAUSING;
    const bool after =
        t == U_JT_DUAL_JOINING &&
        (next == U_JT_DUAL_JOINING || next == U_JT_RIGHT_JOINING || next == U_JT_JOIN_CAUSING);
    if (before || after) joined[static_cast<size_t>(i)] = JoinedForm(c, before, after);
  }
  return joined;
}

std::u32string VisualOrder(const std::u32string& line) {
  const size_t n = line.size();
  std::vector<Dir> dirs(n);
  bool anyRight = false;
  for (size_t i = 0; i < n; ++i) {
    dirs[i] = DirectionOf(line[i]);
    anyRight = anyRight || dirs[i] == Dir::kRight;
  }
  if (!anyRight) return line;
  // The line's direction is its first letter's.
  int base = 0;
  for (Dir d : dirs)
    if (d == Dir::kLeft || d == Dir::kRight) {
      base = d == Dir::kRight ? 1 : 0;
      break;
    }
  // Levels: right-to-left letters odd; left-to-right letters even; numbers left-to-right,
  // inside right-to-left text one level up; neutrals between two of the same direction
  // take it (numbers count as right-to-left there), else the line's.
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
  std::u32string visual = line;
  for (size_t i = 0; i < n; ++i)
    if (levels[i] % 2) visual[i] = Mirrored(visual[i]);
  // From the highest level down to the lowest odd one, each run at that level or above is
  // reversed.
  const int highest = *std::max_element(levels.begin(), levels.end());
  for (int level = highest; level >= 1; --level) {
    for (size_t i = 0; i < n;) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < n && levels[end] >= level)
        ++end;
      std::reverse(visual.begin() + i, visual.begin() + end);
      std::reverse(levels.begin() + i, levels.begin() + end);
      i = end;
    }
  }
  return visual;
}

void WritePostScript(const std::vector<Page>& pages, const std::string& title, std::ostream& out) {
  // Every character gets a font (a set of up to 255 glyphs of one face) and a code in it;
  // ASCII keeps its own codes in the first set, which is Courier's.
  struct Set {
    Face face;
    std::string font;                         // the PostScript font it draws with
    std::vector<std::string> names;           // by code, ".notdef" where free
    std::map<std::string, char32_t> unicode;  // glyph name -> the character it stands for
    std::vector<int> free;                    // the codes still free, popped from the back
  };
  std::vector<Set> sets;
  const std::vector<std::string> unused(256, ".notdef");
  sets.push_back(Set{kCourier, kFaceNames[kCourier], unused, {}, {}});
  for (char32_t c = 0x20; c < 0x7F; ++c)
    sets[0].names[c] = GlyphOf(c, nullptr).name;
  // 128-255, 1-31 and 127 in the first set; 1-255 in the others.
  sets[0].free.push_back(127);
  for (int code = 31; code >= 1; --code)
    sets[0].free.push_back(code);
  for (int code = 255; code >= 128; --code)
    sets[0].free.push_back(code);
  // Where each character drawn so far is: its set, its code there, and whether no font has it
  // (a box is drawn in its place).
  struct Slot {
    int font = 0;
    unsigned char code = 0;
    bool missing = false;
  };
  std::map<char32_t, Slot> slots;
  for (char32_t c = 0x20; c < 0x7F; ++c)
    slots[c] = {0, static_cast<unsigned char>(c)};
  std::map<std::string, int> newest = {{kFaceNames[kCourier], 0}};  // font -> its last set
  InstalledFonts installed;
  // `c` is the character drawn, `meant` the one it stands for in the text.
  auto slotOf = [&](char32_t c, char32_t meant) {
    auto it = slots.find(c);
    if (it != slots.end()) return it->second;
    const Glyph glyph = GlyphOf(c, &installed);
    const std::string font = glyph.face == kInstalled ? glyph.font : kFaceNames[glyph.face];
    auto at = newest.find(font);
    if (at == newest.end() || sets[at->second].free.empty()) {
      Set& set = sets.emplace_back(Set{glyph.face, font, unused, {}, {}});
      for (int code = 255; code >= 1; --code)
        set.free.push_back(code);
      newest[font] = static_cast<int>(sets.size()) - 1;
    }
    const int index = newest[font];
    Set& set = sets[index];
    const int code = set.free.back();
    set.free.pop_back();
    set.names[code] = glyph.name;
    if (glyph.face != kCourier) set.unicode[glyph.name] = meant;
    slots[c] = {index, static_cast<unsigned char>(code), glyph.missing};
    return slots[c];
  };
  // The runs of each line in visual order, by font: the codes and each one's advance; and
  // the columns of the characters no font has.
  struct Run {
    int font;
    std::string bytes;
    std::string advances;
  };
  struct Missing {
    int column, columns;
  };
  struct Line {
    std::vector<Run> runs;
    std::vector<Missing> missing;
  };
  std::vector<std::vector<Line>> lines;
  for (const Page& page : pages) {
    auto& pageLines = lines.emplace_back();
    for (const std::u32string& line : page) {
      Line& drawnLine = pageLines.emplace_back();
      const std::u32string drawn = VisualOrder(Joined(line));
      const std::u32string meant = VisualOrder(line);  // joining keeps each place's direction
      int column = 0;
      for (size_t k = 0; k < drawn.size(); ++k) {
        const char32_t c = drawn[k];
        const Slot slot = slotOf(c, meant[k]);
        std::vector<Run>& runs = drawnLine.runs;
        if (runs.empty() || runs.back().font != slot.font) runs.push_back({slot.font, "", ""});
        runs.back().bytes += static_cast<char>(slot.code);
        runs.back().advances += Columns(c) == 2 ? " 12" : " 6";
        if (slot.missing) drawnLine.missing.push_back({column, Columns(c)});
        column += Columns(c);
      }
    }
  }

  std::string safeTitle;
  for (char c : title)
    safeTitle += (static_cast<unsigned char>(c) < 32) ? ' ' : c;
  out << "%!PS-Adobe-3.0\n%%Title: " << safeTitle
      << "\n%%Creator: Notepad\n%%Pages: " << pages.size() << "\n%%BoundingBox: 0 0 " << kPageWidth
      << " " << kPageHeight << "\n%%DocumentNeededResources: font";
  for (const auto& [font, set] : newest)
    out << " " << font;
  out << "\n%%EndComments\n%%BeginProlog\n"
      << "/NpFont { % name encoding face glyphs-to-unicode -> font\n"
         "  /NpG2U exch def findfont dup length 1 add dict begin\n"
         "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
         "  /Encoding exch def\n"
         "  NpG2U length 0 gt {\n"
         "    /FontInfo currentdict /FontInfo known\n"
         "      { FontInfo dup length 1 add dict copy } { 1 dict } ifelse\n"
         "    dup /GlyphNames2Unicode NpG2U put def\n"
         "  } if\n"
         "  currentdict end definefont pop } bind def\n";
  for (size_t f = 0; f < sets.size(); ++f) {
    out << "/NpF" << f << " [";
    for (int code = 0; code < 256; ++code)
      out << (code % 8 == 0 ? "\n" : " ") << "/" << sets[f].names[code];
    out << " ] /" << sets[f].font << " <<";
    for (const auto& [name, c] : sets[f].unicode)
      out << " /" << name << " <" << Utf16Hex(c) << ">";
    out << " >> NpFont\n";
    // East Asian glyphs are a square em: widened to their two columns, so that they meet.
    out << "/F" << f << " { /NpF" << f << " findfont "
        << (sets[f].face == kWide ? "[12 0 0 11 0 0] makefont" : "10 scalefont")
        << " setfont } bind def\n";
  }
  // A character no font has: the outline of a box in its columns, from the baseline up.
  out << "/B { gsave 0.5 setlinewidth rectstroke grestore } bind def\n"
      << "/L { 54 exch moveto } bind def\n%%EndProlog\n%%BeginSetup\n"
      << "<< /PageSize [" << kPageWidth << " " << kPageHeight << "] >> setpagedevice\n%%EndSetup\n";
  for (size_t p = 0; p < lines.size(); ++p) {
    out << "%%Page: " << p + 1 << " " << p + 1 << "\nsave\n";
    for (size_t l = 0; l < lines[p].size(); ++l) {
      const Line& line = lines[p][l];
      if (line.runs.empty()) continue;
      const int baseline = kPageHeight - 64 - 12 * static_cast<int>(l);
      out << baseline << " L";
      for (const Run& run : line.runs)
        out << " F" << run.font << " " << Literal(run.bytes) << " [" << run.advances << " ] xshow";
      for (const Missing& m : line.missing)
        out << " " << 54 + 6 * m.column + 0.75 << " " << baseline << " " << 6 * m.columns - 1.5
            << " 7 B";
      out << "\n";
    }
    out << "restore showpage\n";
  }
  out << "%%EOF\n";
}

}  // namespace plat::notepad
