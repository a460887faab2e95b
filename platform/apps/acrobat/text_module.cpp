// The text module (libacrobat-text.so): poppler reads a document's words with their
// boxes, loaded the first time a document's text is needed.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include "engine_module.h"

namespace {

plat::acrobat::TextRect RectOf(const poppler::rectf& r) {
  return {r.x(), r.y(), r.width(), r.height()};
}

class PopplerText : public plat::acrobat::TextSource {
 public:
  explicit PopplerText(poppler::document* doc) : doc_(doc) {}
  int Pages() const override { return doc_->pages(); }
  std::vector<plat::acrobat::TextWord> Words(int index) const override {
    std::vector<plat::acrobat::TextWord> words;
    std::unique_ptr<poppler::page> page(doc_->create_page(index));
    if (!page) return words;
    std::vector<poppler::text_box> boxes = page->text_list();
    for (poppler::text_box& box : boxes) {
      plat::acrobat::TextWord word;
      poppler::byte_array utf8 = box.text().to_utf8();
      word.utf8.assign(utf8.begin(), utf8.end());
      word.box = RectOf(box.bbox());
      size_t count = 0;
      for (char c : word.utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      for (size_t c = 0; c < count; ++c)
        word.chars.push_back(RectOf(box.char_bbox(c)));
      word.spaceAfter = box.has_space_after();
      words.push_back(std::move(word));
    }
    return words;
  }

 private:
  std::unique_ptr<poppler::document> doc_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void FolivexAcrobatOpenText(
    plat::acrobat::TextOpenCall* call) {
  // poppler reports damaged content on stderr; a damaged page is no news to the caller.
  static const bool quiet = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return true;
  }();
  (void)quiet;
  poppler::document* doc = call->file
                               ? poppler::document::load_from_file(call->file->string(),
                                                                   *call->password, *call->password)
                               : poppler::document::load_from_raw_data(
                                     call->bytes->data(), static_cast<int>(call->bytes->size()));
  // A document that stays locked (a password it does not take, or encryption it cannot read)
  // has no catalogue: nothing of it can be read.
  if (doc && doc->is_locked()) {
    delete doc;
    doc = nullptr;
  }
  if (doc) call->source = std::make_unique<PopplerText>(doc);
}
