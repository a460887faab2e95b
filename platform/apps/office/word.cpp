// "Word.Application" on LibreOffice Writer: the object model the converters use and nothing
// more. Application (Documents, DisplayAlerts, ActivePrinter, Visible, Quit), Documents.Open
// with the open and write passwords, the document's PageSetup.Orientation and margins,
// Content.Font (name, bold, size, colour, italic, underline of the whole text),
// Sections(n).Footers/Headers(n).PageNumbers.Add, PrintOut and Close.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <com/sun/star/awt/FontSlant.hpp>
#include <com/sun/star/awt/FontUnderline.hpp>
#include <com/sun/star/awt/FontWeight.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/style/NumberingType.hpp>
#include <com/sun/star/style/ParagraphAdjust.hpp>
#include <com/sun/star/style/XStyle.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/text/ControlCharacter.hpp>
#include <com/sun/star/text/PageNumberType.hpp>
#include <com/sun/star/text/XPageCursor.hpp>
#include <com/sun/star/text/XParagraphCursor.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextViewCursorSupplier.hpp>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "office/app_objects.h"
#include "office/apps.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/uno_text.h"

namespace plat::office {

namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// Serves the "Word.Application" object tree by turning member calls into UNO calls on a loaded
// Writer document. NewWordApplication makes the root, Documents.Open loads a file into a DocState,
// and the objects reached from that document hold the same AppState and DocState by shared
// pointer. Members that work on the document take its component from DocState::Component, which
// refuses a closed one, and do the UNO work inside Office().Run. Writer keeps page layout in page
// styles, so orientation, margins and page numbers first work out which styles the document uses.
// Arguments that are refused end in Fail, which carries the application's own error number.
constexpr char kSource[] = "Word";

// The application's own error numbers.
constexpr int32_t kErrValueOutOfRange = 4608;  // a value the member does not take
constexpr int32_t kErrFileNotFound = 5174;     // the document does not exist
constexpr int32_t kErrPrinter = 5216;          // no such printer, printing failed
constexpr int32_t kErrPassword = 5408;         // a missing or wrong password
constexpr int32_t kErrCorrupt = 5792;          // not a document it can read
constexpr int32_t kErrNoSuchMember = 5941;     // no such member of a collection
constexpr int32_t kErrNotWordDocument = 5981;  // opened, but not a word-processor document

// Raises the error under the application's source name. Being noreturn, it can end a branch of a
// function that returns a value, with no dummy return after it.
[[noreturn]] void Fail(int32_t number, const std::string& text) {
  throw AutomationError(number, kSource, text);
}

// What the application and its child objects share: the leased office, the open documents
// and the application's settings.
struct AppState : AppSession {
  AppState() : AppSession(kSource) {}
};

// Why a document does not open, in the application's words.
const OpenErrors kOpenErrors = {
    {kErrFileNotFound, "The file could not be found: {path}"},
    {kErrPassword, "The password is incorrect. The document cannot be opened: {path}"},
    {kErrPassword, "The write password is incorrect: {path}"},
    {kErrCorrupt, "The file is damaged or not a document that can be opened: {path}{detail}"},
    {kErrNotWordDocument, "The file is not a word-processor document: {path}"},
};

// How the first page of the first section was set apart for page numbers.
struct FirstPageState {
  bool madeApart = false;                   // its header and footer made its own here
  std::map<std::string, int> numbersAdded;  // "Header", "Footer": numbers added to the others
};

// One open document, shared by the objects made from it. The first-page record lives here and not
// in PageNumbersObject because a new PageNumbersObject is made at each read of PageNumbers, while
// the record has to last from one Add to the next.
struct DocState : OpenDocument {
  FirstPageState firstPage;
  Reference<css::lang::XComponent> Component() const {
    // A caller may still hold a PageSetup, Font or PageNumbers object after the document was
    // closed. Members call this before they enter Office().Run, so such a call ends in error 5941
    // and does not reach the component.
    if (closed) Fail(kErrNoSuchMember, "The document has been closed.");
    return component;
  }
};

using DocPart = DocumentPart<AppState, DocState>;

// The arguments of Close and Quit, none of which matters: nothing is ever saved.
std::vector<ParamDef> SaveArguments() {
  return {P("SaveChanges", ParamType::Variant).Opt(), P("OriginalFormat", ParamType::Variant).Opt(),
          P("RouteDocument", ParamType::Variant).Opt()};
}

// --- Writer: page styles, orientation, page numbers ---

Reference<css::container::XNameAccess> PageStyles(const Reference<css::lang::XComponent>& doc) {
  // The throwing query makes a component without style families fail here with a UNO exception,
  // instead of handing a null reference to the callers, none of which tests for one.
  Reference<css::style::XStyleFamiliesSupplier> families(doc, UNO_QUERY_THROW);
  return Reference<css::container::XNameAccess>(
      families->getStyleFamilies()->getByName("PageStyles"), UNO_QUERY_THROW);
}

Reference<css::beans::XPropertySet> Style(const Reference<css::container::XNameAccess>& styles,
                                          const rtl::OUString& name) {
  return Reference<css::beans::XPropertySet>(styles->getByName(name), UNO_QUERY_THROW);
}

// The page style of the document's start and the styles that follow it (a different first
// page comes in as a first style whose follow style serves the other pages).
std::vector<rtl::OUString> FirstSectionStyles(const Reference<css::lang::XComponent>& doc) {
  Reference<css::text::XTextDocument> text(doc, UNO_QUERY_THROW);
  Reference<css::text::XTextCursor> cursor = text->getText()->createTextCursor();
  // The cursor is collapsed at the start of the body text, so PageStyleName is the style of the
  // first page.
  cursor->gotoStart(false);
  rtl::OUString name;
  Reference<css::beans::XPropertySet>(cursor, UNO_QUERY_THROW)
      ->getPropertyValue("PageStyleName") >>= name;
  auto styles = PageStyles(doc);
  std::vector<rtl::OUString> chain;
  // Follows FollowStyle until a name is empty, unknown or already in the chain. The last test is
  // what ends the usual case, a style that follows itself: "Standard" followed by "Standard" gives
  // a chain of one. "First Page" followed by "Standard" gives two, with the first page's style in
  // front. AddPageNumbers relies on that order and on the difference between one and more. Without
  // the test the loop would not end.
  while (!name.isEmpty() && styles->hasByName(name) &&
         std::find(chain.begin(), chain.end(), name) == chain.end()) {
    chain.push_back(name);
    rtl::OUString follow;
    Style(styles, name)->getPropertyValue("FollowStyle") >>= follow;
    name = follow;
  }
  return chain;
}

// Every page style the document uses, with the styles that follow them.
std::vector<rtl::OUString> UsedPageStyles(const Reference<css::lang::XComponent>& doc) {
  auto styles = PageStyles(doc);
  std::vector<rtl::OUString> used;
  // Takes in a style and those that follow it, stopping at the first one already listed. Each name
  // therefore appears once, and styles that follow each other in a circle still end the loop.
  auto add = [&](rtl::OUString name) {
    while (!name.isEmpty() && styles->hasByName(name) &&
           std::find(used.begin(), used.end(), name) == used.end()) {
      used.push_back(name);
      rtl::OUString follow;
      Style(styles, name)->getPropertyValue("FollowStyle") >>= follow;
      name = follow;
    }
  };
  for (const rtl::OUString& name : FirstSectionStyles(doc))
    add(name);
  // The first section's chain misses the styles of later sections, so the whole family is searched
  // for styles in use. Their followers are added too, even when not in use now, because the text
  // may flow onto them after a change of layout.
  for (const rtl::OUString& name : styles->getElementNames()) {
    Reference<css::style::XStyle> style(styles->getByName(name), UNO_QUERY);
    if (style.is() && style->isInUse()) add(name);
  }
  return used;
}

void SetLandscape(const Reference<css::lang::XComponent>& doc, bool landscape) {
  auto styles = PageStyles(doc);
  // Every style is changed, not just the first, so that later pages and sections turn with the
  // first page.
  for (const rtl::OUString& name : UsedPageStyles(doc)) {
    auto style = Style(styles, name);
    css::awt::Size size;
    style->getPropertyValue("Size") >>= size;
    // Width and height are swapped only when the page does not lie the right way yet, so setting
    // the same orientation twice changes nothing. A page of 21000 by 29700 set to landscape
    // becomes 29700 by 21000; set to landscape again it stays so. The size is written along with
    // the flag because IsLandscape below judges by the size alone.
    if ((size.Width > size.Height) != landscape) std::swap(size.Width, size.Height);
    style->setPropertyValue("IsLandscape", Any(landscape));
    style->setPropertyValue("Size", Any(size));
  }
}

bool IsLandscape(const Reference<css::lang::XComponent>& doc) {
  // The first page's style answers for the document. An empty chain reads as portrait, and so does
  // a square page, since the width must be greater than the height.
  auto chain = FirstSectionStyles(doc);
  if (chain.empty()) return false;
  css::awt::Size size;
  Style(PageStyles(doc), chain.front())->getPropertyValue("Size") >>= size;
  return size.Width > size.Height;
}

// A margin that, with the page's other margins and its header and footer, leaves no room
// for the text is refused before any page style changes.
void RequireRoomForText(const Reference<css::beans::XPropertySet>& style, const std::string& name,
                        sal_Int32 value) {
  // Gives the margin as it would be after the change: the new value for the margin being set, the
  // style's present value for the other three. The room is thus measured on the result without
  // touching the style.
  auto read = [&](const char* property) {
    sal_Int32 v = 0;
    if (name == property) return value;
    style->getPropertyValue(rtl::OUString::createFromAscii(property)) >>= v;
    return v;
  };
  // A header or footer that is off takes no room, so its height counts as 0.
  auto band = [&](const char* part) {
    bool on = false;
    sal_Int32 height = 0;
    style->getPropertyValue(rtl::OUString::createFromAscii(part) + "IsOn") >>= on;
    if (on) style->getPropertyValue(rtl::OUString::createFromAscii(part) + "Height") >>= height;
    return height;
  };
  css::awt::Size size;
  style->getPropertyValue("Size") >>= size;
  // UNO measures in hundredths of a millimetre, 2540 to the inch, and the messages speak in
  // points, 72 to the inch. The result is rounded to a whole point: 21000 gives 595.
  auto points = [](sal_Int32 hundredths) {
    return std::to_string(static_cast<long>(std::lround(hundredths * 72.0 / 2540.0)));
  };
  const sal_Int32 left = read("LeftMargin"), right = read("RightMargin");
  const sal_Int32 top = read("TopMargin"), bottom = read("BottomMargin");
  std::string why;
  // At least one hundredth of a millimetre must remain. On a page 21000 wide with a right margin
  // of 2000, a left margin of 19000 leaves 0 and is refused, while 18999 leaves 1 and passes. The
  // width is tested first, so when both directions are too tight the message names the left and
  // right margins.
  if (size.Width - left - right <= 0)
    why = "the left and right margins (" + points(left) + " and " + points(right) +
          " points) leave no room for text on a page " + points(size.Width) + " points wide";
  else if (size.Height - top - bottom - band("Header") - band("Footer") <= 0)
    why = "the top and bottom margins (" + points(top) + " and " + points(bottom) +
          " points) with the header and footer leave no room for text on a page " +
          points(size.Height) + " points high";
  if (!why.empty()) Fail(kErrValueOutOfRange, "Value out of range: " + why + ".");
}

// Appends a paragraph holding the page number, aligned, at the end of a header or footer.
void AppendPageNumber(const Reference<css::lang::XComponent>& doc,
                      const Reference<css::text::XText>& text, int32_t alignment) {
  if (!text.is()) return;
  Reference<css::text::XTextCursor> cursor = text->createTextCursor();
  cursor->gotoEnd(false);
  Reference<css::text::XTextRange> at(cursor, UNO_QUERY_THROW);
  // Text already in the header or footer keeps its paragraph, and the number gets one of its own
  // below it. In an empty text the number goes into the existing paragraph, with no blank line
  // above. The break has to come before the alignment is set, or the alignment would fall on the
  // old text.
  if (!text->getString().isEmpty())
    text->insertControlCharacter(at, css::text::ControlCharacter::PARAGRAPH_BREAK, false);
  // 0 and 3 go left, 2 and 4 go right, and 1 stays centred. The range 0 to 4 is checked by the
  // caller.
  css::style::ParagraphAdjust adjust = css::style::ParagraphAdjust_CENTER;
  if (alignment == 0 || alignment == 3) adjust = css::style::ParagraphAdjust_LEFT;
  if (alignment == 2 || alignment == 4) adjust = css::style::ParagraphAdjust_RIGHT;
  Reference<css::beans::XPropertySet>(cursor, UNO_QUERY_THROW)
      ->setPropertyValue("ParaAdjust", Any(static_cast<sal_Int16>(adjust)));
  // Text fields are created by the document's own factory and belong to that document; the field
  // is inserted only after its numbering and subtype are set.
  Reference<css::lang::XMultiServiceFactory> factory(doc, UNO_QUERY_THROW);
  Reference<css::beans::XPropertySet> field(
      factory->createInstance("com.sun.star.text.textfield.PageNumber"), UNO_QUERY_THROW);
  field->setPropertyValue("NumberingType", Any(css::style::NumberingType::ARABIC));
  field->setPropertyValue("SubType", Any(css::text::PageNumberType_CURRENT));
  text->insertTextContent(at, Reference<css::text::XTextContent>(field, UNO_QUERY_THROW), false);
}

// Takes the last `count` paragraphs off a text, with the break before them.
void RemoveLastParagraphs(const Reference<css::text::XText>& text, int count) {
  // Undoes AppendPageNumber: each number is one paragraph at the end, so the last `count`
  // paragraphs are selected backwards from the end and deleted in one go. With "Acme", "1", "1"
  // and a count of 2, the selection grows over the second "1", its break and the first "1"; the
  // last step takes the break after "Acme", and "Acme" alone remains.
  if (!text.is() || count <= 0) return;
  Reference<css::text::XTextCursor> cursor = text->createTextCursor();
  cursor->gotoEnd(false);
  Reference<css::text::XParagraphCursor> paragraphs(cursor, UNO_QUERY_THROW);
  for (int i = 0; i < count; ++i) {
    paragraphs->gotoStartOfParagraph(true);
    // Steps over the break into the paragraph before. The last round leaves this out because the
    // line after the loop takes that break.
    if (i + 1 < count) paragraphs->goLeft(1, true);
  }
  paragraphs->goLeft(1, true);  // the break before them, unless they begin the text
  cursor->setString(rtl::OUString());
}

// Page numbers in the footer (or header) of the first section. Without `firstPage` the
// first page keeps its own footer without a number: its first page is made apart from the
// others, as a copy of them before the number is added.
void AddPageNumbers(const Reference<css::lang::XComponent>& doc, bool footer, int32_t alignment,
                    bool firstPage, FirstPageState& state) {
  const rtl::OUString part = footer ? rtl::OUString("Footer") : rtl::OUString("Header");
  auto styles = PageStyles(doc);
  auto chain = FirstSectionStyles(doc);
  // Puts the number into one style. The part is switched on first, since its texts are there to be
  // written to only when it is on. `others` stands for the ordinary pages, `first` for the
  // separate text of the first page.
  auto number = [&](const Reference<css::beans::XPropertySet>& style, bool first, bool others) {
    style->setPropertyValue(part + "IsOn", Any(true));
    bool leftShared = true;
    style->getPropertyValue(part + "IsShared") >>= leftShared;
    if (others) {
      AppendPageNumber(
          doc, Reference<css::text::XText>(style->getPropertyValue(part + "Text"), UNO_QUERY),
          alignment);
      // Left pages have a text of their own only when they are not shared. When they are, the
      // append above already serves them, and a second one would put the number there twice.
      if (!leftShared)
        AppendPageNumber(
            doc, Reference<css::text::XText>(style->getPropertyValue(part + "TextLeft"), UNO_QUERY),
            alignment);
    }
    if (first) {
      AppendPageNumber(
          doc, Reference<css::text::XText>(style->getPropertyValue(part + "TextFirst"), UNO_QUERY),
          alignment);
    }
  };
  if (chain.empty()) return;
  // One style serves all pages, so a differing first page can only come from the style's own
  // first-page text. With several styles the first page has a style to itself, and the code at the
  // end handles that.
  if (chain.size() == 1) {
    auto style = Style(styles, chain.front());
    bool firstShared = true, wasOn = false;
    style->getPropertyValue("FirstIsShared") >>= firstShared;
    // Read before anything below switches the part on; afterwards it could no longer be told
    // whether the document had this header or footer itself.
    style->getPropertyValue(part + "IsOn") >>= wasOn;
    auto firstText = [&](const rtl::OUString& which) {
      return Reference<css::text::XText>(style->getPropertyValue(which + "TextFirst"), UNO_QUERY);
    };
    // The part is switched on before FirstIsShared is cleared, so that the first page receives its
    // own copy of this part as well. Example: Add on the footer and then on the header, both
    // without the first page. The footer call comes here, sets madeApart and counts one footer
    // number. The header call finds the first page apart and the header off, takes the next
    // branch, and removes that one number from the footer's new first-page copy.
    if (!firstPage && firstShared) {
      style->setPropertyValue(part + "IsOn", Any(true));
      style->setPropertyValue("FirstIsShared", Any(false));
      state.madeApart = true;
    } else if (!firstPage && state.madeApart && !wasOn) {
      // A part switched on while the first page is apart shares its text with the other
      // pages: the first page is made apart again, and the numbers added so far, which the
      // new copies hold, are taken off them.
      style->setPropertyValue("FirstIsShared", Any(true));
      style->setPropertyValue(part + "IsOn", Any(true));
      style->setPropertyValue("FirstIsShared", Any(false));
      for (const auto& [which, added] : state.numbersAdded)
        RemoveLastParagraphs(firstText(FromUtf8(which)), added);
    }
    // The ordinary pages get the part for the sake of the number. The first page is to have no
    // number, so its text is emptied and it looks as it did before.
    if (!firstPage && !wasOn) {
      // A part that was off stays empty on the first page.
      Reference<css::text::XText> first = firstText(part);
      if (first.is()) first->setString(rtl::OUString());
    }
    style->getPropertyValue("FirstIsShared") >>= firstShared;
    // With a shared first page the ordinary text shows there too, so a separate number is added
    // only when the first page has its own text.
    number(style, firstPage && !firstShared, true);
    // Counted after the number is in, so that a later call, which makes the first page apart
    // again, knows how many paragraphs to take off each part's copy.
    ++state.numbersAdded[ToUtf8(part)];
    return;
  }
  // A first-page style and the styles after it.
  if (firstPage) number(Style(styles, chain.front()), false, true);
  for (size_t i = 1; i < chain.size(); ++i)
    number(Style(styles, chain[i]), false, true);
}

// "1,3,5-12": numbers and ascending ranges of page numbers from 1, separated by commas.
// Returns the list in the export's form, or "" when it is not a page list.
std::string PageRange(const std::string& pages) {
  std::string out;
  for (const std::string& raw : Split(pages, ",")) {
    std::string item = Trim(raw);
    // Accepts one to six digits, so std::stol cannot overflow or meet a stray character. The lower
    // bound refuses page 0.
    auto number = [](const std::string& s, long& v) {
      if (s.empty() || s.size() > 6 || !std::all_of(s.begin(), s.end(), ::isdigit)) return false;
      v = std::stol(s);
      return v >= 1;
    };
    long from = 0, to = 0;
    // The split is at the first dash, so "1-2-3" leaves "2-3" as the upper end, which is not all
    // digits and is refused. "-3" fails on its empty lower end, and "5-3" because it descends. One
    // bad item refuses the whole list. " 1 , 4-4, 5-12" is accepted and becomes "1,4,5-12".
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      if (!number(item, from)) return "";
      to = from;
    } else if (!number(Trim(item.substr(0, dash)), from) ||
               !number(Trim(item.substr(dash + 1)), to) || to < from) {
      return "";
    }
    if (!out.empty()) out += ",";
    out += from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to);
  }
  return out;
}

// --- automation objects ---

class PageNumbersObject : public Declared<PageNumbersObject, DocPart> {
 public:
  PageNumbersObject(std::shared_ptr<AppState> app, std::shared_ptr<DocState> doc, bool footer)
      : Declared(std::move(app), std::move(doc)), footer_(footer) {}
  std::string ClassName() const override { return "PageNumbers"; }

  static void Declare(MemberTable& t) {
    t.Method<PageNumbersObject>(
        "Add", 4,
        {P("PageNumberAlignment", ParamType::Variant).Opt(),
         P("FirstPage", ParamType::Variant).Opt()},
        ParamType::Object, [](PageNumbersObject& o, Bound& a) {
          // An omitted alignment means centred, and an omitted FirstPage means that the first page
          // is numbered too.
          int32_t alignment = a.Omitted(0) ? 1 : a[0].ToLong();
          if (alignment < 0 || alignment > 4)
            Fail(kErrValueOutOfRange, "The page-number alignment must be 0 to 4.");
          bool firstPage = a.Omitted(1) ? true : a[1].ToBool();
          auto doc = o.doc_->Component();
          o.app_->Office().Run("adding page numbers", [&] {
            AddPageNumbers(doc, o.footer_, alignment, firstPage, o.doc_->firstPage);
          });
          return Variant();
        });
  }

 private:
  bool footer_;
};

class HeaderFooterObject : public Declared<HeaderFooterObject, DocPart> {
 public:
  HeaderFooterObject(std::shared_ptr<AppState> app, std::shared_ptr<DocState> doc, bool footer)
      : Declared(std::move(app), std::move(doc)), footer_(footer) {}
  std::string ClassName() const override { return "HeaderFooter"; }

  static void Declare(MemberTable& t) {
    t.PropGet<HeaderFooterObject>(
        "PageNumbers", 1, ParamType::Object, [](HeaderFooterObject& o, Bound&) {
          return Variant(ObjectRef(std::make_shared<PageNumbersObject>(o.app_, o.doc_, o.footer_)));
        });
  }

 private:
  // Chosen by Section's Footers or Headers and handed on to PageNumbersObject, where it picks the
  // part that AddPageNumbers writes to.
  bool footer_;
};

class SectionObject : public Declared<SectionObject, DocPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Section"; }

  static void Declare(MemberTable& t) {
    // Index 1 is the primary header or footer, the only one built.
    auto part = [](bool footer) {
      // The one handler serves both collections. `footer` is captured by value because the
      // returned function is called long after `part` has returned.
      return [footer](SectionObject& o, Bound& a) {
        if (a[0].ToLong() != 1)
          Fail(kErrNoSuchMember, "The requested member of the collection does not exist.");
        return Variant(ObjectRef(std::make_shared<HeaderFooterObject>(o.app_, o.doc_, footer)));
      };
    };
    t.PropGet<SectionObject>("Footers", 1, ParamType::Object, part(true),
                             {P("Index", ParamType::Long)});
    t.PropGet<SectionObject>("Headers", 2, ParamType::Object, part(false),
                             {P("Index", ParamType::Long)});
  }
};

class PageSetupObject : public Declared<PageSetupObject, DocPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "PageSetup"; }

  static void Declare(MemberTable& t) {
    t.PropGet<PageSetupObject>("Orientation", 1, ParamType::Long, [](PageSetupObject& o, Bound&) {
      bool landscape = false;
      auto doc = o.doc_->Component();
      o.app_->Office().Run("reading the orientation", [&] { landscape = IsLandscape(doc); });
      return Variant(int32_t(landscape ? 1 : 0));
    });
    t.PropPut<PageSetupObject>(
        "Orientation", 1, {P("value", ParamType::Long)}, [](PageSetupObject& o, Bound& a) {
          const int32_t value = a.Lng(0);
          if (value != 0 && value != 1)
            Fail(kErrValueOutOfRange, "The orientation must be 0 (portrait) or 1 (landscape).");
          auto doc = o.doc_->Component();
          o.app_->Office().Run("setting the orientation", [&] { SetLandscape(doc, value == 1); });
          return Variant();
        });
    // The margins in points, on every page style in use.
    const char* margins[] = {"TopMargin", "BottomMargin", "LeftMargin", "RightMargin"};
    // The four margins differ only in name and number: TopMargin gets 2, BottomMargin 3,
    // LeftMargin 4 and RightMargin 5, the same number for reading and writing. The handlers copy
    // `name`, since the loop's string is gone by the time they run.
    for (int i = 0; i < 4; ++i) {
      const std::string name = margins[i];
      t.PropGet<PageSetupObject>(
          name, 2 + i, ParamType::Single, [name](PageSetupObject& o, Bound&) {
            float points = 0;
            auto doc = o.doc_->Component();
            o.app_->Office().Run("reading a margin", [&] {
              // The first page's style answers for the whole document, as with the orientation; 0
              // comes back when no style is found.
              auto chain = FirstSectionStyles(doc);
              if (chain.empty()) return;
              sal_Int32 value = 0;
              Style(PageStyles(doc), chain.front())->getPropertyValue(FromUtf8(name)) >>= value;
              points = static_cast<float>(value * 72.0 / 2540.0);
            });
            return Variant(points);
          });
      t.PropPut<PageSetupObject>(
          name, 2 + i, {P("value", ParamType::Single)}, [name](PageSetupObject& o, Bound& a) {
            const double points = a[0].ToDouble();
            if (points < 0 || points > 1584)
              Fail(kErrValueOutOfRange, "The margin must be from 0 to 1584 points.");
            auto doc = o.doc_->Component();
            o.app_->Office().Run("setting a margin", [&] {
              auto styles = PageStyles(doc);
              // Adding 0.5 before the cut to an integer rounds to the nearest hundredth of a
              // millimetre, which is right because negative margins were refused above. 72 points
              // give 2540. 1 point gives 35, which reads back as about 0.99.
              const sal_Int32 hundredths = static_cast<sal_Int32>(points * 2540.0 / 72.0 + 0.5);
              // Two passes over the same list: all styles are checked before the first is written.
              // With a single pass, a narrow page in a later section could refuse the margin after
              // earlier styles had already taken it.
              const auto used = UsedPageStyles(doc);
              for (const rtl::OUString& style : used)
                RequireRoomForText(Style(styles, style), name, hundredths);
              for (const rtl::OUString& style : used)
                Style(styles, style)->setPropertyValue(FromUtf8(name), Any(hundredths));
            });
            return Variant();
          });
    }
  }
};

// The character properties of the whole main text.
Reference<css::beans::XPropertySet> WholeText(const Reference<css::lang::XComponent>& doc) {
  // The cursor spans the body text from start to end, so a property set on it covers that text in
  // one call. Headers and footers are texts of their own and keep their fonts.
  Reference<css::text::XTextDocument> text(doc, UNO_QUERY_THROW);
  Reference<css::text::XTextCursor> cursor = text->getText()->createTextCursor();
  cursor->gotoStart(false);
  cursor->gotoEnd(true);
  return Reference<css::beans::XPropertySet>(cursor, UNO_QUERY_THROW);
}

// The font of a range (the document's Content: all of its main text). Colours are the
// application's (blue * 65536 + green * 256 + red), the office's the other way round.
class FontObject : public Declared<FontObject, DocPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Font"; }

  static void Declare(MemberTable& t) {
    t.PropPut<FontObject>("Name", 1, {P("value", ParamType::String)}, [](FontObject& o, Bound& a) {
      const std::string name = a.Str(0);
      // A name of blanks alone counts as empty, but a name that passes is handed on untrimmed.
      if (Trim(name).empty()) Fail(kErrValueOutOfRange, "The font name is empty.");
      o.Set("CharFontName", Any(FromUtf8(name)));
      return Variant();
    });
    t.PropPut<FontObject>("Bold", 2, {P("value", ParamType::Long)}, [](FontObject& o, Bound& a) {
      // Any value but 0 switches bold on, so both 1 and the automation True, -1, work. Italic and
      // Underline follow the same rule.
      o.Set("CharWeight",
            Any(a.Lng(0) != 0 ? css::awt::FontWeight::BOLD : css::awt::FontWeight::NORMAL));
      return Variant();
    });
    t.PropPut<FontObject>("Size", 3, {P("value", ParamType::Single)}, [](FontObject& o, Bound& a) {
      const double size = a[0].ToDouble();
      if (size < 1 || size > 1638)
        Fail(kErrValueOutOfRange, "The font size must be from 1 to 1638.");
      o.Set("CharHeight", Any(static_cast<float>(size)));
      return Variant();
    });
    t.PropPut<FontObject>("Color", 4, {P("value", ParamType::Long)}, [](FontObject& o, Bound& a) {
      // The mask drops the top byte, then red and blue change places while green stays. Pure red,
      // 255 or 0x0000FF, becomes 0xFF0000, and 0xFF8040 becomes 0x4080FF.
      const uint32_t bgr = static_cast<uint32_t>(a.Lng(0)) & 0xFFFFFF;
      const sal_Int32 rgb =
          static_cast<sal_Int32>(((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF));
      o.Set("CharColor", Any(rgb));
      return Variant();
    });
    t.PropPut<FontObject>("Italic", 5, {P("value", ParamType::Long)}, [](FontObject& o, Bound& a) {
      o.Set("CharPosture",
            Any(a.Lng(0) != 0 ? css::awt::FontSlant_ITALIC : css::awt::FontSlant_NONE));
      return Variant();
    });
    t.PropPut<FontObject>(
        "Underline", 6, {P("value", ParamType::Long)}, [](FontObject& o, Bound& a) {
          o.Set("CharUnderline", Any(a.Lng(0) != 0 ? css::awt::FontUnderline::SINGLE
                                                   : css::awt::FontUnderline::NONE));
          return Variant();
        });
  }

 private:
  void Set(const char* property, const Any& value) {
    // The common path of the font members. The closed check comes first, and the text range is
    // built anew for each call, so text added since the last one is covered.
    auto doc = doc_->Component();
    app_->Office().Run("setting the font", [&] {
      WholeText(doc)->setPropertyValue(rtl::OUString::createFromAscii(property), value);
    });
  }
};

class RangeObject : public Declared<RangeObject, DocPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Range"; }

  static void Declare(MemberTable& t) {
    t.PropGet<RangeObject>("Font", 1, ParamType::Object, [](RangeObject& o, Bound&) {
      // Called only for its check: a closed document fails here, not later at the first font
      // property.
      o.doc_->Component();
      return Variant(ObjectRef(std::make_shared<FontObject>(o.app_, o.doc_)));
    });
  }
};

// The pages of a document as laid out now.
int32_t LaidOutPages(AppState& app, const Reference<css::lang::XComponent>& doc) {
  sal_Int16 pages = 0;
  app.Office().Run("counting the pages", [&] {
    // The page count comes from the view: the view cursor jumps to the last page and reports its
    // number. The document therefore needs a controller, without which the query throws, and its
    // view cursor is left on the last page.
    Reference<css::frame::XModel> model(doc, UNO_QUERY_THROW);
    Reference<css::text::XTextViewCursorSupplier> supplier(model->getCurrentController(),
                                                           UNO_QUERY_THROW);
    Reference<css::text::XPageCursor> cursor(supplier->getViewCursor(), UNO_QUERY_THROW);
    cursor->jumpToLastPage();
    pages = cursor->getPage();
  });
  return pages;
}

class DocumentObject : public Declared<DocumentObject, DocPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Document"; }

  static void Declare(MemberTable& t) {
    AddName<DocumentObject>(t, 1);
    AddChild<DocumentObject, PageSetupObject>(t, "PageSetup", 2);
    t.PropGet<DocumentObject>(
        "Sections", 3, ParamType::Object,
        [](DocumentObject& o, Bound& a) {
          // The closed check precedes the index check, so a closed document is reported as closed
          // whatever the index. Section 1 is the only one served.
          o.doc_->Component();
          if (a[0].ToLong() != 1)
            Fail(kErrNoSuchMember, "The requested member of the collection does not exist.");
          return Variant(ObjectRef(std::make_shared<SectionObject>(o.app_, o.doc_)));
        },
        {P("Index", ParamType::Long)});
    t.Method<DocumentObject>(
        "PrintOut", 4,
        {P("Background", ParamType::Variant).Opt(), P("Append", ParamType::Variant).Opt(),
         P("Range", ParamType::Variant).Opt(), P("OutputFileName", ParamType::Variant).Opt(),
         P("From", ParamType::Variant).Opt(), P("To", ParamType::Variant).Opt(),
         P("Item", ParamType::Variant).Opt(), P("Copies", ParamType::Variant).Opt(),
         P("Pages", ParamType::Variant).Opt(), P("PageType", ParamType::Variant).Opt(),
         P("PrintToFile", ParamType::Variant).Opt(), P("Collate", ParamType::Variant).Opt()},
        std::nullopt, [](DocumentObject& o, Bound& a) {
          o.PrintOut(a);
          return Variant();
        });
    AddChild<DocumentObject, RangeObject>(t, "Content", 6);
    AddClose<DocumentObject>(t, 5, SaveArguments());
  }

 private:
  // A page list none of whose pages the document has prints nothing: it is refused, naming
  // the first page asked for and the pages there are.
  void RequireAPage(const Any& range) {
    // Finds the lowest page asked for; if even that lies beyond the end, no page of the list
    // exists. For three pages, "3,50" has the lowest page 3 and passes, while "7-9" gives 7 and is
    // refused. std::stol needs no check here because the list comes from PageRange, so each item
    // starts with a number of at most six digits. As those are at least 1, 0 can mark "none seen
    // yet".
    rtl::OUString text;
    range >>= text;
    long first = 0;
    for (const std::string& item : Split(ToUtf8(text), ",")) {
      const long from = std::stol(item.substr(0, item.find('-')));
      first = first == 0 ? from : std::min(first, from);
    }
    const int32_t pages = LaidOutPages(*app_, doc_->Component());
    // A count of 0 gives nothing to compare with, so the list is let through.
    if (pages > 0 && first > pages)
      Fail(kErrValueOutOfRange, "The document has no page " + std::to_string(first) + ": it has " +
                                    std::to_string(pages) + (pages == 1 ? " page." : " pages."));
  }

  void PrintOut(Bound& a) {
    // Checks for a closed document before any argument is looked at.
    doc_->Component();
    const int32_t range = a.Omitted(2) ? 0 : a[2].ToLong();
    std::map<std::string, Any> filter;
    if (range == 4) {  // the pages listed
      const std::string pages = a.Omitted(8) ? "" : a[8].ToString();
      const std::string list = PageRange(pages);
      if (list.empty()) Fail(kErrValueOutOfRange, "The page list is not valid: \"" + pages + "\".");
      filter["PageRange"] = Any(FromUtf8(list));
    } else if (range == 3) {  // from - to
      // From and To are joined into a list of one range and go through the same parser, so a
      // descending pair or a page 0 is refused as in a page list.
      const std::string list = PageRange(a[4].ToString() + "-" + a[5].ToString());
      if (list.empty()) Fail(kErrValueOutOfRange, "The page range is not valid.");
      filter["PageRange"] = Any(FromUtf8(list));
    } else if (range != 0) {
      Fail(kErrValueOutOfRange, "Only the whole document, a range or a page list can be printed.");
    }
    // Comes after the syntax checks because counting the pages needs the office. A print of the
    // whole document has no PageRange and skips the count.
    if (filter.count("PageRange")) RequireAPage(filter["PageRange"]);
    // With an output file the printer's PostScript goes into the file.
    const std::string output = a.Omitted(3) ? "" : a[3].ToString();
    app_->Print(output, app_->activePrinter, *doc_, "writer_pdf_Export", filter,
                {kErrPrinter, "", "There is no printer to print to."});
  }
};

class DocumentsObject : public Declared<DocumentsObject, AppPart<AppState>> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Documents"; }

  static void Declare(MemberTable& t) {
    AddCount<DocumentsObject>(t, 1);
    t.Method<DocumentsObject>(
        "Open", 2,
        {P("FileName", ParamType::Variant), P("ConfirmConversions", ParamType::Variant).Opt(),
         P("ReadOnly", ParamType::Variant).Opt(), P("AddToRecentFiles", ParamType::Variant).Opt(),
         P("PasswordDocument", ParamType::Variant).Opt(),
         P("PasswordTemplate", ParamType::Variant).Opt(), P("Revert", ParamType::Variant).Opt(),
         P("WritePasswordDocument", ParamType::Variant).Opt(),
         P("WritePasswordTemplate", ParamType::Variant).Opt(),
         P("Format", ParamType::Variant).Opt(), P("Encoding", ParamType::Variant).Opt(),
         P("Visible", ParamType::Variant).Opt()},
        ParamType::Object, [](DocumentsObject& o, Bound& a) { return o.Open(a); });
  }

 private:
  Variant Open(Bound& a) {
    const std::string path = a[0].ToString();
    LoadOptions options;
    // The indexes are the positions in the parameter list declared above: 2 is ReadOnly, 4
    // PasswordDocument and 7 WritePasswordDocument. Moving a parameter there means changing them
    // here. Apart from these and the file name, the arguments are accepted but not used.
    options.readOnly = !a.Omitted(2) && a[2].ToBool();
    if (!a.Omitted(4)) options.password = a[4].ToString();
    if (!a.Omitted(7)) options.writePassword = a[7].ToString();
    // The service name limits Open to text documents; the ways it can fail take their numbers and
    // words from kOpenErrors.
    auto doc = app_->Open<DocState>(path, options, "com.sun.star.text.TextDocument", kOpenErrors);
    return Variant(ObjectRef(std::make_shared<DocumentObject>(app_, doc)));
  }
};

class WordApplication : public Declared<WordApplication, AppPart<AppState>> {
 public:
  std::string ClassName() const override { return "Application"; }

  static void Declare(MemberTable& t) {
    AddCollection<WordApplication, DocumentsObject>(t, "Documents", 1);
    // Takes only 0, -1 and -2, and refuses other numbers with 4608.
    AddDisplayAlerts<WordApplication>(t, 2, ParamType::Long, [](const Variant& value) {
      const int32_t v = value.ToLong();
      if (v != 0 && v != -1 && v != -2) Fail(kErrValueOutOfRange, "Value out of range");
    });
    AddActivePrinter<WordApplication>(t, 3, kErrPrinter, "There is no printer named");
    AddVisible<WordApplication>(t, 4, ParamType::Boolean);
    AddQuit<WordApplication>(t, 5, SaveArguments());
  }
};

}  // namespace

// The way in from outside the unnamed namespace. Each call makes a new application object, and the
// caller shares in its ownership through the returned reference.
ObjectRef NewWordApplication() {
  return std::make_shared<WordApplication>();
}

}  // namespace plat::office
