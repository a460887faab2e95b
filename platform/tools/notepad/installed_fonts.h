// The fonts installed on the system that Notepad shapes text with: the printers' own fallback
// fonts first (by their PostScript names), then every font fontconfig lists for "monospace", in
// its order. Each is a font file that Ghostscript finds under its PostScript name; HarfBuzz
// shapes runs of text with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::notepad {

// A glyph HarfBuzz placed: the glyph's index in its font, the index (in the shaped text) of
// the first character of the cluster it belongs to, its advance and its offset from the pen
// position, in ems.
struct ShapedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;
  double advance = 0, dx = 0, dy = 0;
};

class InstalledFonts {
 public:
  // `preferred`: PostScript names of the fonts tried before fontconfig's own order.
  explicit InstalledFonts(std::vector<std::string> preferred);
  ~InstalledFonts();
  InstalledFonts(const InstalledFonts&) = delete;
  InstalledFonts& operator=(const InstalledFonts&) = delete;

  // The fonts, by index in the order they are tried; listed on the first call.
  int Count();
  const std::string& PostScriptName(int font);

  // Whether `font` has a glyph of its own for `c`.
  bool Has(int font, char32_t c);
  // The glyph of `c` in `font`, if any.
  std::optional<uint32_t> GlyphOf(int font, char32_t c);

  // How Ghostscript's copy of the font names a glyph: its index for TrueType outlines (a
  // Type 42 font), else its glyph name (empty when the font names it not, or not plainly).
  bool ByIndex(int font);
  std::string GlyphName(int font, uint32_t glyph);

  // The glyph's advance in the font's own metrics, in ems: the width a PDF gives it.
  double Advance(int font, uint32_t glyph);

  // text[begin, end) shaped with `font` (the rest of `text` is the context shaping looks at),
  // right to left or left to right: the glyphs in their order on the line, from the left.
  std::vector<ShapedGlyph> Shape(int font, const std::u32string& text, size_t begin, size_t end,
                                 bool rightToLeft);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plat::notepad
