// The fonts installed on the system, as fontconfig lists them, for the characters the
// printers' own fonts lack: the first installed font (monospaced ones first) that has a
// character, and the name its glyph goes by there.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace plat::notepad {

// A glyph of an installed font: the font's PostScript name (the name Ghostscript finds it by)
// and the glyph's name in the font.
struct InstalledGlyph {
  std::string font;
  std::string glyph;
};

class InstalledFonts {
 public:
  InstalledFonts();
  ~InstalledFonts();
  InstalledFonts(const InstalledFonts&) = delete;
  InstalledFonts& operator=(const InstalledFonts&) = delete;

  // The first installed font in fontconfig's order for "monospace" that has `c` under a glyph
  // name a PostScript program can give; nullopt when none has. The fonts are listed on the
  // first call.
  std::optional<InstalledGlyph> GlyphOf(char32_t c);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plat::notepad
