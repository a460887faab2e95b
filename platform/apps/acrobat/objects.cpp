/*
 * Presents documents, views, pages, text selections and bookmarks as automation objects. Each
 * class lists its members in a table, and a lambda there takes the arguments, does the work on a
 * shared Document or View and wraps the result. The objects hold little of their own: several may
 * share one Document, and it lives while any of them holds it. Engine work mostly runs through
 * Engine, which turns exceptions into automation errors, while expected failures come back as
 * False. An object from a factory at the end is blank until Open, Create or GetByTitle gives it
 * something to work on.
 */
#include "objects.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <vector>

#include "application.h"
#include "automation/declared.h"
#include "automation/error.h"
#include "search.h"
#include "view_commands.h"
#include "win/path.h"

namespace plat::acrobat {

namespace {

using plat::Bound;
using plat::Declared;
using plat::MemberTable;
using plat::ObjectRef;
using plat::P;
using plat::ParamType;
using plat::Variant;

// Atomic, so that objects may be made and released on different threads without losing count.
std::atomic<int32_t> live{0};

[[noreturn]] void Fail(int32_t number, const std::string& source, const std::string& text) {
  throw plat::AutomationError(number, source, text);
}

// Runs engine work on the document of `file` (its path as the caller gave it; "" for a
// document made in memory); an engine's exception becomes an automation error of the object
// that names the file. What an engine says itself (the host path, its own function names and
// numbers) is no text for the caller: the document is damaged, with the reason only where it
// is the document's own (DocumentError). A page beyond the text bound says so.
template <typename Fn>
auto Engine(const std::string& source, const std::string& file, Fn fn) -> decltype(fn()) {
  // The order of the handlers matters, since the last one takes every standard exception. An
  // AutomationError passes unchanged, so a Fail raised inside `fn` keeps its number and text. Lack
  // of memory passes too, as it says nothing about the document.
  try {
    return fn();
  } catch (const plat::AutomationError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const PageBeyondBound& e) {
    Fail(kErrBeyondBound, source, e.what());
  } catch (const std::exception& e) {
    const std::string document = file.empty() ? "The document" : "The document " + file;
    // For "a.pdf" a DocumentError gives "The document a.pdf is damaged: reason.", any other
    // exception just "The document a.pdf is damaged."
    const auto* own = dynamic_cast<const DocumentError*>(&e);
    Fail(kErrDamaged, source,
         document + " is damaged" + (own ? std::string(": ") + own->what() : "") + ".");
  }
}

// The path of a document as its caller gave it; "" for none.
const std::string& PathOf(const std::shared_ptr<Document>& doc) {
  // Static, so that the reference returned for a missing document stays valid.
  static const std::string none;
  return doc ? doc->shownPath() : none;
}

// Base of every automation class in this file, so LiveObjects counts them all. Documents and views
// are not counted themselves, only the objects that wrap them.
class Counted : public plat::TableObject {
 public:
  Counted() { ++live; }
  ~Counted() override { --live; }
};

// ---- page size, rectangle -------------------------------------------------------------

class PointObject : public Declared<PointObject, Counted> {
 public:
  int32_t x = 0, y = 0;
  std::string ClassName() const override { return "AcroExch.Point"; }

  static void Declare(MemberTable& t) {
    // The getter and the setter of a property share one id, and so form one property to the
    // caller.
    t.PropGet<PointObject>("x", 1, ParamType::Long,
                           [](PointObject& o, Bound&) { return Variant(o.x); });
    t.PropPut<PointObject>("x", 1, {P("value", ParamType::Long)}, [](PointObject& o, Bound& a) {
      o.x = a.Lng(0);
      return Variant();
    });
    t.PropGet<PointObject>("y", 2, ParamType::Long,
                           [](PointObject& o, Bound&) { return Variant(o.y); });
    t.PropPut<PointObject>("y", 2, {P("value", ParamType::Long)}, [](PointObject& o, Bound& a) {
      o.y = a.Lng(0);
      return Variant();
    });
  }
};

// Four whole numbers that the caller fills in before passing the object to CreateTextSelect. No
// order is enforced here: sides given the wrong way round are put right there.
class RectObject : public Declared<RectObject, Counted> {
 public:
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::string ClassName() const override { return "AcroExch.Rect"; }

  static void Declare(MemberTable& t) {
    // Registers the getter and setter of one side through a pointer to its field. The inner
    // lambdas capture `field` by value because they stay in the table after this call has ended.
    auto side = [&t](const char* name, int32_t id, int32_t RectObject::*field) {
      t.PropGet<RectObject>(name, id, ParamType::Long,
                            [field](RectObject& o, Bound&) { return Variant(o.*field); });
      t.PropPut<RectObject>(name, id, {P("value", ParamType::Long)},
                            [field](RectObject& o, Bound& a) {
                              o.*field = a.Lng(0);
                              return Variant();
                            });
    };
    side("Left", 1, &RectObject::left);
    side("Top", 2, &RectObject::top);
    side("Right", 3, &RectObject::right);
    side("bottom", 4, &RectObject::bottom);
  }
};

// ---- text selection, page --------------------------------------------------------------

class TextSelectObject : public Declared<TextSelectObject, Counted> {
 public:
  TextSelectObject(int32_t page, std::vector<std::string> items)
      : page_(page), items_(std::move(items)) {}
  std::string ClassName() const override { return "AcroExch.PDTextSelect"; }

  static void Declare(MemberTable& t) {
    t.Method<TextSelectObject>(
        "GetNumText", 1, {}, ParamType::Long,
        [](TextSelectObject& o, Bound&) { return Variant(static_cast<int32_t>(o.items_.size())); });
    t.Method<TextSelectObject>("GetText", 2, {P("nTextIndex", ParamType::Long)}, ParamType::String,
                               [](TextSelectObject& o, Bound& a) {
                                 int32_t i = a.Lng(0);
                                 // Items are counted from 0: with 3 items, 0 to 2 are valid and 3
                                 // raises an error that names the count.
                                 if (i < 0 || static_cast<size_t>(i) >= o.items_.size())
                                   Fail(kErrNoSuchItem, "AcroExch.PDTextSelect",
                                        "Text item " + std::to_string(i) +
                                            " does not exist; the selection has " +
                                            std::to_string(o.items_.size()) + " items.");
                                 return Variant(o.items_[static_cast<size_t>(i)]);
                               });
    t.Method<TextSelectObject>("GetPage", 3, {}, ParamType::Long,
                               [](TextSelectObject& o, Bound&) { return Variant(o.page_); });
    t.Method<TextSelectObject>("Destroy", 4, {}, std::nullopt, [](TextSelectObject& o, Bound&) {
      // Only the items go. Afterwards GetNumText gives 0 and every GetText fails, while GetPage
      // still answers; calling it again does no harm.
      o.items_.clear();
      return Variant();
    });
  }

 private:
  int32_t page_;
  std::vector<std::string> items_;
};

// Holds the document itself, not the object it came from, so a page stays usable after that
// object's Close. The index counts from 0 and was checked by AcquirePage; it stays as it is when
// pages are inserted later.
class PageObject : public Declared<PageObject, Counted> {
 public:
  PageObject(std::shared_ptr<Document> doc, int32_t index) : doc_(std::move(doc)), index_(index) {}
  std::string ClassName() const override { return "AcroExch.PDPage"; }

  static void Declare(MemberTable& t) {
    t.Method<PageObject>("GetSize", 1, {}, ParamType::Object, [](PageObject& o, Bound&) {
      auto size =
          Engine("AcroExch.PDPage", PathOf(o.doc_), [&] { return o.doc_->PageSize(o.index_); });
      auto point = std::make_shared<PointObject>();
      // Sizes are rounded to the nearest whole number: 595.28 by 841.89 becomes 595 by 842.
      point->x = static_cast<int32_t>(std::lround(size.first));
      point->y = static_cast<int32_t>(std::lround(size.second));
      return Variant(ObjectRef(point));
    });
    t.Method<PageObject>("GetNumber", 2, {}, ParamType::Long,
                         [](PageObject& o, Bound&) { return Variant(o.index_); });
  }

 private:
  std::shared_ptr<Document> doc_;
  int32_t index_;
};

// ---- document ------------------------------------------------------------------------

class PDDocObject;
// Declared ahead because OpenAVDoc and GetAVPageView return objects of classes defined further
// down.
ObjectRef NewAVDocOn(std::shared_ptr<View> view);
ObjectRef NewPageViewOn(std::shared_ptr<View> view);

// The document object. `doc_` is null until Open or Create succeeds, or comes with the constructor
// when a view hands out its document. Members that need a document go through Need or PageIndex,
// which raise the error that fits the reason for its absence.
class PDDocObject : public Declared<PDDocObject, Counted> {
 public:
  PDDocObject() = default;
  explicit PDDocObject(std::shared_ptr<Document> doc) : doc_(std::move(doc)) {}
  std::string ClassName() const override { return "AcroExch.PDDoc"; }
  const std::shared_ptr<Document>& doc() const { return doc_; }

  static void Declare(MemberTable& t) {
    t.Method<PDDocObject>("Open", 1, {P("szFullPath", ParamType::String)}, ParamType::Boolean,
                          [](PDDocObject& o, Bound& a) {
                            std::string path = a.Str(0);
                            std::shared_ptr<Document> doc;
                            std::string why;
                            // Only a DocumentError counts as a file that will not open and gives
                            // False. Any other exception leaves the method before the fields are
                            // touched, so the object keeps the document it had.
                            try {
                              doc = Document::OpenPdf(plat::ResolvePath(path), path, "");
                            } catch (const DocumentError& e) {
                              why = e.what();
                            }
                            // A failed Open also drops the document held before. The path is
                            // stored on success too, but Need looks at it only when `doc_` is
                            // null.
                            o.doc_ = doc;
                            o.failedPath_ = path;
                            o.failedWhy_ = why;
                            return Variant(o.doc_ != nullptr);
                          });
    t.Method<PDDocObject>("Close", 2, {}, ParamType::Boolean, [](PDDocObject& o, Bound&) {
      bool had = o.doc_ != nullptr;
      // Gives up this object's share only: pages, views and bookmarks that hold the document keep
      // it alive. With the failed path cleared, later calls say that no document is open instead
      // of naming a file.
      o.doc_.reset();
      o.failedPath_.clear();
      return Variant(had);
    });
    t.Method<PDDocObject>("Create", 3, {}, ParamType::Boolean, [](PDDocObject& o, Bound&) {
      o.doc_ = Document::CreateEmpty();
      // Clears what an earlier failed Open left, as it no longer describes this object.
      o.failedPath_.clear();
      return Variant(true);
    });
    t.Method<PDDocObject>("GetNumPages", 4, {}, ParamType::Long, [](PDDocObject& o, Bound&) {
      Document& d = o.Need();
      return Variant(Engine("AcroExch.PDDoc", d.shownPath(), [&] { return d.PageCount(); }));
    });
    t.Method<PDDocObject>("AcquirePage", 5, {P("nPage", ParamType::Long)}, ParamType::Object,
                          [](PDDocObject& o, Bound& a) {
                            // The index is checked now, so a bad page number fails here and not in
                            // a later call on the page.
                            int32_t index = o.PageIndex(a.Lng(0));
                            return Variant(ObjectRef(std::make_shared<PageObject>(o.doc_, index)));
                          });
    t.Method<PDDocObject>(
        "CreateTextSelect", 6, {P("nPage", ParamType::Long), P("iAcroRect", ParamType::Object)},
        ParamType::Object, [](PDDocObject& o, Bound& a) {
          int32_t index = o.PageIndex(a.Lng(0));
          // Null for any object that is not this server's rectangle, which becomes a type
          // mismatch. The page number has been checked before, so its error comes first.
          auto rect = std::dynamic_pointer_cast<RectObject>(a[1].ToObject());
          if (!rect)
            Fail(plat::kErrTypeMismatch, "AcroExch.PDDoc",
                 "CreateTextSelect needs a rectangle object.");
          // The corners are put in order, low values first: left 100 and right 50 give the span 50
          // to 100, so the caller may name the corners in either order.
          Box box{
              double(std::min(rect->left, rect->right)), double(std::min(rect->bottom, rect->top)),
              double(std::max(rect->left, rect->right)), double(std::max(rect->bottom, rect->top))};
          auto items = Engine("AcroExch.PDDoc", PathOf(o.doc_),
                              [&] { return o.doc_->TextItems(index, box); });
          return Variant(ObjectRef(std::make_shared<TextSelectObject>(index, std::move(items))));
        });
    t.Method<PDDocObject>("InsertPages", 7,
                          {P("nInsertPageAfter", ParamType::Long),
                           P("iPDDocSource", ParamType::Object), P("nStartPage", ParamType::Long),
                           P("nNumPages", ParamType::Long), P("bBookmarks", ParamType::Long)},
                          ParamType::Boolean, [](PDDocObject& o, Bound& a) {
                            Document& d = o.Need();
                            std::shared_ptr<Document> source = DocumentOf(a[1].ToObject());
                            // False for an object that is no document object as well as for one
                            // with nothing open in it.
                            if (!source) return Variant(false);
                            try {
                              d.InsertPages(a.Lng(0), *source, a.Lng(2), a.Lng(3), a.Lng(4) != 0);
                            } catch (const std::bad_alloc&) {
                              throw;
                            } catch (const std::exception&) {
                              return Variant(false);
                            }
                            return Variant(true);
                          });
    t.Method<PDDocObject>(
        "Save", 8, {P("nType", ParamType::Integer), P("szFullPath", ParamType::String)},
        ParamType::Boolean, [](PDDocObject& o, Bound& a) {
          Document& d = o.Need();
          // 1: a full save (objects nothing refers to are never written),
          // 4 with it: linearized. Without 1, what changed is appended to
          // the file as it was read (where that cannot be done soundly, the
          // document is written whole).
          const int16_t flags = a.Int(0);
          // Bit 4 is tested first, so 5 and 4 alone both give a linearized file; 1 gives a whole
          // save and 0 an update. Other bits do not affect the choice.
          const Document::SaveKind kind = (flags & 4) != 0   ? Document::SaveKind::kLinearized
                                          : (flags & 1) != 0 ? Document::SaveKind::kWhole
                                                             : Document::SaveKind::kUpdate;
          bool saved = Engine("AcroExch.PDDoc", d.shownPath(), [&] {
            // Caught inside, before Engine sees it: a save that fails with a DocumentError is a
            // False for the caller, not a report of a damaged document. Other exceptions still go
            // through Engine.
            try {
              d.Save(plat::ResolvePath(a.Str(1)), kind);
              return true;
            } catch (const DocumentError&) {
              return false;
            }
          });
          return Variant(saved);
        });
    t.Method<PDDocObject>("SetInfo", 9,
                          {P("szInfoKey", ParamType::String), P("szBuffer", ParamType::String)},
                          ParamType::Boolean, [](PDDocObject& o, Bound& a) {
                            Document& d = o.Need();
                            // An empty key is refused with False before the document is touched.
                            if (a.Str(0).empty()) return Variant(false);
                            Engine("AcroExch.PDDoc", d.shownPath(), [&] {
                              d.SetInfo(a.Str(0), a.Str(1));
                              return 0;
                            });
                            return Variant(true);
                          });
    t.Method<PDDocObject>("GetInfo", 10, {P("szInfoKey", ParamType::String)}, ParamType::String,
                          [](PDDocObject& o, Bound& a) {
                            Document& d = o.Need();
                            return Variant(Engine("AcroExch.PDDoc", d.shownPath(),
                                                  [&] { return d.GetInfo(a.Str(0)); }));
                          });
    t.Method<PDDocObject>("OpenAVDoc", 11, {P("szTitle", ParamType::String)}, ParamType::Object,
                          [](PDDocObject& o, Bound& a) {
                            // Called only for its error when there is no document, so that `doc_`
                            // can be used below.
                            o.Need();
                            auto view = Engine("AcroExch.PDDoc", o.doc_->shownPath(), [&] {
                              // The view gets the same Document, not a second reading of the file,
                              // so changes made through this object and through the view meet in
                              // one place. That also lets Perform accept the view for a bookmark
                              // of this document.
                              return Application::Instance().ShowDocument(
                                  o.doc_, o.doc_->shownPath(), a.Str(0));
                            });
                            return Variant(NewAVDocOn(view));
                          });
    t.Method<PDDocObject>("GetFileName", 12, {}, ParamType::String,
                          [](PDDocObject& o, Bound&) { return Variant(o.Need().shownPath()); });
    // Flags such as 256 (suppress error reports) change nothing here: no error is reported
    // in a window.
    t.Method<PDDocObject>("SetFlags", 13, {P("nFlags", ParamType::Long)}, std::nullopt,
                          [](PDDocObject& o, Bound& a) {
                            o.Need();
                            o.flags_ |= a.Lng(0);
                            return Variant();
                          });
  }

 private:
  Document& Need() {
    // The failed file is tested first, so the caller hears why its Open gave no document. After
    // Close or Create the path is empty, and the plain message is the one used.
    if (!doc_ && !failedPath_.empty())
      Fail(kErrNotOpened, "AcroExch.PDDoc",
           "The file " + failedPath_ + " could not be opened: " + failedWhy_ + ".");
    if (!doc_) Fail(kErrNoDocument, "AcroExch.PDDoc", "No document is open in this object.");
    return *doc_;
  }
  int32_t PageIndex(int32_t index) {
    // Need runs inside the lambda and PathOf accepts a null document, so a missing document raises
    // Need's own error, which Engine lets through. With 3 pages, 0 to 2 are accepted and 3 or -1
    // raise an error.
    int32_t count = Engine("AcroExch.PDDoc", PathOf(doc_), [&] { return Need().PageCount(); });
    if (index < 0 || index >= count)
      Fail(kErrNoSuchPage, "AcroExch.PDDoc",
           "Page " + std::to_string(index) + " does not exist; the document has " +
               std::to_string(count) + " pages (0 to " + std::to_string(count - 1) + ").");
    return index;
  }

  // Shared with the pages, bookmarks and views made from it.
  std::shared_ptr<Document> doc_;
  int32_t flags_ = 0;
  // The file whose Open failed last, so that later calls can tell why there is no document.
  std::string failedPath_;
  std::string failedWhy_;
};

// ---- view ----------------------------------------------------------------------------

class AVDocObject : public Declared<AVDocObject, Counted> {
 public:
  AVDocObject() = default;
  explicit AVDocObject(std::shared_ptr<View> view) : view_(std::move(view)) {}
  std::string ClassName() const override { return "AcroExch.AVDoc"; }
  const std::shared_ptr<View>& view() const { return view_; }

  static void Declare(MemberTable& t) {
    t.Method<AVDocObject>(
        "Open", 1, {P("szFullPath", ParamType::String), P("szTempTitle", ParamType::String)},
        ParamType::Boolean, [](AVDocObject& o, Bound& a) {
          OpenFailure failure = OpenFailure::kNone;
          // The view is assigned only when OpenFile returns, so an exception leaves the earlier
          // one in place. An earlier view is let go here but not closed.
          o.view_ = Engine("AcroExch.AVDoc", a.Str(0), [&] {
            return Application::Instance().OpenFile(a.Str(0), a.Str(1), "", &failure);
          });
          // An image beyond what the image engine can hold is no quiet failure: the caller
          // learns why nothing opened.
          if (failure == OpenFailure::kTooLarge) {
            // The reason is copied first, because the view that holds it is closed and released
            // before the error is raised.
            const std::string why = o.view_->reason;
            Application::Instance().Close(o.view_);
            o.view_.reset();
            Fail(kErrNotOpened, "AcroExch.AVDoc",
                 "The file " + a.Str(0) + " could not be opened: " + why + ".");
          }
          // On an ordinary failure the result is False but the view is kept, with its path and
          // reason, so that GetPDDoc can tell why there is no document.
          return Variant(o.view_->document != nullptr);
        });
    t.Method<AVDocObject>("IsValid", 2, {}, ParamType::Boolean,
                          [](AVDocObject& o, Bound&) { return Variant(o.Valid()); });
    t.Method<AVDocObject>("GetPDDoc", 3, {}, ParamType::Object, [](AVDocObject& o, Bound&) {
      if (!o.view_) Fail(kErrNoDocument, "AcroExch.AVDoc", "No document is open in this view.");
      // A view of the Open command that nobody answered names no file.
      if (!o.view_->document)
        Fail(kErrNotOpened, "AcroExch.AVDoc",
             (o.view_->path.empty() ? std::string("No file was opened")
                                    : "The file " + o.view_->path + " could not be opened") +
                 ": " + o.view_->reason + ".");
      // Each call makes a new object on the same Document. Two results are therefore different
      // objects, yet a change through one is seen through the other.
      return Variant(ObjectRef(std::make_shared<PDDocObject>(o.view_->document)));
    });
    t.Method<AVDocObject>("Close", 4, {P("bNoSave", ParamType::Long)}, ParamType::Boolean,
                          [](AVDocObject& o, Bound&) {
                            // Nothing is ever saved on closing: the caller saves.
                            if (!o.view_ || !o.view_->open) return Variant(false);
                            Application::Instance().Close(o.view_);
                            return Variant(true);
                          });
    t.Method<AVDocObject>("GetTitle", 5, {}, ParamType::String, [](AVDocObject& o, Bound&) {
      return Variant(o.view_ ? o.view_->name : std::string());
    });
    t.Method<AVDocObject>(
        "FindText", 6,
        {P("szText", ParamType::String), P("bCaseSensitive", ParamType::Long),
         P("bWholeWordsOnly", ParamType::Long), P("bReset", ParamType::Long)},
        ParamType::Boolean, [](AVDocObject& o, Bound& a) {
          // A view that is gone gives False, as if the text were not found, while GetAVPageView
          // raises an error in the same state.
          if (!o.Valid()) return Variant(false);
          return Variant(o.Find(a.Str(0), a.Lng(1) != 0, a.Lng(2) != 0, a.Lng(3) != 0));
        });
    t.Method<AVDocObject>("GetAVPageView", 7, {}, ParamType::Object, [](AVDocObject& o, Bound&) {
      if (!o.Valid()) Fail(kErrNoDocument, "AcroExch.AVDoc", "No document is open in this view.");
      return Variant(NewPageViewOn(o.view_));
    });
    AddPrintMembers(t);
  }

 private:
  // PrintPages and PrintPagesSilent (first page, last page, PostScript level, binary data
  // allowed, shrink to fit): the same job on the default printer; level, binary and shrink
  // mean nothing to the PDF that is printed.
  static void AddPrintMembers(MemberTable& t) {
    // Both names get the same body under the ids 8 and 9. Only the first two arguments are read;
    // the others are declared so that calls which pass them are accepted.
    for (auto [name, id] : {std::pair{"PrintPages", 8}, std::pair{"PrintPagesSilent", 9}}) {
      t.Method<AVDocObject>(
          name, id,
          {P("nFirstPage", ParamType::Long), P("nLastPage", ParamType::Long),
           P("nPSLevel", ParamType::Long), P("bBinaryOk", ParamType::Long),
           P("bShrinkToFit", ParamType::Long)},
          ParamType::Boolean, [](AVDocObject& o, Bound& a) {
            // A closed view and a view whose file did not open raise different errors, so the
            // document is looked at only after `open`.
            if (!o.view_ || !o.view_->open)
              Fail(kErrNoDocument, "AcroExch.AVDoc", "No document is open in this view.");
            if (!o.view_->document)
              Fail(kErrNotOpened, "AcroExch.AVDoc",
                   "The file " + o.view_->path + " could not be opened: " + o.view_->reason + ".");
            return Variant(Engine("AcroExch.AVDoc", o.view_->path,
                                  [&] { return PrintViewPages(*o.view_, a.Lng(0), a.Lng(1)); }));
          });
    }
  }

  // Searches from the first page (reset) or from where the view stands: after the text
  // marked on the page shown, else from that page's beginning. A hit shows its page with the
  // text marked; without one the view stays as it was.
  bool Find(const std::string& text, bool caseSensitive, bool wholeWords, bool reset) {
    View& view = *view_;
    int32_t page = 0;
    size_t offset = 0;
    if (!reset) {
      page = view.page;
      // A mark left on another page is ignored. With page 3 shown and a mark there ending at 42,
      // the search starts on page 3 at offset 42, so repeated calls move from hit to hit.
      if (view.selection && view.selection->page == view.page) offset = view.selection->end;
    }
    SearchOptions options{caseSensitive, wholeWords};
    std::optional<TextHit> hit = Engine("AcroExch.AVDoc", PathOf(view.document), [&] {
      return FindText(*view.document, text, options, page, offset);
    });
    if (!hit) return false;
    // The page is read from `hit` before it is moved into the view. The selection is set after
    // GoTo, so the new mark is the one that stays, and the next search starts from its end.
    Application::Instance().GoTo(view_, hit->page);
    view.selection = std::move(hit);
    return true;
  }

  // Asks the application on every call and keeps no answer, since a window can go at any time.
  // Views are compared by identity, so another view of the same file does not count.
  bool Valid() {
    if (!view_ || !view_->open || !view_->document) return false;
    // A window closed from outside ends the view.
    for (const auto& v : Application::Instance().Views())
      if (v == view_) return true;
    return false;
  }

  std::shared_ptr<View> view_;
};

ObjectRef NewAVDocOn(std::shared_ptr<View> view) {
  return std::make_shared<AVDocObject>(std::move(view));
}

// The view behind a view object of this server; null for anything else.
std::shared_ptr<View> ViewOf(const ObjectRef& object) {
  auto view = std::dynamic_pointer_cast<AVDocObject>(object);
  return view ? view->view() : nullptr;
}

// ---- page view -------------------------------------------------------------------------

class PageViewObject : public Declared<PageViewObject, Counted> {
 public:
  explicit PageViewObject(std::shared_ptr<View> view) : view_(std::move(view)) {}
  std::string ClassName() const override { return "AcroExch.AVPageView"; }

  static void Declare(MemberTable& t) {
    t.Method<PageViewObject>("GetPageNum", 1, {}, ParamType::Long,
                             [](PageViewObject& o, Bound&) { return Variant(o.view_->page); });
  }

 private:
  std::shared_ptr<View> view_;
};

ObjectRef NewPageViewOn(std::shared_ptr<View> view) {
  return std::make_shared<PageViewObject>(std::move(view));
}

// ---- application ---------------------------------------------------------------------

class AppObject : public Declared<AppObject, Counted> {
 public:
  std::string ClassName() const override { return "AcroExch.App"; }

  static void Declare(MemberTable& t) {
    t.Method<AppObject>("Show", 1, {}, ParamType::Boolean, [](AppObject&, Bound&) {
      Application::Instance().SetShown(true);
      return Variant(true);
    });
    t.Method<AppObject>("Hide", 2, {}, ParamType::Boolean, [](AppObject&, Bound&) {
      Application::Instance().SetShown(false);
      return Variant(true);
    });
    t.Method<AppObject>("Exit", 3, {}, ParamType::Boolean, [](AppObject&, Bound&) {
      // Closes every view and hides the application. The object itself stays usable, and documents
      // held by other objects stay alive.
      Application::Instance().CloseAll();
      Application::Instance().SetShown(false);
      return Variant(true);
    });
    t.Method<AppObject>("GetActiveDoc", 4, {}, ParamType::Object, [](AppObject&, Bound&) {
      std::shared_ptr<View> view = Application::Instance().Active();
      // Nothing, not an error, when no view is active. Otherwise each call gives a new object on
      // the same view.
      return view ? Variant(NewAVDocOn(view)) : Variant::Nothing();
    });
    t.Method<AppObject>(
        "MenuItemExecute", 5, {P("szMenuItemName", ParamType::String)}, ParamType::Boolean,
        [](AppObject&, Bound& a) {
          // A command works on the active document (the one it opened,
          // for "Open"): an engine's failure there names that document.
          std::exception_ptr failure;
          // The failure is kept and thrown again inside Engine because Engine needs the file name
          // before it runs, and a command such as "Open" may change which document is active.
          // Asking for the active view only after the failure names the right file.
          try {
            return Variant(Application::Instance().ExecuteMenuItem(a.Str(0)));
          } catch (...) {
            failure = std::current_exception();
          }
          std::shared_ptr<View> active = Application::Instance().Active();
          // The lambda only throws; its `bool` result type is there to give Engine a return type.
          return Variant(Engine("AcroExch.App", active ? active->path : "",
                                [&]() -> bool { std::rethrow_exception(failure); }));
        });
  }
};

// ---- bookmark ------------------------------------------------------------------------

class BookmarkObject : public Declared<BookmarkObject, Counted> {
 public:
  std::string ClassName() const override { return "AcroExch.PDBookmark"; }

  static void Declare(MemberTable& t) {
    // Points the object at the document's first bookmark of that title (depth first).
    t.Method<BookmarkObject>(
        "GetByTitle", 1, {P("iPDDoc", ParamType::Object), P("szBookmarkTitle", ParamType::String)},
        ParamType::Boolean, [](BookmarkObject& o, Bound& a) {
          o.doc_ = DocumentOf(a[0].ToObject());
          // Cleared before the search, so a failed lookup or a missing document leaves no earlier
          // bookmark behind.
          o.ref_ = {};
          if (!o.doc_) return Variant(false);
          o.ref_ = Engine("AcroExch.PDBookmark", PathOf(o.doc_),
                          [&] { return o.doc_->FindBookmark(a.Str(1)); });
          return Variant(bool(o.ref_));
        });
    t.Method<BookmarkObject>("IsValid", 2, {}, ParamType::Boolean,
                             [](BookmarkObject& o, Bound&) { return Variant(o.Valid()); });
    t.Method<BookmarkObject>("GetTitle", 3, {}, ParamType::String, [](BookmarkObject& o, Bound&) {
      // An empty text for a missing bookmark, so a caller that must tell it from an empty title
      // has to ask IsValid.
      if (!o.Valid()) return Variant(std::string());
      return Variant(Engine("AcroExch.PDBookmark", PathOf(o.doc_),
                            [&] { return o.doc_->BookmarkTitle(o.ref_); }));
    });
    t.Method<BookmarkObject>("SetTitle", 4, {P("szNewTitle", ParamType::String)},
                             ParamType::Boolean, [](BookmarkObject& o, Bound& a) {
                               if (!o.Valid()) return Variant(false);
                               return Variant(Engine("AcroExch.PDBookmark", PathOf(o.doc_), [&] {
                                 return o.doc_->SetBookmarkTitle(o.ref_, a.Str(0));
                               }));
                             });
    // Goes to the bookmark's page in the view given (a view of the same document).
    t.Method<BookmarkObject>("Perform", 5, {P("iAVDoc", ParamType::Object)}, ParamType::Boolean,
                             [](BookmarkObject& o, Bound& a) {
                               std::shared_ptr<View> view = ViewOf(a[0].ToObject());
                               // The view must show the very Document the bookmark was found in.
                               // The same file opened a second time is another Document and gives
                               // False; a view from OpenAVDoc, or a document from GetPDDoc, meets
                               // the condition.
                               if (!o.Valid() || !view || view->document != o.doc_)
                                 return Variant(false);
                               std::optional<int32_t> page =
                                   Engine("AcroExch.PDBookmark", PathOf(o.doc_),
                                          [&] { return o.doc_->BookmarkPage(o.ref_); });
                               // A bookmark that leads to no page gives False, and the view stays
                               // where it was.
                               if (!page) return Variant(false);
                               Application::Instance().GoTo(view, *page);
                               // The old mark is dropped, so a FindText without reset starts from
                               // the beginning of the page shown.
                               view->selection.reset();
                               return Variant(true);
                             });
  }

 private:
  bool Valid() {
    // Before the first GetByTitle there is no document, and the test ends there without asking the
    // engine.
    return doc_ &&
           Engine("AcroExch.PDBookmark", PathOf(doc_), [&] { return doc_->BookmarkValid(ref_); });
  }

  std::shared_ptr<Document> doc_;
  // Has meaning only within `doc_`, so it must not be kept when the document is replaced.
  OutlineRef ref_;
};

}  // namespace

ObjectRef NewApp() {
  return std::make_shared<AppObject>();
}
// A view object without a view: until Open is called, IsValid is False, GetTitle is empty and
// GetPDDoc raises an error.
ObjectRef NewAVDoc() {
  return std::make_shared<AVDocObject>();
}
// A document object without a document; Open or Create must succeed before its other members,
// apart from Close, can work.
ObjectRef NewPDDoc() {
  return std::make_shared<PDDocObject>();
}
ObjectRef NewRect() {
  return std::make_shared<RectObject>();
}
ObjectRef NewBookmark() {
  return std::make_shared<BookmarkObject>();
}

// A momentary value: other threads may make or release objects as soon as it has been read.
int32_t LiveObjects() {
  return live;
}

std::shared_ptr<Document> DocumentOf(const ObjectRef& object) {
  // Null both for an object of another kind and for a document object with nothing open;
  // InsertPages and GetByTitle rely on that to answer False. The caller gets a share of the
  // document, which keeps it alive even if the object is closed meanwhile.
  auto doc = std::dynamic_pointer_cast<PDDocObject>(object);
  return doc ? doc->doc() : nullptr;
}

}  // namespace plat::acrobat
