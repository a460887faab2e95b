// The text module (libacrobat-text.so): poppler reads a document's words with their
// boxes, loaded the first time a document's text is needed. It works on poppler's own text
// pages, a page at a time: the characters come as code points, written out as UTF-8 once for
// the whole page, and the page's engine state goes when the page is done.
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "automation/text.h"
#include "engine_module.h"
#include "text_utf.h"

namespace {

using plat::AppendUtf8;
using plat::acrobat::TextPageWords;
using plat::acrobat::TextRect;

TextRect RectOf(double xMin, double yMin, double xMax, double yMax) {
  return {xMin, yMin, xMax - xMin, yMax - yMin};
}

// Where in the content stream each character of a word was drawn: the characters of one glyph
// share a place. poppler keeps these places to itself; an explicit instantiation may name a
// private member, and this one hands it out.
struct CharPlaces {
  using Member = int* TextWord::*;
  friend Member CharPlacesOf(CharPlaces);
};
template <CharPlaces::Member M>
struct HandOut {
  friend CharPlaces::Member CharPlacesOf(CharPlaces) { return M; }
};
template struct HandOut<&TextWord::charPos>;

class PopplerText : public plat::acrobat::TextSource {
 public:
  explicit PopplerText(std::unique_ptr<PDFDoc> doc) : doc_(std::move(doc)) {}
  int Pages() const override { return doc_->getNumPages(); }
  plat::acrobat::TextPageFrame Frame(int index) const override {
    plat::acrobat::TextPageFrame frame;
    Page* page = doc_->getPage(index + 1);
    if (!page) return frame;
    const PDFRectangle* box = page->getCropBox();
    frame.llx = std::min(box->x1, box->x2);
    frame.urx = std::max(box->x1, box->x2);
    frame.lly = std::min(box->y1, box->y2);
    frame.ury = std::max(box->y1, box->y2);
    frame.rotate = page->getRotate();
    return frame;
  }
  void Words(int index, TextPageWords& page) const override {
    page.Clear();
    if (index < 0 || index >= Pages()) return;
    // As a reader sees the page: 72 dpi, unrotated, the crop box's origin at the top left,
    // the words in reading order (not the physical layout, not the raw order).
    TextOutputDev device(nullptr, false, 0, false, false);
    if (!device.isOk()) return;
    doc_->displayPage(&device, index + 1, 72, 72, 0, false, false, false);
    std::unique_ptr<TextWordList> list = device.makeWordList();
    if (!list) return;
    const int count = list->getLength();
    page.words.reserve(static_cast<size_t>(count));
    double xMin, yMin, xMax, yMax;
    for (int i = 0; i < count; ++i) {
      const TextWord* word = list->get(i);
      const int length = word->getLength();
      const int* places = word->*CharPlacesOf(CharPlaces{});
      for (int c = 0; c < length; ++c) {
        AppendUtf8(page.utf8, *word->getChar(c));
        page.sameGlyph.push_back(c > 0 && places[c] == places[c - 1]);
        word->getCharBBox(c, &xMin, &yMin, &xMax, &yMax);
        page.chars.push_back(RectOf(xMin, yMin, xMax, yMax));
      }
      word->getBBox(&xMin, &yMin, &xMax, &yMax);
      TextPageWords::Item item;
      item.textEnd = page.utf8.size();
      item.charEnd = page.chars.size();
      item.box = RectOf(xMin, yMin, xMax, yMax);
      item.spaceAfter = word->hasSpaceAfter();
      page.words.push_back(item);
    }
  }

 private:
  std::unique_ptr<PDFDoc> doc_;
};

// poppler's settings are one for the process, made by its C++ interface when it opens its
// first document and dropped when it closes its last. A small document opened through that
// interface and never closed makes them once and keeps them, whoever else in the process
// opens and closes documents that way.
void KeepEngineSettings() {
  static const char kTiny[] =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>endobj\n"
      "xref\n0 4\n0000000000 65535 f \n0000000009 00000 n \n0000000052 00000 n \n"
      "0000000101 00000 n \ntrailer<</Size 4/Root 1 0 R>>\nstartxref\n160\n%%EOF\n";
  static poppler::document* const keeper = [] {
    // poppler reports damaged content on stderr; a damaged page is no news to the caller.
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return poppler::document::load_from_raw_data(kTiny, static_cast<int>(sizeof kTiny - 1));
  }();
  if (!keeper || !globalParams) throw std::runtime_error("the text engine cannot start");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void FolivexAcrobatOpenText(
    plat::acrobat::TextOpenCall* call) {
  KeepEngineSettings();
  std::unique_ptr<PDFDoc> doc;
  if (call->file) {
    const std::optional<GooString> password(std::in_place, *call->password);
    doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(call->file->string()), password,
                                   password);
  } else {
    auto* stream = new MemStream(call->bytes->data(), 0, static_cast<Goffset>(call->bytes->size()),
                                 Object(objNull));
    doc = std::make_unique<PDFDoc>(stream);
  }
  // A document that stays locked (a password it does not take, or encryption it cannot read)
  // or has no catalogue: nothing of it can be read.
  if (doc->isOk() && doc->getCatalog() != nullptr && doc->getCatalog()->isOk())
    call->source = std::make_unique<PopplerText>(std::move(doc));
}
