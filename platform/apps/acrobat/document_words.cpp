// The words of a page with their places: poppler's word boxes, turned from the page as
// shown (rotated, origin at the top left of the crop box) into the page's user space.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cmath>

#include "document.h"
#include "text_utf.h"

namespace acro {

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
  Box ToUser(const poppler::rectf& r) const {
    auto [x1, y1] = ToUser(r.left(), r.top());
    auto [x2, y2] = ToUser(r.right(), r.bottom());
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
  auto cached = words_.find(index);
  if (cached != words_.end()) return cached->second;
  std::vector<Word> words;
  poppler::document* doc = TextEngine();
  const auto& pages = Pages();
  if (index >= 0 && index < doc->pages() && static_cast<size_t>(index) < pages.size()) {
    const PageFrame frame = FrameOf(pages[static_cast<size_t>(index)]);
    std::unique_ptr<poppler::page> page(doc->create_page(index));
    std::vector<poppler::text_box> boxes;
    if (page) boxes = page->text_list();
    for (size_t i = 0; i < boxes.size(); ++i) {
      poppler::text_box& box = boxes[i];
      Word word;
      poppler::byte_array utf8 = box.text().to_utf8();
      word.text.assign(utf8.begin(), utf8.end());
      word.chars = DecodeUtf8(word.text);
      word.box = frame.ToUser(box.bbox());
      for (size_t c = 0; c < word.chars.size(); ++c) {
        poppler::rectf r = box.char_bbox(c);
        if (r.width() <= 0 && r.height() <= 0) {
          // No box of its own: a share of the word's width.
          const poppler::rectf w = box.bbox();
          const double share = w.width() / double(word.chars.size());
          r = poppler::rectf(w.left() + share * double(c), w.top(), share, w.height());
        }
        word.charBoxes.push_back(frame.ToUser(r));
      }
      const poppler::rectf shown = box.bbox();
      word.shown = {shown.x(), shown.y(), shown.width(), shown.height()};
      word.spaceAfter = box.has_space_after();
      words.push_back(std::move(word));
    }
    for (size_t i = 0; i < words.size(); ++i) {
      const Joint joint = i + 1 < words.size() ? JointOf(words[i], words[i + 1]) : Joint::kNewLine;
      words[i].lineEnd = joint == Joint::kNewLine;
      words[i].blankAfter = joint == Joint::kBlank;
    }
  }
  return words_.emplace(index, std::move(words)).first->second;
}

}  // namespace acro
