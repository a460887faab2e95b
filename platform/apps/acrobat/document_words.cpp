// The words of a page with their places: the text engine's word boxes, turned from the page as
// shown (rotated, origin at the top left of the crop box) into the page's user space.
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>

#include "document.h"
#include "text_utf.h"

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

PageFrame FrameOf(QPDFObjectHandle pageObject) {
  PageFrame frame;
  QPDFPageObjectHelper page(pageObject);
  QPDFObjectHandle box = page.getCropBox();
  if (box.isRectangle()) {
    auto r = box.getArrayAsRectangle();
    frame.llx = std::min(r.llx, r.urx);
    frame.urx = std::max(r.llx, r.urx);
    frame.lly = std::min(r.lly, r.ury);
    frame.ury = std::max(r.lly, r.ury);
  }
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (rotate.isInteger()) frame.rotate = int(((rotate.getIntValue() % 360) + 360) % 360 / 90 * 90);
  return frame;
}

// A gap wider than this share of the line's height between two words is a blank: a space
// is about a quarter of the font size, while letters split by a change of font or a
// subscript stand closer.
constexpr double kWordGap = 0.15;

}  // namespace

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
  const auto& pages = Pages();
  if (index >= 0 && index < text->Pages() && static_cast<size_t>(index) < pages.size()) {
    const PageFrame frame = FrameOf(pages[static_cast<size_t>(index)]);
    text->Words(index, pageText_);
    const std::u32string chars = DecodeUtf8(pageText_.utf8);
    words_.reserve(pageText_.words.size());
    size_t textBegin = 0, charBegin = 0, codeBegin = 0;
    for (const TextPageWords::Item& box : pageText_.words) {
      Word word;
      word.text.assign(pageText_.utf8, textBegin, box.textEnd - textBegin);
      // The word's code points: as many as its UTF-8 has lead bytes.
      size_t count = 0;
      for (size_t b = textBegin; b < box.textEnd; ++b)
        count += (static_cast<unsigned char>(pageText_.utf8[b]) & 0xC0) != 0x80;
      word.chars.assign(chars, codeBegin, count);
      codeBegin += count;
      word.box = frame.ToUser(box.box);
      word.charBoxes.reserve(word.chars.size());
      const size_t boxes = box.charEnd - charBegin;
      for (size_t c = 0; c < word.chars.size(); ++c) {
        TextRect r = c < boxes ? pageText_.chars[charBegin + c] : TextRect{};
        if (r.width <= 0 && r.height <= 0) {
          // No box of its own: a share of the word's width.
          const TextRect& w = box.box;
          const double share = w.width / double(word.chars.size());
          r = TextRect{w.x + share * double(c), w.y, share, w.height};
        }
        word.charBoxes.push_back(frame.ToUser(r));
      }
      word.shown = {box.box.x, box.box.y, box.box.width, box.box.height};
      word.spaceAfter = box.spaceAfter;
      words_.push_back(std::move(word));
      textBegin = box.textEnd;
      charBegin = box.charEnd;
    }
    for (size_t i = 0; i < words_.size(); ++i) {
      const Joint joint =
          i + 1 < words_.size() ? JointOf(words_[i], words_[i + 1]) : Joint::kNewLine;
      words_[i].lineEnd = joint == Joint::kNewLine;
      words_[i].blankAfter = joint == Joint::kBlank;
    }
  }
  wordsPage_ = index;
  return words_;
}

}  // namespace plat::acrobat
