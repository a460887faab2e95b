/*
 * Lists the usable fonts of the system through fontconfig and answers questions about their glyphs
 * through HarfBuzz. The first query builds the list, preferred names first and then fontconfig's
 * order for "monospace"; a font's number is its position there. A font file is opened only when a
 * query needs its contents, and the result, good or bad, is kept. Since queries fill this state
 * themselves, calls on one object must not overlap between threads.
 */
#include "installed_fonts.h"

#include <fontconfig/fontconfig.h>
#include <hb.h>

#include <set>
#include <string_view>
#include <utility>

namespace plat::notepad {

namespace {

// A name that a PostScript program can give as a literal name: no blanks, no delimiters.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 127) return false;
  // Unsigned, so that the bytes of a non-ASCII name count as 128 and above and are refused.
  // "Mono-Bold" passes; "Mono Bold" and "Mono/Bold" do not.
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
    FcCharSet* charset = nullptr;  // owned by the font set it came from
    hb_face_t* face = nullptr;     // opened on first use
    hb_font_t* font = nullptr;
    double upem = 1000;
    // The font has a non-empty glyf table, that is, TrueType outlines.
    bool byIndex = false;
    bool failed = false;  // HarfBuzz cannot read it as an OpenType font
  };
  std::vector<std::string> preferred;
  bool listed = false;
  // Kept until the end, because the charset pointers in the list point into these sets.
  std::vector<FcFontSet*> sets;
  // Does not change after List, so font numbers and the pointers Open returns stay valid.
  std::vector<Font> list;

  // Adds the fonts of `fonts` not listed yet, in their order: the first of their file only
  // (Ghostscript finds a font by its name only as the first of its file), under a name a
  // PostScript program can give.
  void Add(FcFontSet* fonts, std::set<std::string>& files, std::set<std::string>& names) {
    for (int i = 0; i < fonts->nfont; ++i) {
      FcPattern* p = fonts->fonts[i];
      FcChar8 *name = nullptr, *file = nullptr;
      FcCharSet* charset = nullptr;
      int index = 0;
      if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &name) != FcResultMatch ||
          FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch ||
          FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch)
        continue;
      // A pattern without an index counts as 0, the first font. The second font of a collection
      // has index 1 and is dropped below; so are named instances of a variable font, which
      // fontconfig marks in the upper bits.
      FcPatternGetInteger(p, FC_INDEX, 0, &index);
      Font font;
      font.postScriptName = reinterpret_cast<const char*>(name);
      font.file = reinterpret_cast<const char*>(file);
      font.charset = charset;
      if (index != 0 || !PlainName(font.postScriptName)) continue;
      // The first entry with a given file or name wins, so a preferred font keeps its early place
      // when the sorted set brings it again.
      if (!files.insert(font.file).second || !names.insert(font.postScriptName).second) continue;
      list.push_back(std::move(font));
    }
  }

  void List() {
    // Set before anything can fail: without fontconfig the list stays empty and is not tried
    // again.
    listed = true;
    if (!FcInit()) return;
    std::set<std::string> files, names;
    // FcFontList returns only the properties asked for, and these are the four that Add reads.
    FcObjectSet* objects =
        FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, FC_CHARSET, nullptr);
    for (const std::string& wanted : preferred) {
      FcPattern* pattern = FcPatternCreate();
      FcPatternAddString(pattern, FC_POSTSCRIPT_NAME,
                         reinterpret_cast<const FcChar8*>(wanted.c_str()));
      FcFontSet* found = FcFontList(nullptr, pattern, objects);
      FcPatternDestroy(pattern);
      if (!found) continue;
      sets.push_back(found);
      Add(found, files, names);
    }
    FcObjectSetDestroy(objects);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
    if (!pattern) return;
    // FcFontSort expects a pattern that has been through both substitutions; they bring in the
    // configured aliases and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFalse turns trimming off, so fonts that add no new characters to the earlier ones are kept
    // too.
    FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!sorted) return;
    sets.push_back(sorted);
    Add(sorted, files, names);
  }

  // The font opened for HarfBuzz, or nullptr when it cannot be.
  Font* Open(int index) {
    if (!listed) List();
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    Font& f = list[static_cast<size_t>(index)];
    if (f.failed) return nullptr;
    if (!f.font) {
      hb_blob_t* blob = hb_blob_create_from_file_or_fail(f.file.c_str());
      if (!blob) {
        f.failed = true;
        return nullptr;
      }
      // Face 0 is the right one because Add admits only fonts of index 0. The face holds its own
      // reference to the blob.
      f.face = hb_face_create(blob, 0);
      hb_blob_destroy(blob);
      // hb_face_create returns a face even for data it cannot read; having no glyphs is what gives
      // that away.
      if (hb_face_get_glyph_count(f.face) == 0) {
        f.failed = true;
        return nullptr;
      }
      f.upem = hb_face_get_upem(f.face);
      // A missing table comes back as an empty blob, not as null, so the length decides.
      hb_blob_t* glyf = hb_face_reference_table(f.face, HB_TAG('g', 'l', 'y', 'f'));
      f.byIndex = hb_blob_get_length(glyf) > 0;
      hb_blob_destroy(glyf);
      f.font = hb_font_create(f.face);
      // With the scale equal to the units per em, HarfBuzz answers in font units, and dividing by
      // upem gives fractions of an em: 1024 of 2048 is 0.5.
      hb_font_set_scale(f.font, static_cast<int>(f.upem), static_cast<int>(f.upem));
    }
    return &f;
  }

  ~State() {
    for (Font& f : list) {
      // Tested separately, since a font that failed for want of glyphs has a face but no font.
      if (f.font) hb_font_destroy(f.font);
      if (f.face) hb_face_destroy(f.face);
    }
    for (FcFontSet* s : sets)
      FcFontSetDestroy(s);
  }
};

// Only stores the names; fontconfig is first asked when a query needs the list.
InstalledFonts::InstalledFonts(std::vector<std::string> preferred)
    : state_(std::make_unique<State>()) {
  state_->preferred = std::move(preferred);
}
InstalledFonts::~InstalledFonts() = default;

int InstalledFonts::Count() {
  if (!state_->listed) state_->List();
  return static_cast<int>(state_->list.size());
}

// Throws std::out_of_range for a number outside the list, unlike the other queries, which return
// an empty or zero answer.
const std::string& InstalledFonts::PostScriptName(int font) {
  if (!state_->listed) state_->List();
  return state_->list.at(static_cast<size_t>(font)).postScriptName;
}

std::optional<uint32_t> InstalledFonts::GlyphOf(int font, char32_t c) {
  if (!state_->listed) state_->List();
  if (font < 0 || font >= Count()) return std::nullopt;
  // fontconfig's character set first: it answers without opening the file.
  if (!FcCharSetHasChar(state_->list[static_cast<size_t>(font)].charset, FcChar32(c)))
    return std::nullopt;
  State::Font* f = state_->Open(font);
  hb_codepoint_t glyph = 0;
  // Glyph 0 is .notdef, the missing-glyph shape, so it counts as not found even when the character
  // set claimed the character.
  if (!f || !hb_font_get_nominal_glyph(f->font, c, &glyph) || glyph == 0) return std::nullopt;
  return glyph;
}

bool InstalledFonts::Has(int font, char32_t c) {
  return GlyphOf(font, c).has_value();
}

bool InstalledFonts::ByIndex(int font) {
  State::Font* f = state_->Open(font);
  return f && f->byIndex;
}

// Returns "" when the glyph has no name that a PostScript program could give, or when the font
// cannot be opened.
std::string InstalledFonts::GlyphName(int font, uint32_t glyph) {
  State::Font* f = state_->Open(font);
  char name[128] = {};
  if (!f || !hb_font_get_glyph_name(f->font, glyph, name, sizeof name)) return "";
  const std::string text(name);
  return PlainName(text) && text != ".notdef" ? text : "";
}

double InstalledFonts::Advance(int font, uint32_t glyph) {
  State::Font* f = state_->Open(font);
  return f ? hb_font_get_glyph_h_advance(f->font, glyph) / f->upem : 0;
}

std::vector<ShapedGlyph> InstalledFonts::Shape(int font, const std::u32string& text, size_t begin,
                                               size_t end, bool rightToLeft) {
  std::vector<ShapedGlyph> out;
  State::Font* f = state_->Open(font);
  if (!f || begin >= end) return out;
  hb_buffer_t* buffer = hb_buffer_create();
  // The whole text is handed over with the range to shape, so that letters at its edges can join
  // with their neighbours outside it. Clusters are therefore positions in the whole text: with
  // begin 5, the first character has cluster 5.
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(text.data()),
                      static_cast<int>(text.size()), static_cast<unsigned>(begin),
                      static_cast<int>(end - begin));
  hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  // Fills in only what is still unset, here script and language; the direction set above stays.
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(f->font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
  out.reserve(count);
  // After shaping, codepoint holds a glyph number, not a character. Right-to-left glyphs come in
  // visual order, left to right, so their clusters descend.
  for (unsigned i = 0; i < count; ++i)
    out.push_back({info[i].codepoint, info[i].cluster, position[i].x_advance / f->upem,
                   position[i].x_offset / f->upem, position[i].y_offset / f->upem});
  hb_buffer_destroy(buffer);
  return out;
}

}  // namespace plat::notepad
