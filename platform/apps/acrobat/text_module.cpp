// The text module (libacrobat-text.so): poppler reads a document's words with their
// boxes, loaded the first time a document's text is needed. It works on poppler's own text
// pages, a page at a time: the characters come as code points, written out as UTF-8 once for
// the whole page, and the page's engine state goes when the page is done.
#include <Annot.h>
#include <Array.h>
#include <Gfx.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <UTF.h>
#include <goo/gmem.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// The words of a page before they are put in order, one pool for each of the four directions
// of writing, by baseline: poppler keeps them to itself too.
struct WordPools {
  using Member = std::unique_ptr<TextPool> (TextPage::*)[4];
  friend Member WordPoolsOf(WordPools);
};
template <WordPools::Member M>
struct HandOutPools {
  friend WordPools::Member WordPoolsOf(WordPools) { return M; }
};
template struct HandOutPools<&TextPage::pools>;
// A pool's first and last baseline.
struct PoolBound {
  using Member = int TextPool::*;
};
struct FirstBase : PoolBound {
  friend Member FirstBaseOf(FirstBase);
};
struct LastBase : PoolBound {
  friend Member LastBaseOf(LastBase);
};
template <PoolBound::Member M>
struct HandOutFirst {
  friend PoolBound::Member FirstBaseOf(FirstBase) { return M; }
};
template <PoolBound::Member M>
struct HandOutLast {
  friend PoolBound::Member LastBaseOf(LastBase) { return M; }
};
template struct HandOutFirst<&TextPool::minBaseIdx>;
template struct HandOutLast<&TextPool::maxBaseIdx>;

// The pairs of words the engine compares as it puts a page's words in order: each word with
// the words on its baseline and the one before (it looks for words drawn twice, then for the
// words of each block and line among those). Words drawn at one place make it grow with the
// square of their number.
uint64_t WordPairsToOrder(TextPage& page) {
  uint64_t pairs = 0;
  for (const std::unique_ptr<TextPool>& pool : page.*WordPoolsOf(WordPools{})) {
    if (!pool) continue;
    const int first = (*pool).*FirstBaseOf(FirstBase{}), last = (*pool).*LastBaseOf(LastBase{});
    uint64_t before = 0;  // the words of the baseline before
    for (int base = first; base <= last; ++base) {
      uint64_t here = 0;
      for (const TextWord* word = pool->getPool(base); word; word = word->nextWord())
        ++here;
      pairs += here * (here + before);
      before = here;
    }
  }
  return pairs;
}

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
  void Words(int index, const plat::acrobat::TextBounds& bounds,
             TextPageWords& page) const override {
    page.Clear();
    if (index < 0 || index >= Pages()) return;
    std::optional<std::chrono::system_clock::time_point> deadline;
    if (bounds.seconds > 0) {
      // The engine's own work on the page, in real time, as any bound of an engine's call.
      deadline = bounds.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                    std::chrono::duration<double>(bounds.seconds));
    }
    // As a reader sees the page: 72 dpi, the crop box's origin at the top left, the words in
    // reading order (not the physical layout, not the raw order). The engine finds lines and
    // their order for text that reads from left to right: the page is read as its user space
    // stands (whatever its rotation) and, when most of its text runs another way (drawn turned,
    // or in a font written vertically), read again turned so that that text reads from left to
    // right, as on an upright page.
    const Page* shown = doc_->getPage(index + 1);
    const int own = shown ? shown->getRotate() : 0;
    // The words' list lies in the device's page, which the device reads with its reading: they
    // go in the other order.
    std::unique_ptr<Reading> reading;
    std::unique_ptr<BoundedText> device;
    std::unique_ptr<TextWordList> list;
    for (int rotate = 0;;) {
      list.reset();
      device.reset();
      reading = std::make_unique<Reading>(Reading{bounds.operators, bounds.now});
      reading->deadline = deadline;
      device = std::make_unique<BoundedText>(bounds.characters, *reading);
      if (!device->isOk()) return;
      Display(index + 1, (rotate - own + 360) % 360, *device, *reading);
      if (device->beyond()) {
        page.beyond = TextPageWords::Beyond::kCharacters;
        return;
      }
      if (reading->beyond) {
        page.beyond = reading->late    ? TextPageWords::Beyond::kTime
                      : reading->path  ? TextPageWords::Beyond::kPath
                      : reading->order ? TextPageWords::Beyond::kOrder
                                       : TextPageWords::Beyond::kOperators;
        return;
      }
      list = device->WordsInOrder();
      if (!list) return;
      page.rotate = rotate;
      const int turn = MostCharactersTurn(*list);
      if (turn == 0 || rotate != 0) break;
      rotate = (4 - turn) * 90;
    }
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
      item.turn = word->getRotation() & 3;
      page.words.push_back(item);
    }
  }

 private:
  // The direction (TextWord's rotation) in which most characters of `list` run.
  static int MostCharactersTurn(TextWordList& list) {
    int count[4] = {0, 0, 0, 0};
    for (int i = 0; i < list.getLength(); ++i)
      count[list.get(i)->getRotation() & 3] += list.get(i)->getLength();
    return int(std::max_element(count, count + 4) - count);
  }

  // The reading of one page: the engine asks after every few operators whether to stop.
  struct Reading {
    uint64_t operators;  // the bound
    std::chrono::system_clock::time_point (*now)();
    Gfx* gfx = nullptr;  // the engine reading the page, once it is made
    uint64_t asked = 0;
    std::optional<std::chrono::system_clock::time_point> deadline = std::nullopt;
    bool characters = false;  // beyond by the characters (the device stopped taking them)
    bool beyond = false;
    bool path = false;   // beyond by a path
    bool order = false;  // beyond by putting the words in order
    bool late = false;   // beyond by the time
  };

  // The text device, which takes at most `most` characters of a page: past that it stops
  // collecting them (its memory grows with each) and the page's reading stops. At the page's
  // end it puts the words in order (poppler's own step, which nothing stops once it began) only
  // when that work is within the operators left and the time is not up.
  //
  // A span of marked content with replacement text (/ActualText) reads as that text, in the
  // place of the glyphs it covers: from where its first glyph begins to where its last ends,
  // as that first glyph was drawn (its transformation, its font). The engine's own handling
  // places the text by the state at the span's end, which puts it elsewhere when the glyphs
  // were drawn inside a q ... Q of their own (a line of its own, or off the page).
  class BoundedText : public TextOutputDev {
   public:
    BoundedText(uint64_t most, Reading& reading)
        : TextOutputDev(nullptr, false, 0, false, false), most_(most), reading_(reading) {}
    ~BoundedText() override {
      if (page_) page_->decRefCnt();
    }
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                  double originY, CharCode c, int nBytes, const Unicode* u, int uLen) override {
      if (++drawn_ > most_) {
        reading_.characters = true;
        return;
      }
      if (spans_ > 0) {
        if (!first_) {
          first_.reset(state->copy(true));
          x0_ = x;
          y0_ = y;
        }
        state->transform(x + dx, y + dy, &endX_, &endY_);
        bytes_ += nBytes;
        return;
      }
      TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
    }
    void endPage() override {
      if (page_) page_->decRefCnt();
      page_ = takeText();
      page_->endPage();
      if (reading_.characters || reading_.beyond) return;
      const uint64_t work = WordPairsToOrder(*page_) / plat::acrobat::kWordPairsPerOperator;
      if (reading_.asked + work > reading_.operators) {
        reading_.beyond = reading_.order = true;
        return;
      }
      if (reading_.deadline && reading_.now() > *reading_.deadline) {
        reading_.beyond = reading_.late = true;
        return;
      }
      page_->coalesce(false, 0, false, getMinColSpacing1());
      ordered_ = true;
    }
    void beginActualText(GfxState*, const GooString* text) override {
      // Within a span, the outer span's text stands for everything drawn.
      if (spans_++ > 0) return;
      replacement_ = text ? text->toStr() : std::string();
      first_.reset();
      bytes_ = 0;
    }
    void endActualText(GfxState* state) override {
      if (spans_ == 0 || --spans_ > 0 || !first_) return;
      std::unique_ptr<GfxState> first = std::move(first_);
      // The end of the last glyph in the first one's user space.
      const double* m = first->getCTM();
      const double det = m[0] * m[3] - m[1] * m[2];
      double x1 = x0_, y1 = y0_;
      if (det != 0) {
        x1 = (m[3] * (endX_ - m[4]) - m[2] * (endY_ - m[5])) / det;
        y1 = (m[0] * (endY_ - m[5]) - m[1] * (endX_ - m[4])) / det;
      }
      Unicode* text = nullptr;
      const int length = TextStringToUCS4(replacement_, &text);
      if (length > 0) {
        // In the first glyph's font, and back to the font of now.
        updateFont(first.get());
        TextOutputDev::drawChar(first.get(), x0_, y0_, x1 - x0_, y1 - y0_, 0, 0, 0, bytes_, text,
                                length);
        updateFont(state);
      }
      gfree(text);
    }
    bool beyond() const { return reading_.characters; }
    // The page's words in reading order; null when they were not put in order.
    std::unique_ptr<TextWordList> WordsInOrder() const {
      return ordered_ ? page_->makeWordList(false) : nullptr;
    }

   private:
    uint64_t most_;
    uint64_t drawn_ = 0;
    Reading& reading_;
    TextPage* page_ = nullptr;  // the page read, once it ended
    bool ordered_ = false;
    // The span with replacement text being read: how deep, its text, its first glyph's state
    // and place, where its last glyph ends (device space) and the bytes of its glyphs.
    int spans_ = 0;
    std::string replacement_;
    std::unique_ptr<GfxState> first_;
    double x0_ = 0, y0_ = 0, endX_ = 0, endY_ = 0;
    int bytes_ = 0;
  };

  static bool Stop(void* data) {
    auto* reading = static_cast<Reading*>(data);
    // The engine asks once per eleven operators or so, in each content it reads.
    reading->asked += 11;
    if (reading->asked > reading->operators) reading->beyond = true;
    // The clock is read once in some 700 operators: a fraction of their own cost.
    if (reading->deadline && reading->asked % (11 * 64) == 0 && reading->now() > *reading->deadline)
      reading->beyond = reading->late = true;
    // A path is held whole until it is painted, some hundred bytes a part: one that is never
    // painted grows with every operator. Its parts (its subpaths and the points of the last)
    // count twenty operators each.
    if (reading->gfx && reading->gfx->getState()) {
      const GfxPath* path = reading->gfx->getState()->getPath();
      const int subpaths = path ? path->getNumSubpaths() : 0;
      const uint64_t parts =
          uint64_t(subpaths) + (subpaths > 0 ? path->getSubpath(subpaths - 1)->getNumPoints() : 0);
      if (parts * 20 > reading->operators) reading->beyond = reading->path = true;
    }
    return reading->beyond || reading->characters;
  }

  // Whether a stream is coded as an image (its filters): such a stream holds no content a
  // reader carries out, and decoding it may take any memory (a JBIG2 page of 100,000 by
  // 100,000 dots), so readers leave it out of a page's content.
  static bool ImageCoded(Object& stream) {
    if (!stream.isStream()) return false;
    Object filter = stream.streamGetDict()->lookup("Filter");
    auto image = [](const Object& name) {
      if (!name.isName()) return false;
      for (const char* coded :
           {"DCTDecode", "DCT", "JPXDecode", "JBIG2Decode", "CCITTFaxDecode", "CCF"})
        if (name.isName(coded)) return true;
      return false;
    };
    if (image(filter)) return true;
    if (filter.isArray())
      for (int i = 0; i < filter.arrayGetLength(); ++i)
        if (image(filter.arrayGet(i))) return true;
    return false;
  }

  // What else a page's drawing may carry out as content (its forms, patterns, glyph
  // procedures, soft masks, annotations' appearances): a stream coded as an image that is no
  // image is made empty in the engine's view of the document, so that drawing it decodes
  // nothing. Each object of the document is looked at once, whichever page reaches it; the
  // way up (a /Parent, an annotation's page) is not followed.
  void EmptyImageCodedContent(Page* page) const {
    XRef* xref = doc_->getXRef();
    std::vector<Object> todo;
    todo.push_back(page->getResourceDictObject()->copy());
    Object annots = page->getAnnotsObject();
    for (int i = 0; annots.isArray() && i < annots.arrayGetLength(); ++i) {
      Object annot = annots.arrayGet(i);
      if (annot.isDict()) todo.push_back(annot.dictLookupNF("AP").copy());
    }
    static const char kNothing[1] = {0};
    while (!todo.empty()) {
      Object item = std::move(todo.back());
      todo.pop_back();
      Ref ref = Ref::INVALID();
      if (item.isRef()) {
        ref = item.getRef();
        if (!looked_.insert({ref.num, ref.gen}).second) continue;
        item = xref->fetch(ref);
      }
      Dict* dict = item.isStream() ? item.streamGetDict()
                   : item.isDict() ? item.getDict()
                                   : nullptr;
      if (item.isStream() && ref != Ref::INVALID() && ImageCoded(item) &&
          !dict->lookup("Subtype").isName("Image")) {
        auto* empty = new Dict(xref);
        for (int i = 0; i < dict->getLength(); ++i) {
          const std::string key = dict->getKey(i);
          if (key != "Filter" && key != "DecodeParms" && key != "Length")
            empty->add(key.c_str(), dict->getValNF(i).copy());
        }
        empty->add("Length", Object(0));
        Object nothing(static_cast<Stream*>(new MemStream(kNothing, 0, 0, Object(empty))));
        xref->setModifiedObject(&nothing, ref);
        continue;
      }
      if (dict) {
        for (int i = 0; i < dict->getLength(); ++i) {
          const std::string key = dict->getKey(i);
          if (key != "Parent" && key != "P") todo.push_back(dict->getValNF(i).copy());
        }
      } else if (item.isArray()) {
        for (int i = 0; i < item.arrayGetLength(); ++i)
          todo.push_back(item.arrayGetNF(i).copy());
      }
    }
  }

  // Shows page `number` to the device as poppler's displayPage does (content, then
  // annotations), turned by `rotate` degrees clockwise beyond its own rotation, with the page's
  // content streams that are coded as images left out and the reading stopped past the bounds.
  void Display(int number, int rotate, BoundedText& device, Reading& reading) const {
    Page* page = doc_->getPage(number);
    if (!page || !page->isOk()) return;
    EmptyImageCodedContent(page);
    std::unique_ptr<Gfx> gfx(page->createGfx(&device, 72, 72, rotate, false, false, -1, -1, -1, -1,
                                             false, Stop, &reading, nullptr));
    reading.gfx = gfx.get();
    Object contents = page->getContents();
    if (contents.isArray()) {
      Array* kept = new Array(doc_->getXRef());
      for (int i = 0; i < contents.arrayGetLength(); ++i) {
        Object part = contents.arrayGet(i);
        if (!ImageCoded(part)) kept->add(contents.arrayGetNF(i).copy());
      }
      contents = Object(kept);
    } else if (ImageCoded(contents)) {
      contents = Object(objNull);
    }
    if (!contents.isNull()) {
      gfx->saveState();
      gfx->display(&contents);
      gfx->restoreState();
    } else {
      device.dump();
    }
    Annots* annots = page->getAnnots();
    if (annots && !annots->getAnnots().empty()) {
      for (Annot* annot : annots->getAnnots()) {
        if (Stop(&reading)) break;
        annot->draw(gfx.get(), false);
      }
      device.dump();
    }
  }

  std::unique_ptr<PDFDoc> doc_;
  // The objects EmptyImageCodedContent looked at, by number and generation.
  mutable std::set<std::pair<int, int>> looked_;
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
