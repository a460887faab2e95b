// The words of a page with their places: the text engine's word boxes, turned from the page as
// shown (rotated, origin at the top left of the crop box) into the page's user space.
#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "automation/text.h"
#include "document.h"
#include "text_order.h"
#include "text_utf.h"
#include "win/clock.h"
#include "win/root.h"

namespace plat::acrobat {

namespace {

// How a page is turned: its crop box and the clockwise rotation.
struct PageFrame {
  double llx = 0, lly = 0, urx = 612, ury = 792;
  int rotate = 0;  // 0, 90, 180, 270

  // A point of the page turned (y downwards) in user space.
  std::pair<double, double> ToUser(double dx, double dy) const {
    switch (rotate) {
      case 90:
        return {llx + dy, lly + dx};
      case 180:
        return {urx - dx, lly + dy};
      case 270:
        return {urx - dy, ury - dx};
      default:
        return {llx + dx, ury - dy};
    }
  }
  Box ToUser(const TextRect& r) const {
    auto [x1, y1] = ToUser(r.x, r.y);
    auto [x2, y2] = ToUser(r.x + r.width, r.y + r.height);
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  }
  // A box of user space on the page turned.
  ShownBox FromUser(const Box& b) const {
    switch (rotate) {
      case 90:
        return {b.bottom - lly, b.left - llx, b.top - b.bottom, b.right - b.left};
      case 180:
        return {urx - b.right, b.bottom - lly, b.right - b.left, b.top - b.bottom};
      case 270:
        return {ury - b.top, urx - b.right, b.top - b.bottom, b.right - b.left};
      default:
        return {b.left - llx, ury - b.top, b.right - b.left, b.top - b.bottom};
    }
  }
};

PageFrame FrameOf(const TextPageFrame& f, int rotate) {
  PageFrame frame;
  frame.llx = f.llx;
  frame.lly = f.lly;
  frame.urx = f.urx;
  frame.ury = f.ury;
  frame.rotate = ((rotate % 360) + 360) % 360 / 90 * 90;
  return frame;
}

// A box of the page as read, turned so that a line of direction `turn` (quarter turns
// clockwise) reads from left to right, y downwards from one line to the next; as a Box, `left`
// and `right` along the line, `bottom` and `top` the least and the greatest y. Only the
// places of boxes relative to each other count.
Box Upright(const TextRect& r, int turn) {
  switch (turn) {
    case 1:
      return {r.y, -(r.x + r.width), r.y + r.height, -r.x};
    case 2:
      return {-(r.x + r.width), -(r.y + r.height), -r.x, -r.y};
    case 3:
      return {-(r.y + r.height), r.x, -r.y, r.x + r.width};
    default:
      return {r.x, r.y, r.x + r.width, r.y + r.height};
  }
}
// The other way: an upright box on the page as read.
TextRect FromUpright(const Box& b, int turn) {
  switch (turn) {
    case 1:
      return {-b.top, b.left, b.top - b.bottom, b.right - b.left};
    case 2:
      return {-b.right, -b.top, b.right - b.left, b.top - b.bottom};
    case 3:
      return {b.bottom, -b.right, b.top - b.bottom, b.right - b.left};
    default:
      return {b.left, b.bottom, b.right - b.left, b.top - b.bottom};
  }
}

// A character of East Asian scripts set in a square (ideographs, kana, hangul, full-width
// forms).
bool Square(char32_t c) {
  if (c >= 0x110000) return false;
  const int width = u_getIntPropertyValue(UChar32(c), UCHAR_EAST_ASIAN_WIDTH);
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// Columns of East Asian text laid out glyph under glyph, each a word of its own: some programs
// set vertical text with upright glyphs of a horizontal font, one line of one glyph at a time,
// which the text engine takes for lines of one word and reads across the columns where their
// glyphs stand level. Such a column reads downwards (its words turned a quarter turn, their
// boxes with them, `boxes` standing upright as read); columns side by side read from the right,
// and a row of columns (a tier) before the one below it. The words of every column go where
// the first of them stood; a column needs three glyphs.
void InColumns(std::vector<Word>& words, std::vector<Box>& boxes) {
  struct Cell {
    size_t word;
    TextRect r;  // as read
    double middle() const { return r.x + r.width / 2; }
  };
  std::vector<Cell> cells;
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.chars.size() != 1 || !Square(w.chars[0]) || (w.turn != 0 && w.turn != 1)) continue;
    cells.push_back({i, FromUpright(w.box, w.turn)});
  }
  if (cells.size() < 2) return;
  std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return a.middle() != b.middle() ? a.middle() < b.middle() : a.r.y < b.r.y;
  });
  // Each cell's neighbour below: about as wide, centred alike, close under it.
  constexpr size_t kLooked = 64;
  std::vector<ptrdiff_t> below(cells.size(), -1), above(cells.size(), -1);
  for (size_t a = 0; a < cells.size(); ++a) {
    const TextRect& r = cells[a].r;
    const double size = std::max(r.width, r.height);
    double nearest = 1e300;
    for (size_t b = a + 1; b < cells.size() && b <= a + kLooked; ++b) {
      const TextRect& s = cells[b].r;
      if (cells[b].middle() - cells[a].middle() > 0.25 * size) break;
      const double gap = s.y - (r.y + r.height);
      if (gap < -0.3 * size || gap > 0.6 * size || std::abs(s.width - r.width) > 0.5 * size)
        continue;
      if (above[b] < 0 && gap < nearest) {
        nearest = gap;
        below[a] = ptrdiff_t(b);
      }
    }
    if (below[a] >= 0) above[size_t(below[a])] = ptrdiff_t(a);
  }
  // The columns of three glyphs or more (two glyphs one over the other may be two lines of
  // horizontal text), each from its top, with their extent as read.
  struct Column {
    std::vector<size_t> words;
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
  };
  std::vector<Column> columns;
  for (size_t a = 0; a < cells.size(); ++a) {
    if (above[a] >= 0 || below[a] < 0) continue;
    Column column;
    for (ptrdiff_t c = ptrdiff_t(a); c >= 0; c = below[size_t(c)]) {
      const TextRect& r = cells[size_t(c)].r;
      column.words.push_back(cells[size_t(c)].word);
      column.left = std::min(column.left, r.x);
      column.right = std::max(column.right, r.x + r.width);
      column.top = std::min(column.top, r.y);
      column.bottom = std::max(column.bottom, r.y + r.height);
    }
    if (column.words.size() >= 3) columns.push_back(std::move(column));
  }
  if (columns.empty()) return;
  // Tiers from the top: a column whose top lies above the bottom of the tier so far joins it.
  std::sort(columns.begin(), columns.end(),
            [](const Column& a, const Column& b) { return a.top < b.top; });
  std::vector<std::pair<size_t, const Column*>> order;  // tier, column
  size_t tier = 0;
  double tierBottom = columns.front().bottom;
  for (const Column& column : columns) {
    if (column.top >= tierBottom) ++tier;
    tierBottom = column.top >= tierBottom ? column.bottom : std::max(tierBottom, column.bottom);
    order.push_back({tier, &column});
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second->right > b.second->right;
  });
  std::vector<bool> inColumn(words.size(), false);
  for (const Column& column : columns)
    for (size_t w : column.words) {
      inColumn[w] = true;
      Word& word = words[w];
      // A blank the engine saw after it was one across the columns.
      word.spaceAfter = false;
      if (word.turn == 1) continue;
      const size_t first = static_cast<size_t>(word.charBoxes.data() - boxes.data());
      for (size_t c = first; c < first + word.charBoxes.size(); ++c)
        boxes[c] = Upright(FromUpright(boxes[c], word.turn), 1);
      word.box = Upright(FromUpright(word.box, word.turn), 1);
      word.upright = {word.box.left, word.box.bottom, word.box.right - word.box.left,
                      word.box.top - word.box.bottom};
      word.turn = 1;
    }
  std::vector<Word> out;
  out.reserve(words.size());
  bool placed = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (!inColumn[i]) {
      out.push_back(words[i]);
    } else if (!placed) {
      placed = true;
      for (const auto& [t, column] : order)
        for (size_t w : column->words)
          out.push_back(words[w]);
    }
  }
  words = std::move(out);
}

// A gap wider than this share of the line's height between two words is a blank: a space
// is about a quarter of the font size, while letters split by a change of font or a
// subscript stand closer.
constexpr double kWordGap = 0.15;

// A whole number of the root's settings, `fallback` when it is missing, not a number or not
// above 0.
uint64_t Bound(std::string_view key, uint64_t fallback) {
  const double value = plat::Val(plat::RootSetting("acrobat", key));
  return value >= 1 && value < 1e18 ? static_cast<uint64_t>(value) : fallback;
}

}  // namespace

TextBounds PageTextBounds() {
  // No real page comes near: a dense page of small print holds some 15,000 characters, a
  // large map a few hundred thousand, and a detailed drawing a few million operators. A
  // character read costs the text engine some 400 bytes, a part of a path some hundred, and
  // the engine carries out some five million operators a second, so the operator bound ends a
  // page in seconds; the time bound is for content that costs far more per operator.
  const double seconds = plat::Val(plat::RootSetting("acrobat", "page_text_s"));
  TextBounds bounds{Bound("page_text_chars", kPageTextChars),
                    Bound("page_operators", kPageOperators),
                    seconds > 0 && seconds < 1e9 ? seconds : kPageTextSeconds};
  // The time on the platform's clock, as every bound of a call in real time.
  bounds.now = &plat::Now;
  return bounds;
}

Joint JointOf(const Word& word, const Word& next) {
  if (word.turn != next.turn) return Joint::kNewLine;
  const ShownBox& a = word.upright;
  const ShownBox& b = next.upright;
  const double height = std::min(a.height, b.height);
  const double overlap = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (overlap < 0.5 * height || b.x < a.x) return Joint::kNewLine;
  return word.spaceAfter || b.x - (a.x + a.width) > kWordGap * height ? Joint::kBlank
                                                                      : Joint::kJoined;
}

const std::vector<Word>& Document::Words(int32_t index) {
  if (index == wordsPage_) return words_;
  // Only the last page asked for is kept: the words of a document are read page by page.
  wordsPage_ = -1;
  words_.clear();
  const TextSource* text = TextEngine();
  if (index >= 0 && index < text->Pages()) {
    const TextBounds bounds = PageTextBounds();
    text->Words(index, bounds, pageText_);
    if (pageText_.beyond != TextPageWords::Beyond::kNone) {
      const std::string page = "page " + std::to_string(index + 1) + " of " + shownPath_;
      std::string why;
      switch (pageText_.beyond) {
        case TextPageWords::Beyond::kCharacters:
          why = "it holds more than " + std::to_string(bounds.characters) +
                " characters ([acrobat] page_text_chars)";
          break;
        case TextPageWords::Beyond::kPath:
          why = "its content builds a path of more than " + std::to_string(bounds.operators / 20) +
                " parts (a twentieth of [acrobat] page_operators)";
          break;
        case TextPageWords::Beyond::kOrder:
          why = "putting its words in order takes more than " + std::to_string(bounds.operators) +
                " operators' work ([acrobat] page_operators): it draws many words at one place";
          break;
        case TextPageWords::Beyond::kTime:
          why = "reading it takes more than " + plat::NumberText(bounds.seconds) +
                " seconds ([acrobat] page_text_s)";
          break;
        default:
          why = "its content takes more than " + std::to_string(bounds.operators) +
                " operators ([acrobat] page_operators)";
      }
      pageText_.Clear();
      throw PageBeyondBound("The text of " + page + " was not read: " + why + ".");
    }
    pageChars_ = DecodeUtf8(pageText_.utf8);
    pageBoxes_.clear();
    pageBoxes_.reserve(pageChars_.size());
    words_.reserve(pageText_.words.size());
    const std::string_view utf8 = pageText_.utf8;
    size_t textBegin = 0, charBegin = 0, codeBegin = 0;
    // Until the words are in reading order, their boxes and their characters' stand upright
    // (each line as it reads); then they are turned into user space.
    for (const TextPageWords::Item& item : pageText_.words) {
      Word word;
      word.text = utf8.substr(textBegin, item.textEnd - textBegin);
      // The word's code points: as many as its UTF-8 has lead bytes.
      size_t count = 0;
      for (char b : word.text)
        count += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
      word.chars = std::u32string_view(pageChars_).substr(codeBegin, count);
      word.turn = item.turn & 3;
      word.box = Upright(item.box, word.turn);
      const size_t boxes = item.charEnd - charBegin;
      for (size_t c = 0; c < count; ++c) {
        const TextRect r = c < boxes ? pageText_.chars[charBegin + c] : TextRect{};
        if (r.width <= 0 && r.height <= 0) {
          // No box of its own: a share of the word's length.
          const Box& w = word.box;
          const double share = (w.right - w.left) / double(count);
          pageBoxes_.push_back(
              {w.left + share * double(c), w.bottom, w.left + share * double(c + 1), w.top});
        } else {
          pageBoxes_.push_back(Upright(r, word.turn));
        }
      }
      codeBegin += count;
      word.upright = {word.box.left, word.box.bottom, word.box.right - word.box.left,
                      word.box.top - word.box.bottom};
      word.spaceAfter = item.spaceAfter;
      words_.push_back(word);
      textBegin = item.textEnd;
      charBegin = item.charEnd;
    }
    // The boxes' places are known once all are in.
    size_t at = 0;
    for (Word& word : words_) {
      word.charBoxes = std::span<const Box>(pageBoxes_).subspan(at, word.chars.size());
      at += word.chars.size();
    }
    InColumns(words_, pageBoxes_);
    for (size_t i = 0; i < words_.size(); ++i) {
      const Joint joint =
          i + 1 < words_.size() ? JointOf(words_[i], words_[i + 1]) : Joint::kNewLine;
      words_[i].lineEnd = joint == Joint::kNewLine;
      words_[i].blankAfter = joint == Joint::kBlank;
    }
    // Lines of right-to-left script are shown from the left and read from the right.
    InReadingOrder(words_, pageText_.utf8, pageChars_, pageBoxes_, pageText_.sameGlyph);
    // Into user space, and as the page is shown (its own rotation).
    const TextPageFrame page = text->Frame(index);
    const PageFrame read = FrameOf(page, pageText_.rotate);
    const PageFrame shown = FrameOf(page, page.rotate);
    for (Word& word : words_) {
      const size_t first = static_cast<size_t>(word.charBoxes.data() - pageBoxes_.data());
      for (size_t c = first; c < first + word.charBoxes.size(); ++c)
        pageBoxes_[c] = read.ToUser(FromUpright(pageBoxes_[c], word.turn));
      word.upright = {word.box.left, word.box.bottom, word.box.right - word.box.left,
                      word.box.top - word.box.bottom};
      word.box = read.ToUser(FromUpright(word.box, word.turn));
      word.shown = shown.FromUser(word.box);
    }
  }
  wordsPage_ = index;
  return words_;
}

}  // namespace plat::acrobat
