// Web links: every web address that stands as text on a page becomes a link annotation over
// the address itself, with a URI action to it.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdio>

#include "document.h"
#include "text_utf.h"
#include "web_address.h"

namespace plat::acrobat {

namespace {

// Turns addresses found in a page's words into clickable link annotations. For each page that has
// words and a readable dictionary, the links already there are gathered as rectangles, then each
// word is searched on its own, so an address split over two words is not joined. A found address
// gets an annotation unless an earlier link covers its centre. New links join the same list, which
// is started afresh for each page.
struct LinkBox {
  double left, bottom, right, top;
  bool Contains(double x, double y) const {
    return x >= left && x <= right && y >= bottom && y <= top;
  }
};

// The rectangles of the links a page has already.
std::vector<LinkBox> ExistingLinks(QPDFObjectHandle page) {
  std::vector<LinkBox> links;
  QPDFObjectHandle annots = page.getKey("/Annots");
  if (!annots.isArray()) return links;
  for (QPDFObjectHandle annot : annots.aitems()) {
    if (!annot.isDictionary() || !annot.getKey("/Subtype").isNameAndEquals("/Link")) continue;
    QPDFObjectHandle rect = annot.getKey("/Rect");
    if (!rect.isRectangle()) continue;
    auto r = rect.getArrayAsRectangle();
    // A /Rect may name any two opposite corners, while Contains needs them in order: [200 50 100
    // 40] becomes left 100, bottom 40, right 200, top 50.
    links.push_back({std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx),
                     std::max(r.lly, r.ury)});
  }
  return links;
}

QPDFObjectHandle Real(double v) {
  return QPDFObjectHandle::newReal(v, 2);
}

}  // namespace

int32_t Document::CreateWebLinks() {
  int32_t added = 0;
  const int32_t count = PageCount();
  for (int32_t index = 0; index < count; ++index) {
    // This refers to the cache of a single page, which the next page's call refills, so nothing
    // may hold on to it beyond this pass.
    const std::vector<Word>& words = Words(index);
    if (words.empty()) continue;
    // The page as qpdf reads it: one whose object it cannot read (while the text engine reads
    // its words) gets no links.
    QPDFObjectHandle page = PageObject(index);
    if (!page.isDictionary()) continue;
    std::vector<LinkBox> links = ExistingLinks(page);
    for (const Word& word : words) {
      std::optional<WebAddress> address = FindWebAddress(std::u32string(word.chars));
      if (!address) continue;
      Box box = word.charBoxes[address->first];
      // Grows the box from the first character to `last`, which is included; other characters of
      // the word, such as a bracket before the address, stay outside the link.
      for (size_t c = address->first; c < address->last + 1 && c < word.charBoxes.size(); ++c) {
        const Box& b = word.charBoxes[c];
        box = {std::min(box.left, b.left), std::min(box.bottom, b.bottom),
               std::max(box.right, b.right), std::max(box.top, b.top)};
      }
      // A box from 100 to 200 across and 700 to 712 up is tested at (150, 706), so a link that
      // only touches its edge does not block a new one.
      const double cx = (box.left + box.right) / 2, cy = (box.bottom + box.top) / 2;
      if (std::any_of(links.begin(), links.end(),
                      [&](const LinkBox& l) { return l.Contains(cx, cy); }))
        continue;

      QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
      action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
      action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
      action.replaceKey("/URI", QPDFObjectHandle::newString(address->uri));
      QPDFObjectHandle annot = NewObject(QPDFObjectHandle::newDictionary());
      annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
      annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
      QPDFObjectHandle rect = QPDFObjectHandle::newArray();
      for (double v : {box.left, box.bottom, box.right, box.top})
        rect.appendItem(Real(v));
      annot.replaceKey("/Rect", rect);
      // A border of width 0 keeps viewers from drawing a frame around the text.
      annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
      annot.replaceKey("/A", action);
      annot.replaceKey("/P", page);

      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) {
        annots = QPDFObjectHandle::newArray();
        page.replaceKey("/Annots", annots);
      }
      annots.appendItem(annot);
      Touch(annot);
      Touch(annots, page);
      // Without this, the same address drawn twice at one place would get two links.
      links.push_back({box.left, box.bottom, box.right, box.top});
      ++added;
    }
  }
  if (added > 0) dirty_ = true;
  return added;
}

}  // namespace plat::acrobat
