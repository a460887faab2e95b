#include "installed_fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace plat::notepad {

namespace {

// A name that a PostScript program can give as a literal name: no blanks, no delimiters.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 127) return false;
  for (unsigned char c : name)
    if (c <= 32 || c >= 127 || std::string_view("()<>[]{}/%").find(char(c)) != std::string::npos)
      return false;
  return true;
}

}  // namespace

struct InstalledFonts::State {
  struct Font {
    std::string postScriptName;
    std::string file;
    int index = 0;
    FcCharSet* charset = nullptr;  // owned by `fonts`
    FT_Face face = nullptr;        // opened on first use
    bool failed = false;           // FreeType cannot read it, or it names no glyphs
  };
  bool listed = false;
  FT_Library library = nullptr;
  FcFontSet* fonts = nullptr;
  std::vector<Font> list;
  std::map<char32_t, std::optional<InstalledGlyph>> found;

  void List() {
    listed = true;
    if (!FcInit() || FT_Init_FreeType(&library) != 0) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
    if (!pattern) return;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!fonts) return;
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern* p = fonts->fonts[i];
      FcChar8 *name = nullptr, *file = nullptr;
      FcCharSet* charset = nullptr;
      int index = 0;
      if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch ||
          FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch)
        continue;
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      Font font;
      font.postScriptName = reinterpret_cast<const char*>(name);
      font.file = reinterpret_cast<const char*>(file);
      font.index = index;
      font.charset = charset;
      // A font of a collection is left out: Ghostscript finds a font by its name only as the
      // first of its file.
      if (PlainName(font.postScriptName) && index == 0) list.push_back(std::move(font));
    }
  }

  std::optional<std::string> GlyphName(Font& font, char32_t c) {
    if (font.failed) return std::nullopt;
    if (!font.face) {
      if (FT_New_Face(library, font.file.c_str(), font.index, &font.face) != 0) {
        font.face = nullptr;
        font.failed = true;
        return std::nullopt;
      }
      if (!FT_HAS_GLYPH_NAMES(font.face)) {
        font.failed = true;
        return std::nullopt;
      }
    }
    const FT_UInt glyph = FT_Get_Char_Index(font.face, FT_ULong(c));
    char name[128] = {};
    if (glyph == 0 || FT_Get_Glyph_Name(font.face, glyph, name, sizeof name) != 0)
      return std::nullopt;
    if (!PlainName(name) || std::string_view(name) == ".notdef") return std::nullopt;
    return std::string(name);
  }

  ~State() {
    for (Font& font : list)
      if (font.face) FT_Done_Face(font.face);
    if (fonts) FcFontSetDestroy(fonts);
    if (library) FT_Done_FreeType(library);
  }
};

InstalledFonts::InstalledFonts() : state_(std::make_unique<State>()) {}
InstalledFonts::~InstalledFonts() = default;

std::optional<InstalledGlyph> InstalledFonts::GlyphOf(char32_t c) {
  State& s = *state_;
  if (!s.listed) s.List();
  auto known = s.found.find(c);
  if (known != s.found.end()) return known->second;
  std::optional<InstalledGlyph> glyph;
  for (State::Font& font : s.list) {
    if (!FcCharSetHasChar(font.charset, FcChar32(c))) continue;
    if (std::optional<std::string> name = s.GlyphName(font, c)) {
      glyph = InstalledGlyph{font.postScriptName, *name};
      break;
    }
  }
  s.found[c] = glyph;
  return glyph;
}

}  // namespace plat::notepad
