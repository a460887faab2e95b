#include "notepad_print.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace plat::notepad {

namespace {

struct GlyphName {
  char32_t code;
  const char* name;
};
constexpr GlyphName kGlyphNames[] = {
#include "glyph_names.inc"
};

std::string NameOf(char32_t c) {
  auto it = std::lower_bound(std::begin(kGlyphNames), std::end(kGlyphNames), c,
                             [](const GlyphName& g, char32_t code) { return g.code < code; });
  if (it != std::end(kGlyphNames) && it->code == c) return it->name;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, c > 0xFFFF ? "u%06X" : "uni%04X", unsigned(c));
  return buffer;
}

// Windows-1252 at 0x80-0x9F; the rest of the code page is Latin-1.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// One UTF-8 sequence at `i`; false when it is malformed.
bool NextUtf8(std::string_view s, size_t& i, char32_t& out) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  int extra = 0;
  char32_t value = 0, least = 0;
  if (c < 0x80) {
    out = c;
    ++i;
    return true;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1, value = c & 0x1F, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, value = c & 0x0F, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, value = c & 0x07, least = 0x10000;
  } else {
    return false;
  }
  if (i + extra >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return false;
    value = (value << 6) | (b(i + k) & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  out = value;
  i += extra + 1;
  return true;
}

bool ValidUtf8(std::string_view s) {
  char32_t c;
  for (size_t i = 0; i < s.size();)
    if (!NextUtf8(s, i, c)) return false;
  return true;
}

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

std::vector<Page> LayOut(const std::u32string& text) {
  std::vector<Page> pages(1);
  std::u32string line;
  auto endLine = [&] {
    if (static_cast<int>(pages.back().size()) == kLinesPerPage) pages.emplace_back();
    pages.back().push_back(line);
    line.clear();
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
        if (static_cast<int>(line.size()) == kColumns) endLine();
        line += U' ';
      } while (line.size() % kTabWidth != 0);
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0xFEFF) {
      continue;
    } else {
      if (static_cast<int>(line.size()) == kColumns) endLine();
      line += c;
    }
  }
  if (!line.empty()) endLine();
  return pages;
}

void WritePostScript(const std::vector<Page>& pages, const std::string& title, std::ostream& out) {
  // Every character gets a font (a set of up to 255 glyphs) and a code in it; ASCII keeps
  // its own codes in the first set.
  std::map<char32_t, std::pair<int, unsigned char>> slots;
  std::vector<std::vector<std::string>> fonts(1, std::vector<std::string>(256, ".notdef"));
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    slots[c] = {0, static_cast<unsigned char>(c)};
    fonts[0][c] = NameOf(c);
  }
  // The codes still free in the newest set: 128-255, 1-31 and 127 in the first, 1-255 after.
  std::vector<int> free;  // popped from the back
  free.push_back(127);
  for (int code = 31; code >= 1; --code)
    free.push_back(code);
  for (int code = 255; code >= 128; --code)
    free.push_back(code);
  auto slotOf = [&](char32_t c) {
    auto it = slots.find(c);
    if (it != slots.end()) return it->second;
    if (free.empty()) {
      fonts.emplace_back(256, ".notdef");
      for (int code = 255; code >= 1; --code)
        free.push_back(code);
    }
    const int font = static_cast<int>(fonts.size()) - 1;
    const int code = free.back();
    free.pop_back();
    fonts[font][code] = NameOf(c);
    slots[c] = {font, static_cast<unsigned char>(code)};
    return slots[c];
  };
  // The runs of each line, by font.
  std::vector<std::vector<std::vector<std::pair<int, std::string>>>> runs;
  for (const Page& page : pages) {
    auto& pageRuns = runs.emplace_back();
    for (const std::u32string& line : page) {
      auto& lineRuns = pageRuns.emplace_back();
      for (char32_t c : line) {
        const auto [font, code] = slotOf(c);
        if (lineRuns.empty() || lineRuns.back().first != font) lineRuns.push_back({font, ""});
        lineRuns.back().second += static_cast<char>(code);
      }
    }
  }

  std::string safeTitle;
  for (char c : title)
    safeTitle += (static_cast<unsigned char>(c) < 32) ? ' ' : c;
  out << "%!PS-Adobe-3.0\n%%Title: " << safeTitle
      << "\n%%Creator: Notepad\n%%Pages: " << pages.size() << "\n%%BoundingBox: 0 0 " << kPageWidth
      << " " << kPageHeight
      << "\n%%DocumentNeededResources: font Courier\n%%EndComments\n%%BeginProlog\n"
      << "/NpFont { % name encoding -> font\n"
         "  /Courier findfont dup length dict begin\n"
         "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
         "  /Encoding exch def currentdict end definefont pop } bind def\n";
  for (size_t f = 0; f < fonts.size(); ++f) {
    out << "/NpF" << f << " [";
    for (int code = 0; code < 256; ++code)
      out << (code % 8 == 0 ? "\n" : " ") << "/" << fonts[f][code];
    out << " ] NpFont\n";
    out << "/F" << f << " { /NpF" << f << " findfont 10 scalefont setfont } bind def\n";
  }
  out << "/L { 54 exch moveto } bind def\n%%EndProlog\n%%BeginSetup\n"
      << "<< /PageSize [" << kPageWidth << " " << kPageHeight << "] >> setpagedevice\n%%EndSetup\n";
  for (size_t p = 0; p < runs.size(); ++p) {
    out << "%%Page: " << p + 1 << " " << p + 1 << "\nsave\n";
    for (size_t l = 0; l < runs[p].size(); ++l) {
      if (runs[p][l].empty()) continue;
      out << (kPageHeight - 64 - 12 * static_cast<int>(l)) << " L";
      for (const auto& [font, bytes] : runs[p][l])
        out << " F" << font << " " << Literal(bytes) << " show";
      out << "\n";
    }
    out << "restore showpage\n";
  }
  out << "%%EOF\n";
}

}  // namespace plat::notepad
