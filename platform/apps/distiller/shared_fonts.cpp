#include "shared_fonts.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf_content.h"
#include "print/postscript.h"

namespace plat::distiller {

namespace {

// --- TrueType programs ---

uint16_t U16(const std::string& b, size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("a font table is cut short");
  return static_cast<uint16_t>((static_cast<unsigned char>(b[at]) << 8) |
                               static_cast<unsigned char>(b[at + 1]));
}

uint32_t U32(const std::string& b, size_t at) {
  return (static_cast<uint32_t>(U16(b, at)) << 16) | U16(b, at + 2);
}

void Put16(std::string& b, size_t at, uint32_t v) {
  b[at] = static_cast<char>((v >> 8) & 0xFF);
  b[at + 1] = static_cast<char>(v & 0xFF);
}

void Add16(std::string& b, uint32_t v) {
  b += static_cast<char>((v >> 8) & 0xFF);
  b += static_cast<char>(v & 0xFF);
}

void Add32(std::string& b, uint32_t v) {
  Add16(b, v >> 16);
  Add16(b, v & 0xFFFF);
}

// The components of a composite glyph: where each one's glyph index is in the glyph's bytes.
// Empty for a simple (or empty) glyph.
std::vector<size_t> ComponentIndexes(const std::string& glyph) {
  std::vector<size_t> at;
  if (glyph.size() < 10 || static_cast<int16_t>(U16(glyph, 0)) >= 0) return at;
  size_t pos = 10;
  for (;;) {
    const uint16_t flags = U16(glyph, pos);
    at.push_back(pos + 2);
    pos += 4 + ((flags & 0x0001) ? 4 : 2);
    if (flags & 0x0008)
      pos += 2;
    else if (flags & 0x0040)
      pos += 4;
    else if (flags & 0x0080)
      pos += 8;
    if (!(flags & 0x0020)) break;
    if (pos >= glyph.size()) throw std::runtime_error("a composite glyph is cut short");
  }
  return at;
}

// A TrueType program as the PDF embeds it: its tables, glyphs, metrics and the glyph each
// code of a symbolic font draws.
struct TrueType {
  std::map<std::string, std::string> tables;
  std::vector<std::string> glyphs;                       // by glyph index
  std::vector<std::pair<uint16_t, uint16_t>> metrics;    // advance and left side bearing
  std::map<uint32_t, uint16_t> windowsSymbol, macRoman;  // the (3,0) and (1,0) cmaps
  // The glyphs' names as a post table of format 2 gives them: by glyph, an index of the
  // standard Macintosh names (below 258) or a name of the font's own; empty without names.
  std::vector<std::pair<uint16_t, std::string>> names;

  // The glyph a code draws, as readers find it in a symbolic font: the (3,0) cmap at
  // 0xF000 + code, or at the code, else the (1,0) cmap; 0 for none.
  uint16_t GlyphOf(uint32_t code) const {
    for (const uint32_t key : {0xF000 + code, code}) {
      const auto found = windowsSymbol.find(key);
      if (found != windowsSymbol.end()) return found->second;
    }
    const auto found = macRoman.find(code);
    return found == macRoman.end() ? 0 : found->second;
  }
};

void ReadCmap(const std::string& cmap, TrueType& font) {
  const uint16_t count = U16(cmap, 2);
  for (uint16_t i = 0; i < count; ++i) {
    const uint16_t platform = U16(cmap, 4 + 8 * i), encoding = U16(cmap, 6 + 8 * i);
    const size_t at = U32(cmap, 8 + 8 * i);
    std::map<uint32_t, uint16_t>* into = platform == 3 && encoding == 0   ? &font.windowsSymbol
                                         : platform == 1 && encoding == 0 ? &font.macRoman
                                                                          : nullptr;
    if (!into) continue;
    const uint16_t format = U16(cmap, at);
    if (format == 0) {
      for (uint32_t c = 0; c < 256; ++c)
        if (const auto g = static_cast<unsigned char>(cmap.at(at + 6 + c))) (*into)[c] = g;
    } else if (format == 6) {
      const uint16_t first = U16(cmap, at + 6), entries = U16(cmap, at + 8);
      for (uint32_t k = 0; k < entries; ++k)
        if (const uint16_t g = U16(cmap, at + 10 + 2 * k)) (*into)[first + k] = g;
    } else if (format == 4) {
      const uint16_t segments = U16(cmap, at + 6) / 2;
      const size_t ends = at + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                   offsets = deltas + 2 * segments;
      for (uint16_t s = 0; s < segments; ++s) {
        const uint32_t end = U16(cmap, ends + 2 * s), start = U16(cmap, starts + 2 * s);
        const uint16_t delta = U16(cmap, deltas + 2 * s), offset = U16(cmap, offsets + 2 * s);
        for (uint32_t c = start; c <= end && c != 0xFFFF; ++c) {
          uint16_t g = 0;
          if (offset == 0) {
            g = static_cast<uint16_t>(c + delta);
          } else {
            const uint16_t raw = U16(cmap, offsets + 2 * s + offset + 2 * (c - start));
            g = raw == 0 ? 0 : static_cast<uint16_t>(raw + delta);
          }
          if (g != 0) (*into)[c] = g;
        }
      }
    }
  }
}

TrueType ReadTrueType(const std::string& bytes) {
  TrueType font;
  const uint16_t count = U16(bytes, 4);
  for (uint16_t i = 0; i < count; ++i) {
    const size_t entry = 12 + 16 * size_t(i);
    const std::string tag = bytes.substr(entry, 4);
    const size_t at = U32(bytes, entry + 8), length = U32(bytes, entry + 12);
    if (at + length > bytes.size()) throw std::runtime_error("a font table lies outside its font");
    font.tables[tag] = bytes.substr(at, length);
  }
  for (const char* needed : {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cmap"})
    if (!font.tables.count(needed)) throw std::runtime_error("a font lacks a table it needs");
  const std::string &head = font.tables["head"], &loca = font.tables["loca"],
                    &glyf = font.tables["glyf"], &hmtx = font.tables["hmtx"];
  const bool longOffsets = U16(head, 50) == 1;
  const uint16_t glyphs = U16(font.tables["maxp"], 4);
  const uint16_t metrics = U16(font.tables["hhea"], 34);
  auto offset = [&](size_t g) { return longOffsets ? U32(loca, 4 * g) : 2u * U16(loca, 2 * g); };
  for (size_t g = 0; g < glyphs; ++g) {
    const size_t from = offset(g), to = offset(g + 1);
    if (to < from || to > glyf.size()) throw std::runtime_error("a glyph lies outside its font");
    font.glyphs.push_back(glyf.substr(from, to - from));
    const size_t m = std::min<size_t>(g, metrics - 1u);
    const uint16_t advance = U16(hmtx, 4 * m);
    const uint16_t lsb =
        g < metrics ? U16(hmtx, 4 * g + 2) : U16(hmtx, 4 * size_t(metrics) + 2 * (g - metrics));
    font.metrics.push_back({advance, lsb});
  }
  ReadCmap(font.tables["cmap"], font);
  const auto post = font.tables.find("post");
  if (post != font.tables.end() && post->second.size() >= 34 &&
      U32(post->second, 0) == 0x00020000 && U16(post->second, 32) == glyphs) {
    const std::string& p = post->second;
    std::vector<std::string> own;
    for (size_t at = 34 + 2 * size_t(glyphs); at < p.size();) {
      const size_t length = static_cast<unsigned char>(p[at]);
      own.push_back(p.substr(at + 1, length));
      at += 1 + length;
    }
    for (size_t g = 0; g < glyphs; ++g) {
      const uint16_t index = U16(p, 34 + 2 * g);
      if (index < 258)
        font.names.push_back({index, ""});
      else if (index - 258u < own.size())
        font.names.push_back({258, own[index - 258u]});
      else
        font.names.push_back({0, ""});
    }
  }
  return font;
}

// The fields of a binary search table's header for `count` entries of `size` bytes: its
// search range, entry selector and range shift.
void AddSearchFields(std::string& b, uint16_t count, uint16_t size) {
  uint16_t power = 1, log = 0;
  while (power * 2 <= count) {
    power *= 2;
    ++log;
  }
  Add16(b, power * size);
  Add16(b, log);
  Add16(b, count * size - power * size);
}

uint32_t Checksum(const std::string& table) {
  uint32_t sum = 0;
  for (size_t i = 0; i < table.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < table.size() ? static_cast<unsigned char>(table[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

// A TrueType file of `tables` (by tag), its head's checksum adjustment set.
std::string WriteTrueType(std::map<std::string, std::string> tables) {
  Put16(tables["head"], 8, 0);
  Put16(tables["head"], 10, 0);
  const uint16_t count = static_cast<uint16_t>(tables.size());
  std::string out;
  Add32(out, 0x00010000);
  Add16(out, count);
  AddSearchFields(out, count, 16);
  size_t at = 12 + 16 * size_t(count);
  std::string body;
  for (const auto& [tag, table] : tables) {  // in the order of their tags
    out += tag;
    Add32(out, Checksum(table));
    Add32(out, static_cast<uint32_t>(at + body.size()));
    Add32(out, static_cast<uint32_t>(table.size()));
    body += table;
    body.append((4 - table.size() % 4) % 4, '\0');
  }
  out += body;
  const uint32_t adjust = 0xB1B0AFBAu - Checksum(out);
  const size_t head =
      U32(out, 12 + 16 * size_t(std::distance(tables.begin(), tables.find("head"))) + 8);
  Put16(out, head + 8, adjust >> 16);
  Put16(out, head + 10, adjust & 0xFFFF);
  return out;
}

// --- the glyphs of several subsets, each once ---

// The glyphs of a set of subsets of one font, each glyph once: a composite glyph is the same
// as another when its bytes are, its components' glyphs counted by their place here.
class JoinedGlyphs {
 public:
  explicit JoinedGlyphs(const std::vector<const TrueType*>& fonts) : fonts_(fonts) {
    glyphs_.push_back({0, 0});  // .notdef: the first font's
    components_.emplace_back();
  }

  // The joined glyph of glyph `g` of font `f`.
  uint16_t Of(size_t f, uint16_t g, int depth = 0) {
    if (g == 0) return 0;
    const auto known = ids_.find({f, g});
    if (known != ids_.end()) return known->second;
    const TrueType& font = *fonts_.at(f);
    if (g >= font.glyphs.size() || depth > 8) throw std::runtime_error("no such glyph");
    std::string key = font.glyphs[g];
    std::vector<uint16_t> parts;
    for (size_t at : ComponentIndexes(key)) {
      parts.push_back(Of(f, U16(key, at), depth + 1));
      Put16(key, at, parts.back());
    }
    key += std::string(1, '\0') + std::to_string(font.metrics[g].first) + "/" +
           std::to_string(font.metrics[g].second);
    auto [it, added] = byKey_.emplace(key, static_cast<uint16_t>(glyphs_.size()));
    if (added) {
      if (glyphs_.size() >= 0xFFFF) throw std::runtime_error("too many glyphs");
      glyphs_.push_back({f, g});
      components_.push_back(parts);
    }
    ids_[{f, g}] = it->second;
    return it->second;
  }

  // The TrueType program of the joined glyphs `codes` draw (code -> joined glyph), with their
  // components: the glyphs numbered anew in their order, the codes in its cmaps.
  std::string Program(const std::map<uint32_t, uint16_t>& codes) const {
    std::set<uint16_t> needed = {0};
    std::vector<uint16_t> pending;
    for (const auto& [code, glyph] : codes)
      pending.push_back(glyph);
    while (!pending.empty()) {
      const uint16_t g = pending.back();
      pending.pop_back();
      if (!needed.insert(g).second) continue;
      for (uint16_t part : components_[g])
        pending.push_back(part);
    }
    std::map<uint16_t, uint16_t> renumbered;
    for (uint16_t g : needed)
      renumbered.emplace(g, static_cast<uint16_t>(renumbered.size()));
    const TrueType& first = *fonts_.front();
    std::map<std::string, std::string> tables;
    for (const char* copied : {"OS/2", "name", "cvt ", "fpgm", "prep", "head", "hhea", "maxp"}) {
      const auto t = first.tables.find(copied);
      if (t != first.tables.end()) tables[copied] = t->second;
    }
    std::string glyf, loca, hmtx;
    for (uint16_t g : needed) {
      const auto [f, source] = glyphs_[g];
      std::string glyph = fonts_[f]->glyphs[source];
      const std::vector<size_t> at = ComponentIndexes(glyph);
      for (size_t k = 0; k < at.size(); ++k)
        Put16(glyph, at[k], renumbered.at(components_[g][k]));
      Add32(loca, static_cast<uint32_t>(glyf.size()));
      glyf += glyph;
      glyf.append((4 - glyph.size() % 4) % 4, '\0');
      Add16(hmtx, fonts_[f]->metrics[source].first);
      Add16(hmtx, fonts_[f]->metrics[source].second);
    }
    Add32(loca, static_cast<uint32_t>(glyf.size()));
    tables["glyf"] = glyf;
    tables["loca"] = loca;
    tables["hmtx"] = hmtx;
    const uint16_t count = static_cast<uint16_t>(needed.size());
    Put16(tables["head"], 50, 1);  // long offsets
    Put16(tables["hhea"], 34, count);
    std::string& maxp = tables["maxp"];
    Put16(maxp, 4, count);
    for (size_t field = 6; field + 2 <= maxp.size() && field < 32; field += 2)
      for (const TrueType* font : fonts_) {
        const std::string& theirs = font->tables.at("maxp");
        if (field + 2 <= theirs.size() && U16(theirs, field) > U16(maxp, field))
          Put16(maxp, field, U16(theirs, field));
      }
    // The glyphs' names where the subsets had them (readers take the text of a font without a
    // /ToUnicode from them), else none.
    std::string post(32, '\0');
    const auto source = first.tables.find("post");
    if (source != first.tables.end() && source->second.size() >= 32)
      post = source->second.substr(0, 32);
    bool named = true;
    for (const TrueType* font : fonts_)
      named = named && !font->names.empty();
    if (named) {
      Put16(post, 0, 2);
      Put16(post, 2, 0);
      Add16(post, count);
      std::string own;
      uint16_t next = 258;
      for (uint16_t g : needed) {
        const auto [f, glyph] = glyphs_[g];
        const auto& [index, name] = fonts_[f]->names[glyph];
        if (index < 258 || name.size() > 255) {
          Add16(post, index < 258 ? index : 0);
        } else {
          Add16(post, next++);
          own += static_cast<char>(name.size());
          own += name;
        }
      }
      post += own;
    } else {
      Put16(post, 0, 3);
      Put16(post, 2, 0);
    }
    tables["post"] = post;
    std::map<uint32_t, uint16_t> drawn;
    for (const auto& [code, glyph] : codes)
      drawn[code] = renumbered.at(glyph);
    tables["cmap"] = Cmap(drawn);
    return WriteTrueType(tables);
  }

 private:
  // A (1,0) cmap of format 6 and a (3,0) cmap of format 4 (at 0xF000 + code), for the codes of a
  // symbolic font.
  static std::string Cmap(const std::map<uint32_t, uint16_t>& codes) {
    std::string mac;
    Add16(mac, 6);
    Add16(mac, 10 + 2 * 256);
    Add16(mac, 0);
    Add16(mac, 0);
    Add16(mac, 256);
    for (uint32_t c = 0; c < 256; ++c) {
      const auto g = codes.find(c);
      Add16(mac, g == codes.end() ? 0 : g->second);
    }
    std::vector<std::pair<uint32_t, uint16_t>> segments(codes.begin(), codes.end());
    const uint16_t count = static_cast<uint16_t>(segments.size() + 1);
    std::string windows;
    Add16(windows, 4);
    Add16(windows, 16 + 8 * count);
    Add16(windows, 0);
    Add16(windows, 2 * count);
    AddSearchFields(windows, count, 2);
    for (const auto& [code, glyph] : segments)
      Add16(windows, 0xF000 + code);
    Add16(windows, 0xFFFF);
    Add16(windows, 0);
    for (const auto& [code, glyph] : segments)
      Add16(windows, 0xF000 + code);
    Add16(windows, 0xFFFF);
    for (const auto& [code, glyph] : segments)
      Add16(windows, (glyph - (0xF000 + code)) & 0xFFFF);
    Add16(windows, 1);
    for (size_t k = 0; k < count; ++k)
      Add16(windows, 0);
    std::string cmap;
    Add16(cmap, 0);
    Add16(cmap, 2);
    Add16(cmap, 1);
    Add16(cmap, 0);
    Add32(cmap, 4 + 2 * 8);
    Add16(cmap, 3);
    Add16(cmap, 0);
    Add32(cmap, static_cast<uint32_t>(4 + 2 * 8 + mac.size()));
    return cmap + mac + windows;
  }

  std::vector<const TrueType*> fonts_;
  std::vector<std::pair<size_t, uint16_t>> glyphs_;  // by joined glyph: font and its glyph
  std::vector<std::vector<uint16_t>> components_;    // by joined glyph: its components'
  std::map<std::pair<size_t, uint16_t>, uint16_t> ids_;
  std::map<std::string, uint16_t> byKey_;
};

// --- the PDF's fonts ---

// A TrueType font of the PDF that may be joined with others: a symbolic subset (no
// /Encoding: its codes find its glyphs through the program's cmaps) with its widths.
struct Subset {
  QPDFObjectHandle font;
  std::string face;  // the /BaseFont without its subset tag
  int first = 0;     // /FirstChar
  std::vector<double> widths;
  double missing = 0;
  ToUnicodeMap unicode;
  bool mapped = false;  // it has a /ToUnicode
  TrueType program;
};

std::optional<Subset> ReadSubset(QPDFObjectHandle font) {
  if (!font.isDictionary() || !font.isIndirect() ||
      !font.getKey("/Subtype").isNameAndEquals("/TrueType") || font.hasKey("/Encoding"))
    return std::nullopt;
  QPDFObjectHandle base = font.getKey("/BaseFont"), descriptor = font.getKey("/FontDescriptor");
  QPDFObjectHandle first = font.getKey("/FirstChar"), last = font.getKey("/LastChar"),
                   widths = font.getKey("/Widths");
  if (!base.isName() || !descriptor.isDictionary() || !first.isInteger() || !last.isInteger() ||
      !widths.isArray())
    return std::nullopt;
  const std::string name = base.getName();
  // "/ABCDEF+Face": a subset.
  if (name.size() < 9 || name[7] != '+') return std::nullopt;
  for (size_t i = 1; i < 7; ++i)
    if (name[i] < 'A' || name[i] > 'Z') return std::nullopt;
  QPDFObjectHandle flags = descriptor.getKey("/Flags"), file = descriptor.getKey("/FontFile2");
  if (!flags.isInteger() || (flags.getIntValue() & 4) == 0 || !file.isStream()) return std::nullopt;
  Subset s;
  s.font = font;
  s.face = name.substr(8) + "/" + std::to_string(flags.getIntValue());
  s.first = static_cast<int>(first.getIntValue());
  if (last.getIntValue() < first.getIntValue() || last.getIntValue() > 255 || s.first < 0 ||
      widths.getArrayNItems() != last.getIntValue() - first.getIntValue() + 1)
    return std::nullopt;
  for (QPDFObjectHandle& w : widths.aitems()) {
    if (!w.isNumber()) return std::nullopt;
    s.widths.push_back(w.getNumericValue());
  }
  if (descriptor.getKey("/MissingWidth").isNumber())
    s.missing = descriptor.getKey("/MissingWidth").getNumericValue();
  try {
    std::shared_ptr<Buffer> bytes = file.getStreamData(qpdf_dl_generalized);
    s.program = ReadTrueType(
        std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()));
    QPDFObjectHandle toUnicode = font.getKey("/ToUnicode");
    if (toUnicode.isStream()) {
      std::shared_ptr<Buffer> cmap = toUnicode.getStreamData(qpdf_dl_generalized);
      s.unicode = ParseToUnicode(
          std::string(reinterpret_cast<const char*>(cmap->getBuffer()), cmap->getSize()));
      s.mapped = true;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return s;
}

// One font that takes the place of several subsets: its codes, and for each subset its own
// code -> the joined font's code.
struct Joined {
  std::vector<size_t> members;                     // subsets, by index
  std::map<std::string, uint8_t> codeOf;           // glyph, width and text -> code (1-255)
  std::map<size_t, std::vector<uint8_t>> recoded;  // subset -> 256 codes
  QPDFObjectHandle font;
};

// The key by which a code of a subset is the same as another's: its joined glyph, its width
// and its text, or (a code without a text) its number, which it then keeps.
std::string CodeKey(uint16_t glyph, double width, const std::string* text, int code) {
  return (text ? "t" : "n" + std::to_string(code) + "/") + std::to_string(glyph) + "/" +
         std::to_string(width) + (text ? "/" + *text : "");
}

bool KeepsItsNumber(const std::string& key) {
  return key.front() == 'n';
}

// Writes a content stream again with the codes of the joined fonts.
class Recode : public QPDFObjectHandle::TokenFilter {
 public:
  // `fonts`: resource name -> the 256 codes it has in its joined font.
  explicit Recode(const std::map<std::string, const std::vector<uint8_t>*>& fonts)
      : fonts_(fonts) {}

  void handleToken(QPDFTokenizer::Token const& token) override {
    const auto type = token.getType();
    operands_.push_back(token);
    if (type != QPDFTokenizer::tt_word && type != QPDFTokenizer::tt_inline_image) return;
    const std::string op = type == QPDFTokenizer::tt_word ? token.getValue() : "";
    if (op == "q") saved_.push_back(current_);
    if (op == "Q" && !saved_.empty()) {
      current_ = saved_.back();
      saved_.pop_back();
    }
    if (op == "Tf") {
      current_ = nullptr;
      for (const auto& t : operands_)
        if (t.getType() == QPDFTokenizer::tt_name) {
          const auto found = fonts_.find(t.getValue());
          current_ = found == fonts_.end() ? nullptr : found->second;
        }
    }
    const bool shows = op == "Tj" || op == "TJ" || op == "'" || op == "\"";
    for (const auto& t : operands_) {
      if (shows && current_ && t.getType() == QPDFTokenizer::tt_string) {
        std::string codes;
        for (unsigned char c : t.getValue())
          codes += static_cast<char>((*current_)[c]);
        write("<" + HexBytes(codes) + ">");
      } else {
        writeToken(t);
      }
    }
    operands_.clear();
  }

  void handleEOF() override {
    for (const auto& t : operands_)
      writeToken(t);
  }

 private:
  const std::map<std::string, const std::vector<uint8_t>*>& fonts_;
  std::vector<QPDFTokenizer::Token> operands_;
  const std::vector<uint8_t>* current_ = nullptr;
  std::vector<const std::vector<uint8_t>*> saved_;
};

// How a content stream shows text in its fonts (by resource name): the codes it shows in
// each, and the fonts it shows text in with word spacing (Tw, or the spacing of "), which
// applies to code 32: a joined font's codes would move it off the space.
class FontUse : public QPDFObjectHandle::TokenFilter {
 public:
  std::set<std::string> spaced;
  std::map<std::string, std::set<uint8_t>> shown;

  void handleToken(QPDFTokenizer::Token const& token) override {
    const auto type = token.getType();
    if (type == QPDFTokenizer::tt_integer || type == QPDFTokenizer::tt_real) {
      numbers_.push_back(std::stod(token.getValue()));
      return;
    }
    if (type == QPDFTokenizer::tt_name) {
      name_ = token.getValue();
      return;
    }
    if (type == QPDFTokenizer::tt_string) {
      strings_.push_back(token.getValue());
      return;
    }
    if (type != QPDFTokenizer::tt_word) return;
    const std::string op = token.getValue();
    if (op == "q") saved_.push_back(state_);
    if (op == "Q" && !saved_.empty()) {
      state_ = saved_.back();
      saved_.pop_back();
    }
    if (op == "Tf") state_.font = name_;
    if (op == "Tw" && !numbers_.empty()) state_.spacing = numbers_.back();
    if (op == "\"" && numbers_.size() >= 2) state_.spacing = numbers_[numbers_.size() - 2];
    if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
      if (state_.spacing != 0) spaced.insert(state_.font);
      std::set<uint8_t>& codes = shown[state_.font];
      for (const std::string& text : strings_)
        for (unsigned char c : text)
          codes.insert(c);
    }
    numbers_.clear();
    strings_.clear();
    name_.clear();
  }

 private:
  struct State {
    std::string font;
    double spacing = 0;
  };
  State state_;
  std::vector<State> saved_;
  std::vector<double> numbers_;
  std::vector<std::string> strings_;
  std::string name_;
};

// The resource and /Font dictionaries (indirect ones) of what draws text without being one of
// the contents this step writes again: the appearances of annotations (and the forms they
// draw), the glyphs of Type 3 fonts, the default resources of form fields.
std::set<QPDFObjGen> OtherResources(QPDF& pdf, const std::vector<QPDFObjectHandle>& type3) {
  std::set<QPDFObjGen> out;
  std::set<QPDFObjGen> seen;
  std::function<void(QPDFObjectHandle, int)> resources = [&](QPDFObjectHandle r, int depth) {
    if (!r.isDictionary() || depth > 16) return;
    if (r.isIndirect() && !seen.insert(r.getObjGen()).second) return;
    if (r.isIndirect()) out.insert(r.getObjGen());
    QPDFObjectHandle fonts = r.getKey("/Font");
    if (fonts.isIndirect()) out.insert(fonts.getObjGen());
    QPDFObjectHandle xobjects = r.getKey("/XObject");
    if (xobjects.isDictionary())
      for (const std::string& name : xobjects.getKeys()) {
        QPDFObjectHandle x = xobjects.getKey(name);
        if (x.isStream()) resources(x.getDict().getKey("/Resources"), depth + 1);
      }
  };
  std::function<void(QPDFObjectHandle, int)> appearance = [&](QPDFObjectHandle ap, int depth) {
    if (depth > 3) return;
    if (ap.isStream()) resources(ap.getDict().getKey("/Resources"), 0);
    if (ap.isDictionary())
      for (const std::string& key : ap.getKeys())
        appearance(ap.getKey(key), depth + 1);
  };
  for (QPDFObjectHandle page : pdf.getAllPages()) {
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) continue;
    for (QPDFObjectHandle& a : annotations.aitems())
      if (a.isDictionary()) appearance(a.getKey("/AP"), 0);
  }
  for (QPDFObjectHandle font : type3)
    resources(font.getKey("/Resources"), 0);
  QPDFObjectHandle form = pdf.getRoot().getKey("/AcroForm");
  if (form.isDictionary()) resources(form.getKey("/DR"), 0);
  return out;
}

// A subset tag for the joined font: six capital letters from its program.
std::string Tag(const std::string& program) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : program) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    tag += static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

}  // namespace

int ShareRepeatedFonts(const std::string& hostPdf, const std::string& password) {
  if (!FileHas(hostPdf, "/FontFile2")) return 0;
  QPDF pdf;
  OpenPdf(pdf, hostPdf, password);

  // The content streams, and the fonts their resources name.
  struct Content {
    QPDFObjectHandle owner, resources;
  };
  std::vector<Content> contents;
  std::set<QPDFObjGen> fontDicts;  // /Font dictionaries already counted (indirect ones)
  EachContent(pdf, [&](QPDFObjectHandle owner, QPDFObjectHandle resources) {
    contents.push_back({owner, resources});
  });
  // The candidates, and how often the resources of these contents name each.
  std::vector<Subset> subsets;
  std::map<QPDFObjGen, size_t> subsetOf;
  std::vector<QPDFObjectHandle> type3;
  std::set<QPDFObjGen> seenResources;
  for (Content& c : contents) {
    if (c.resources.isIndirect() && !seenResources.insert(c.resources.getObjGen()).second) continue;
    QPDFObjectHandle fonts = c.resources.getKey("/Font");
    if (!fonts.isDictionary()) continue;
    if (fonts.isIndirect() && !fontDicts.insert(fonts.getObjGen()).second) continue;
    for (const std::string& name : fonts.getKeys()) {
      QPDFObjectHandle font = fonts.getKey(name);
      if (!font.isIndirect()) continue;
      if (font.getKey("/Subtype").isNameAndEquals("/Type3")) type3.push_back(font);
      if (subsetOf.count(font.getObjGen())) continue;
      if (std::optional<Subset> s = ReadSubset(font)) {
        subsetOf[font.getObjGen()] = subsets.size();
        subsets.push_back(std::move(*s));
      }
    }
  }
  // The subsets of each font; a font with one subset has nothing to join.
  std::map<std::string, std::vector<size_t>> faces;
  for (size_t i = 0; i < subsets.size(); ++i)
    faces[subsets[i].face].push_back(i);
  std::erase_if(faces, [](const auto& f) { return f.second.size() < 2; });
  if (faces.empty()) return 0;
  // What draws text elsewhere (an appearance, a Type 3 glyph, a form field) keeps the fonts
  // it names; should it share its resources with a content here, the file stays as it is.
  const std::set<QPDFObjGen> others = OtherResources(pdf, type3);
  for (Content& c : contents) {
    QPDFObjectHandle fonts = c.resources.getKey("/Font");
    if ((c.resources.isIndirect() && others.count(c.resources.getObjGen())) ||
        (fonts.isIndirect() && others.count(fonts.getObjGen())))
      return 0;
  }

  // The codes each subset shows; a subset shown with word spacing stays as it is (its space
  // keeps code 32).
  std::set<QPDFObjGen> spaced;
  std::map<QPDFObjGen, std::set<uint8_t>> shown;
  for (Content& c : contents) {
    FontUse use;
    try {
      FilteredContent(c.owner, use);
    } catch (const std::exception&) {
      return 0;
    }
    QPDFObjectHandle fonts = c.resources.getKey("/Font");
    if (!fonts.isDictionary()) continue;
    for (const std::string& name : use.spaced)
      if (fonts.getKey(name).isIndirect()) spaced.insert(fonts.getKey(name).getObjGen());
    for (const auto& [name, codes] : use.shown)
      if (fonts.getKey(name).isIndirect())
        shown[fonts.getKey(name).getObjGen()].insert(codes.begin(), codes.end());
  }
  for (auto& [face, members] : faces)
    std::erase_if(members, [&](size_t i) { return spaced.count(subsets[i].font.getObjGen()) > 0; });
  std::erase_if(faces, [](const auto& f) { return f.second.size() < 2; });
  if (faces.empty()) return 0;

  // The joined fonts: each subset's codes given codes of the joined font, 255 to a font.
  std::vector<Joined> joined;
  std::map<size_t, size_t> joinedOf;  // subset -> joined font
  int replaced = 0;
  for (auto& [face, members] : faces) {
    std::vector<const TrueType*> programs;
    for (size_t i : members)
      programs.push_back(&subsets[i].program);
    JoinedGlyphs glyphs(programs);
    std::vector<size_t> open;  // the joined fonts of this face
    std::map<size_t, std::map<uint32_t, uint16_t>> glyphOfCode;
    for (size_t k = 0; k < members.size(); ++k) {
      const Subset& s = subsets[members[k]];
      // The subset's codes: its joined glyph, width and text. A code without a text (a subset
      // without a /ToUnicode, a glyph it does not map) means what its number means to a
      // reader: it keeps its number.
      std::vector<std::pair<int, std::string>> keys;
      std::map<int, uint16_t> glyphOf;
      for (uint8_t code : shown[s.font.getObjGen()]) {
        const uint16_t g = s.program.GlyphOf(code);
        const size_t w = static_cast<size_t>(code - s.first);
        const double width = code >= s.first && w < s.widths.size() ? s.widths[w] : s.missing;
        const auto text = s.unicode.find(static_cast<uint32_t>(code));
        glyphOf[code] = glyphs.Of(k, g);
        const bool meant = text != s.unicode.end() && !text->second.empty();
        keys.push_back(
            {code, CodeKey(glyphOf[code], width, meant ? &text->second : nullptr, code)});
      }
      // Into the last joined font of the face when its codes still fit, else a new one.
      auto fits = [&](const Joined& j) {
        std::set<uint8_t> taken;
        for (const auto& [key, code] : j.codeOf)
          taken.insert(code);
        size_t added = 0;
        for (const auto& [code, key] : keys) {
          const auto known = j.codeOf.find(key);
          if (known != j.codeOf.end()) {
            if (KeepsItsNumber(key) && known->second != code) return false;
            continue;
          }
          if (KeepsItsNumber(key) && (code == 0 || taken.count(static_cast<uint8_t>(code))))
            return false;
          ++added;
        }
        return j.codeOf.size() + added <= 255;
      };
      size_t target = open.empty() || !fits(joined[open.back()]) ? SIZE_MAX : open.back();
      if (target == SIZE_MAX) {
        joined.emplace_back();
        if (!fits(joined.back())) {  // more codes than a joined font has: stays alone
          joined.pop_back();
          continue;
        }
        target = joined.size() - 1;
        open.push_back(target);
      }
      Joined& j = joined[target];
      std::set<uint8_t> taken;
      for (const auto& [key, code] : j.codeOf)
        taken.insert(code);
      std::vector<uint8_t> codes(256, 0);
      for (const auto& [code, key] : keys) {
        auto found = j.codeOf.find(key);
        if (found == j.codeOf.end()) {
          // The code it had, where it is free; else the first free one.
          uint8_t to = code != 0 && !taken.count(static_cast<uint8_t>(code))
                           ? static_cast<uint8_t>(code)
                           : 0;
          for (int c = 1; to == 0 && c < 256; ++c)
            if (!taken.count(static_cast<uint8_t>(c))) to = static_cast<uint8_t>(c);
          taken.insert(to);
          found = j.codeOf.emplace(key, to).first;
          glyphOfCode[target][to] = glyphOf[code];
        }
        codes[static_cast<size_t>(code)] = found->second;
      }
      j.members.push_back(members[k]);
      j.recoded[members[k]] = std::move(codes);
      joinedOf[members[k]] = target;
    }
    // The joined fonts' programs and dictionaries.
    for (size_t t : open) {
      Joined& j = joined[t];
      if (j.members.size() < 2) {
        for (size_t i : j.members)
          joinedOf.erase(i);
        continue;
      }
      const std::string program = glyphs.Program(glyphOfCode[t]);
      Subset& first = subsets[j.members.front()];
      const std::string name =
          "/" + Tag(program) + "+" + first.font.getKey("/BaseFont").getName().substr(8);
      QPDFObjectHandle file = QPDFObjectHandle::newStream(&pdf, program);
      file.getDict().replaceKey(
          "/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(program.size())));
      QPDFObjectHandle descriptor = first.font.getKey("/FontDescriptor").shallowCopy();
      descriptor.replaceKey("/FontFile2", file);
      descriptor.replaceKey("/FontName", QPDFObjectHandle::newName(name));
      // The bounding box of them all.
      std::vector<double> box;
      for (size_t i : j.members) {
        QPDFObjectHandle b = subsets[i].font.getKey("/FontDescriptor").getKey("/FontBBox");
        if (!b.isRectangle()) continue;
        const auto r = b.getArrayAsRectangle();
        if (box.empty())
          box = {r.llx, r.lly, r.urx, r.ury};
        else
          box = {std::min(box[0], r.llx), std::min(box[1], r.lly), std::max(box[2], r.urx),
                 std::max(box[3], r.ury)};
      }
      if (!box.empty())
        descriptor.replaceKey("/FontBBox",
                              QPDFObjectHandle::newFromRectangle({box[0], box[1], box[2], box[3]}));
      // Widths and texts by code.
      std::map<uint8_t, double> widths;
      ToUnicodeMap unicode;
      bool mapped = false;
      for (size_t i : j.members) {
        const Subset& s = subsets[i];
        mapped = mapped || s.mapped;
        const std::vector<uint8_t>& codes = j.recoded.at(i);
        for (int code = 0; code < 256; ++code) {
          const uint8_t to = codes[static_cast<size_t>(code)];
          if (to == 0) continue;
          const size_t w = static_cast<size_t>(code - s.first);
          widths[to] = code >= s.first && w < s.widths.size() ? s.widths[w] : s.missing;
          const auto text = s.unicode.find(static_cast<uint32_t>(code));
          if (text != s.unicode.end()) unicode[to] = text->second;
        }
      }
      QPDFObjectHandle font = QPDFObjectHandle::newDictionary();
      font.replaceKey("/Type", QPDFObjectHandle::newName("/Font"));
      font.replaceKey("/Subtype", QPDFObjectHandle::newName("/TrueType"));
      font.replaceKey("/BaseFont", QPDFObjectHandle::newName(name));
      const int low = widths.begin()->first, high = widths.rbegin()->first;
      font.replaceKey("/FirstChar", QPDFObjectHandle::newInteger(low));
      font.replaceKey("/LastChar", QPDFObjectHandle::newInteger(high));
      QPDFObjectHandle widthArray = QPDFObjectHandle::newArray();
      const double missing = subsets[j.members.front()].missing;
      for (int code = low; code <= high; ++code) {
        const auto w = widths.find(static_cast<uint8_t>(code));
        widthArray.appendItem(
            QPDFObjectHandle::newReal(w == widths.end() ? missing : w->second, 3, true));
      }
      font.replaceKey("/Widths", widthArray);
      font.replaceKey("/FontDescriptor", pdf.makeIndirectObject(descriptor));
      if (mapped)
        font.replaceKey("/ToUnicode", QPDFObjectHandle::newStream(&pdf, ToUnicodeCMap(unicode, 1)));
      j.font = pdf.makeIndirectObject(font);
      replaced += static_cast<int>(j.members.size()) - 1;
    }
  }
  if (joinedOf.empty()) return 0;

  // The contents again with the joined fonts' codes, then their resources naming those fonts.
  std::vector<std::pair<QPDFObjectHandle, std::string>> rewritten;
  for (Content& c : contents) {
    QPDFObjectHandle fonts = c.resources.getKey("/Font");
    if (!fonts.isDictionary()) continue;
    std::map<std::string, const std::vector<uint8_t>*> recode;
    for (const std::string& name : fonts.getKeys()) {
      QPDFObjectHandle font = fonts.getKey(name);
      if (!font.isIndirect()) continue;
      const auto s = subsetOf.find(font.getObjGen());
      if (s == subsetOf.end() || !joinedOf.count(s->second)) continue;
      recode[name] = &joined[joinedOf[s->second]].recoded.at(s->second);
    }
    if (recode.empty()) continue;
    Recode filter(recode);
    try {
      rewritten.push_back({c.owner, FilteredContent(c.owner, filter)});
    } catch (const std::exception&) {
      return 0;  // nothing changed yet: the file stays as it was
    }
  }
  for (const auto& [owner, content] : rewritten)
    ReplaceContent(pdf, owner, content);
  std::set<QPDFObjGen> done;
  for (Content& c : contents) {
    QPDFObjectHandle fonts = c.resources.getKey("/Font");
    if (!fonts.isDictionary() || (fonts.isIndirect() && !done.insert(fonts.getObjGen()).second))
      continue;
    for (const std::string& name : fonts.getKeys()) {
      QPDFObjectHandle font = fonts.getKey(name);
      if (!font.isIndirect()) continue;
      const auto s = subsetOf.find(font.getObjGen());
      if (s == subsetOf.end() || !joinedOf.count(s->second)) continue;
      fonts.replaceKey(name, joined[joinedOf[s->second]].font);
    }
  }
  WriteOver(pdf, hostPdf);
  return replaced;
}

}  // namespace plat::distiller
