// The words of a page with their places: the text engine's word boxes, turned from the page as
// shown (rotated, origin at the top left of the crop box) into the page's user space.
#include <algorithm>
#include <cmath>

#include "automation/text.h"
#include "document.h"
#include "text_order.h"
#include "text_utf.h"
#include "win/clock.h"
#include "win/root.h"

namespace plat::acrobat {

namespace {

// How a page is shown: its crop box and the clockwise rotation.
struct PageFrame {
  double llx = 0, lly = 0, urx = 612, ury = 792;
  int rotate = 0;  // 0, 90, 180, 270

  // A point of the page as shown (y downwards) in user space.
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
};

PageFrame FrameOf(const TextPageFrame& f) {
  PageFrame frame;
  frame.llx = f.llx;
  frame.lly = f.lly;
  frame.urx = f.urx;
  frame.ury = f.ury;
  frame.rotate = ((f.rotate % 360) + 360) % 360 / 90 * 90;
  return frame;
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
  const ShownBox& a = word.shown;
  const ShownBox& b = next.shown;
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
    // The boxes are relative to the page's box as the text engine shows it.
    const PageFrame frame = FrameOf(text->Frame(index));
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
    for (const TextPageWords::Item& box : pageText_.words) {
      Word word;
      word.text = utf8.substr(textBegin, box.textEnd - textBegin);
      // The word's code points: as many as its UTF-8 has lead bytes.
      size_t count = 0;
      for (char b : word.text)
        count += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
      word.chars = std::u32string_view(pageChars_).substr(codeBegin, count);
      word.box = frame.ToUser(box.box);
      const size_t boxes = box.charEnd - charBegin;
      for (size_t c = 0; c < count; ++c) {
        TextRect r = c < boxes ? pageText_.chars[charBegin + c] : TextRect{};
        if (r.width <= 0 && r.height <= 0) {
          // No box of its own: a share of the word's width.
          const TextRect& w = box.box;
          const double share = w.width / double(count);
          r = TextRect{w.x + share * double(c), w.y, share, w.height};
        }
        pageBoxes_.push_back(frame.ToUser(r));
      }
      codeBegin += count;
      word.shown = {box.box.x, box.box.y, box.box.width, box.box.height};
      word.spaceAfter = box.spaceAfter;
      words_.push_back(word);
      textBegin = box.textEnd;
      charBegin = box.charEnd;
    }
    // The boxes' places are known once all are in.
    size_t at = 0;
    for (Word& word : words_) {
      word.charBoxes = std::span<const Box>(pageBoxes_).subspan(at, word.chars.size());
      at += word.chars.size();
    }
    for (size_t i = 0; i < words_.size(); ++i) {
      const Joint joint =
          i + 1 < words_.size() ? JointOf(words_[i], words_[i + 1]) : Joint::kNewLine;
      words_[i].lineEnd = joint == Joint::kNewLine;
      words_[i].blankAfter = joint == Joint::kBlank;
    }
    // Lines of right-to-left script are shown from the left and read from the right.
    InReadingOrder(words_, pageText_.utf8, pageChars_, pageBoxes_, pageText_.sameGlyph);
  }
  wordsPage_ = index;
  return words_;
}

}  // namespace plat::acrobat
