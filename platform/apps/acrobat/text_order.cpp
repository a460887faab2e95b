#include "text_order.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include "automation/text.h"
#include "text_normal.h"

namespace plat::acrobat {

namespace {

bool IsRightToLeft(char32_t c) {
  if (c >= 0x110000) return false;
  const UCharDirection d = u_charDirection(UChar32(c));
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

bool IsLeftToRight(char32_t c) {
  return c < 0x110000 && u_charDirection(UChar32(c)) == U_LEFT_TO_RIGHT;
}

// One glyph's characters (with the combining marks after them) of a word, or a blank between
// two words (word -1). `first` is the place of the first character in the page's `chars`.
struct Unit {
  std::ptrdiff_t word = -1;
  size_t first = 0, count = 0;
};

// The UTF-16 unit that stands for a glyph in the reordering: its first character when that is
// one unit, else one of the same direction.
UChar StandIn(char32_t c) {
  if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) return UChar(c);
  switch (c < 0x110000 ? u_charDirection(UChar32(c)) : U_OTHER_NEUTRAL) {
    case U_LEFT_TO_RIGHT:
      return u'a';
    case U_RIGHT_TO_LEFT:
      return u'\u05D0';
    case U_RIGHT_TO_LEFT_ARABIC:
      return u'\u0627';
    case U_EUROPEAN_NUMBER:
      return u'0';
    case U_ARABIC_NUMBER:
      return u'\u0660';
    case U_DIR_NON_SPACING_MARK:
      return u'\u0300';
    default:
      return u'!';
  }
}

// Punctuation that ends a sentence or a clause, of no direction of its own.
bool EndsAClause(char32_t c) {
  switch (c) {
    case U'.':
    case U',':
    case U';':
    case U':':
    case U'!':
    case U'?':
    case U'\u2026':  // …
    case U'\u060C':  // Arabic comma
      return true;
    default:
      return false;
  }
}

// The order of `units` (shown from left to right) as they are read: the line read as if it
// were logical text and reordered for display, which for a line shown by the usual rules gives
// back its logical order. The line reads from the right when most of its letters do, unless
// it ends on the right in a full stop (or the like): a line of right-to-left script laid out
// from the left, as some programs lay out every paragraph, has its final full stop there,
// where a line laid out from the right has its first character.
std::vector<int32_t> ReadingOrder(const std::vector<Unit>& units, const std::u32string& chars) {
  std::u16string text;
  text.reserve(units.size());
  size_t left = 0, right = 0;
  for (const Unit& u : units) {
    const char32_t c = u.word < 0 ? U' ' : chars[u.first];
    text.push_back(StandIn(c));
    left += IsLeftToRight(c);
    right += IsRightToLeft(c);
  }
  std::vector<int32_t> order(units.size());
  for (size_t k = 0; k < order.size(); ++k)
    order[k] = int32_t(k);
  if (right == 0) return order;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(int32_t(text.size()), 0, &status),
                                                ubidi_close);
  const bool fromTheLeft = !units.empty() && units.back().word >= 0 && units.back().count == 1 &&
                           EndsAClause(chars[units.back().first]);
  ubidi_setPara(bidi.get(), text.data(), int32_t(text.size()), right > left && !fromTheLeft ? 1 : 0,
                nullptr, &status);
  std::vector<int32_t> map(text.size());
  ubidi_getVisualMap(bidi.get(), map.data(), &status);
  if (U_FAILURE(status)) return order;
  return map;
}

// Puts each combining mark of a word after the right-to-left glyph it sits on when it stands
// before it. Text shaped from the right is drawn from the left with each cluster's marks
// before its letter (a mark of no width at the letter's left edge, where the glyph before
// ends), so reading the glyphs in reverse would put every mark on the letter after its own.
void MarksAfterTheirLetters(const Word& word, std::u32string& chars, std::vector<Box>& boxes) {
  const size_t base = static_cast<size_t>(word.chars.data() - chars.data());
  const size_t size = word.chars.size();
  for (size_t c = 0; c < size; ++c) {
    size_t letter = c;  // the first character after the marks that begin here
    while (letter < size && IsCombiningMark(chars[base + letter]))
      ++letter;
    if (letter == c || letter == size || !IsRightToLeft(chars[base + letter])) {
      c = letter;
      continue;
    }
    const Box& mark = boxes[base + c];
    const Box& on = boxes[base + letter];
    const double middle = (mark.left + mark.right) / 2;
    const double slack = 0.01 * std::max(on.top - on.bottom, 1.0);
    const bool overLetter = middle >= on.left - slack && middle <= on.right + slack;
    const bool insideBefore = c > 0 && middle > boxes[base + c - 1].left + slack &&
                              middle < boxes[base + c - 1].right - slack;
    if (overLetter && !insideBefore) {
      std::rotate(chars.begin() + std::ptrdiff_t(base + c),
                  chars.begin() + std::ptrdiff_t(base + letter),
                  chars.begin() + std::ptrdiff_t(base + letter + 1));
      std::rotate(boxes.begin() + std::ptrdiff_t(base + c),
                  boxes.begin() + std::ptrdiff_t(base + letter),
                  boxes.begin() + std::ptrdiff_t(base + letter + 1));
    }
    c = letter;
  }
}

}  // namespace

void InReadingOrder(std::vector<Word>& words, std::string& utf8, std::u32string& chars,
                    std::vector<Box>& boxes, const std::vector<bool>& sameGlyph) {
  if (std::none_of(chars.begin(), chars.end(), IsRightToLeft)) return;
  std::vector<Word> out;
  out.reserve(words.size());
  std::string newUtf8;
  std::u32string newChars;
  std::vector<Box> newBoxes;
  newUtf8.reserve(utf8.size());
  newChars.reserve(chars.size());
  newBoxes.reserve(boxes.size());
  // Where each new word's characters and text begin; the views are set when all are in.
  struct Extent {
    size_t chars = 0, text = 0;
  };
  std::vector<Extent> extents;
  for (size_t begin = 0; begin < words.size();) {
    size_t end = begin;
    while (end + 1 < words.size() && !words[end].lineEnd)
      ++end;
    ++end;
    for (size_t w = begin; w < end; ++w)
      MarksAfterTheirLetters(words[w], chars, boxes);
    std::vector<Unit> units;
    for (size_t w = begin; w < end; ++w) {
      const Word& word = words[w];
      const size_t base = static_cast<size_t>(word.chars.data() - chars.data());
      for (size_t c = 0; c < word.chars.size(); ++c) {
        const size_t at = base + c;
        const bool joins = at < sameGlyph.size() && sameGlyph[at];
        if (c > 0 && (joins || IsCombiningMark(word.chars[c])))
          ++units.back().count;
        else
          units.push_back({std::ptrdiff_t(w), at, 1});
      }
      if (word.blankAfter && w + 1 < end) units.push_back({});
    }
    // The new words: a word's glyphs in reading order, a piece of a word where the reading
    // order leaves it.
    std::ptrdiff_t current = -1;
    bool blank = true;
    for (int32_t k : ReadingOrder(units, chars)) {
      const Unit& u = units[size_t(k)];
      if (u.word < 0) {
        if (!out.empty() && current >= 0) out.back().blankAfter = out.back().spaceAfter = true;
        blank = true;
        continue;
      }
      if (blank || u.word != current) {
        const Word& from = words[size_t(u.word)];
        Word piece;
        piece.box = {1e300, 1e300, -1e300, -1e300};
        piece.turn = from.turn;
        out.push_back(piece);
        extents.push_back({newChars.size(), newUtf8.size()});
        current = u.word;
        blank = false;
      }
      Word& piece = out.back();
      for (size_t c = u.first; c < u.first + u.count; ++c) {
        newChars.push_back(chars[c]);
        AppendUtf8(newUtf8, chars[c]);
        const Box& b = boxes[c];
        newBoxes.push_back(b);
        piece.box = {std::min(piece.box.left, b.left), std::min(piece.box.bottom, b.bottom),
                     std::max(piece.box.right, b.right), std::max(piece.box.top, b.top)};
      }
    }
    if (!out.empty() && current >= 0) {
      out.back().lineEnd = true;
      out.back().blankAfter = false;
    }
    begin = end;
  }
  extents.push_back({newChars.size(), newUtf8.size()});
  chars = std::move(newChars);
  boxes = std::move(newBoxes);
  utf8 = std::move(newUtf8);
  for (size_t i = 0; i < out.size(); ++i) {
    const Extent& a = extents[i];
    const Extent& b = extents[i + 1];
    out[i].chars = std::u32string_view(chars).substr(a.chars, b.chars - a.chars);
    out[i].charBoxes = std::span<const Box>(boxes).subspan(a.chars, b.chars - a.chars);
    out[i].text = std::string_view(utf8).substr(a.text, b.text - a.text);
  }
  words = std::move(out);
}

}  // namespace plat::acrobat
