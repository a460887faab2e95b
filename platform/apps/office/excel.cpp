// "Excel.Application" on LibreOffice Calc: the object model the converters use and nothing
// more. Application (Workbooks, DisplayAlerts, ActivePrinter, InchesToPoints, Visible,
// Quit), Workbooks.Open with the open and write-reservation passwords, the workbook's
// Worksheets by position or name and Close, the worksheet's PageSetup (grid lines,
// orientation, the six header and footer sections in the spreadsheet's header codes, the
// six margins in points, the first page number) and Range(...).PrintOut to a file or to the
// active printer. Only the range asked for, of the sheet asked for, is printed.
//
// Calc keeps page setup in page styles, which several sheets may share: a worksheet's
// PageSetup changes the style its sheet uses. Documents are opened writable (Calc ignores
// every change of a read-only document) and never saved.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <vector>

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/XMultiPropertySet.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/container/NoSuchElementException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XHeaderFooterContent.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextContent.hpp>
#include <com/sun/star/text/XTextCursor.hpp>
#include <com/sun/star/text/XTextFieldsSupplier.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/view/XRenderable.hpp>

#include <rtl/uri.hxx>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "office/app_objects.h"
#include "office/apps.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/uno_text.h"
#include "win/clock.h"

namespace plat::office {

namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

constexpr char kSource[] = "Excel";

// The application's error numbers: 1004 for a member that failed, 9 for a sheet that does
// not exist (and 462 once the application has quit).
constexpr int32_t kErrFailed = 1004;
constexpr int32_t kErrSubscript = 9;

// xlPortrait, xlLandscape, xlAutomatic.
constexpr int32_t kPortrait = 1;
constexpr int32_t kLandscape = 2;
constexpr int32_t kAutomatic = -4105;

// The office's time in the calls on sheets, ranges and page styles, as an engine's: the
// calls' time less this process's own work in them.
constexpr char kOfficeCalls[] = "LibreOffice sheets and page setup";
struct OfficeCallTimer : plat::EngineTimer {
  OfficeCallTimer() : EngineTimer(kOfficeCalls, kLessOwnCpu) {}
};

[[noreturn]] void Fail(int32_t number, const std::string& text) {
  throw AutomationError(number, kSource, text);
}

css::uno::Sequence<rtl::OUString> Names(std::initializer_list<const char*> names) {
  css::uno::Sequence<rtl::OUString> out(static_cast<sal_Int32>(names.size()));
  rtl::OUString* at = out.getArray();
  for (const char* name : names)
    *at++ = rtl::OUString::createFromAscii(name);
  return out;
}

// A worksheet as the office has it: the sheet, and its page style from its first use.
// Nothing in this object model adds, renames or moves a sheet or gives it another page
// style, so each is asked of the office once per workbook.
struct SheetEntry {
  Reference<css::sheet::XSpreadsheet> sheet;
  Reference<css::table::XCellRange> cells;  // the sheet as a cell range
  rtl::OUString styleName;
  Reference<css::beans::XMultiPropertySet> style;
  Reference<css::beans::XPropertySet> styleProperties;  // the same style, when first needed

  const Reference<css::beans::XPropertySet>& StyleProperties() {
    if (!styleProperties.is()) styleProperties.set(style, UNO_QUERY_THROW);
    return styleProperties;
  }
  void SetStyle(std::initializer_list<const char*> names, std::initializer_list<Any> values) const {
    style->setPropertyValues(
        Names(names),
        css::uno::Sequence<Any>(values.begin(), static_cast<sal_Int32>(values.size())));
  }
};

// What a worksheet's page setup is set to for every printed item (grid, orientation and
// paper size, first page number), as read from the page style in one call. A value already
// in force is not set again: each setting is a call to the office, after which Calc takes
// the style as changed (new page breaks for its sheets already laid out). After a change
// the values are read anew, as the office keeps them.
struct StyleValues {
  bool grid = false;
  bool landscape = false;
  css::awt::Size size;
  sal_Int16 firstPage = 0;
};

// The application's open workbooks and settings.
struct BookState : OpenDocument {
  // The header and footer texts as set, per sheet and section ("Sheet1/CenterHeader"):
  // Calc keeps them as text with fields, not in the spreadsheet's header codes.
  std::map<std::string, std::string> sections;
  std::optional<std::vector<std::string>> sheetNames;               // in sheet order, once read
  Reference<css::container::XNameAccess> sheetsByName, pageStyles;  // once looked up
  std::map<std::string, SheetEntry> sheets;                         // by name, as looked up
  std::map<rtl::OUString, StyleValues> styleValues;                 // by page style, as last read
  // The header and footer margins in points the file gives a sheet, by sheet, once read.
  std::map<std::string, std::optional<std::array<double, 2>>> storedBands;

  Reference<css::lang::XComponent> Component() const {
    if (closed) Fail(kErrFailed, "The workbook has been closed.");
    return component;
  }
};

struct AppState : AppSession {
  AppState() : AppSession(kSource) {}
};

// Why a workbook does not open, in the application's words.
const OpenErrors kOpenErrors = {
    {kErrFailed,
     "'{path}' could not be found. Check the spelling of the file name, and verify that the "
     "file location is correct."},
    {kErrFailed, "The password you supplied is not correct: {path}"},
    {kErrFailed, "The write-reservation password you supplied is not correct: {path}"},
    {kErrFailed, "The file is damaged or not a workbook that can be opened: {path}{detail}"},
    {kErrFailed, "The file format or file extension is not valid: {path} is not a workbook."},
};

// --- Calc: sheets, page styles, header codes ---

// One piece of a header section: text, or a field ("PageNumber", "PageCount", "Date",
// "Time", "FileName", "SheetName").
struct HeaderPiece {
  bool field = false;
  std::string text;
};

// The spreadsheet's header codes: &P page, &N pages, &D date, &T time, &F file name, &A
// sheet name, && an ampersand; the formatting codes (&"font,style", &nn size, &B &I &U &S
// &E &X &Y, &L &C &R, &Z &G &K...) print nothing here. Text in quotes is text.
std::vector<HeaderPiece> ParseHeaderCodes(const std::string& text) {
  std::vector<HeaderPiece> pieces;
  std::string run;
  auto flush = [&] {
    if (!run.empty()) pieces.push_back({false, run});
    run.clear();
  };
  auto field = [&](const char* name) {
    flush();
    pieces.push_back({true, name});
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&' || i + 1 >= text.size()) {
      run += text[i];
      continue;
    }
    const char code = text[++i];
    switch (code) {
      case '&':
        run += '&';
        break;
      case 'P':
      case 'p':
        field("PageNumber");
        break;
      case 'N':
      case 'n':
        field("PageCount");
        break;
      case 'D':
      case 'd':
        field("Date");
        break;
      case 'T':
      case 't':
        field("Time");
        break;
      case 'F':
      case 'f':
        field("FileName");
        break;
      case 'A':
      case 'a':
        field("SheetName");
        break;
      case '"': {  // &"font,style": up to the closing quote
        const size_t close = text.find('"', i + 1);
        i = close == std::string::npos ? text.size() : close;
        break;
      }
      case 'K':
      case 'k':  // &Krrggbb colour
        i = std::min(text.size() - 1, i + 6);
        break;
      default:
        if (code >= '0' && code <= '9') {  // &nn font size
          while (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
            ++i;
        }
        // Other letters are formatting codes and print nothing.
        break;
    }
  }
  flush();
  return pieces;
}

// Writes one section (left, center, right) of a header or footer of a page style: the
// content object is a copy, so it is set back after the change.
void WriteHeaderSection(const Reference<css::lang::XComponent>& doc,
                        const Reference<css::beans::XPropertySet>& style, bool footer, int section,
                        const std::string& text) {
  const rtl::OUString part = footer ? rtl::OUString("Footer") : rtl::OUString("Header");
  style->setPropertyValue(part + "IsOn", Any(true));
  Reference<css::lang::XMultiServiceFactory> factory(doc, UNO_QUERY_THROW);
  const auto pieces = ParseHeaderCodes(text);
  Reference<css::beans::XPropertySetInfo> info = style->getPropertySetInfo();
  for (const char* page : {"RightPage", "LeftPage", "FirstPage"}) {
    const rtl::OUString property = rtl::OUString::createFromAscii(page) + part + "Content";
    if (!info->hasPropertyByName(property)) continue;
    Reference<css::sheet::XHeaderFooterContent> content(style->getPropertyValue(property),
                                                        UNO_QUERY);
    if (!content.is()) continue;
    Reference<css::text::XText> target = section == 0   ? content->getLeftText()
                                         : section == 1 ? content->getCenterText()
                                                        : content->getRightText();
    target->setString("");
    Reference<css::text::XTextCursor> cursor = target->createTextCursor();
    cursor->gotoEnd(false);
    Reference<css::text::XTextRange> at(cursor, UNO_QUERY_THROW);
    for (const HeaderPiece& piece : pieces) {
      if (!piece.field) {
        target->insertString(at, FromUtf8(piece.text), false);
        continue;
      }
      Reference<css::text::XTextContent> field(
          factory->createInstance("com.sun.star.text.TextField." + FromUtf8(piece.text)),
          UNO_QUERY_THROW);
      target->insertTextContent(at, field, false);
    }
    style->setPropertyValue(property, Any(content));
  }
}

// The bytes of one part of a zipped document, read through the office's zip service.
std::string ZipPart(const Reference<css::container::XNameAccess>& zip, const char* name) {
  Reference<css::io::XInputStream> in;
  zip->getByName(rtl::OUString::createFromAscii(name)) >>= in;
  std::string bytes;
  css::uno::Sequence<sal_Int8> chunk;
  while (in.is() && in->readBytes(chunk, 65536) > 0)
    bytes.append(reinterpret_cast<const char*>(chunk.getConstArray()),
                 static_cast<size_t>(chunk.getLength()));
  return bytes;
}

// An attribute of an element's text ("<sheet name=\"A\" r:id=\"rId1\"/>"), XML escapes undone.
std::optional<std::string> Attribute(const std::string& element, const std::string& name) {
  const std::regex pattern("\\s" + name + "=\"([^\"]*)\"");
  std::smatch m;
  if (!std::regex_search(element, m, pattern)) return std::nullopt;
  std::string value = m[1].str();
  for (const auto& [escaped, plain] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}})
    for (size_t at = value.find(escaped); at != std::string::npos; at = value.find(escaped, at + 1))
      value.replace(at, std::strlen(escaped), plain);
  return value;
}

// The header and footer margins in points that an Office Open XML workbook gives a sheet
// (its pageMargins), for a sheet whose header or footer is off: the office keeps them only
// for a header or footer that is on. Nothing for another kind of file, or none given.
std::optional<std::array<double, 2>> StoredBandMargins(Lease& office, const rtl::OUString& url,
                                                       const std::string& sheet) {
  std::optional<std::array<double, 2>> found;
  try {
    const auto context = office.Context();
    const Any address(url);
    Reference<css::container::XNameAccess> zip(
        context->getServiceManager()->createInstanceWithArgumentsAndContext(
            "com.sun.star.packages.zip.ZipFileAccess", css::uno::Sequence<Any>(&address, 1),
            context),
        UNO_QUERY);
    if (!zip.is() || !zip->hasByName("xl/workbook.xml")) return found;
    const std::string book = ZipPart(zip, "xl/workbook.xml");
    const std::string rels = ZipPart(zip, "xl/_rels/workbook.xml.rels");
    std::string id, target;
    const std::regex element("<(?:\\w+:)?(?:sheet|Relationship)\\s[^>]*>");
    for (auto it = std::sregex_iterator(book.begin(), book.end(), element);
         it != std::sregex_iterator() && id.empty(); ++it)
      if (Attribute(it->str(), "name") == sheet) id = Attribute(it->str(), "r:id").value_or("");
    for (auto it = std::sregex_iterator(rels.begin(), rels.end(), element);
         it != std::sregex_iterator() && !id.empty() && target.empty(); ++it)
      if (Attribute(it->str(), "Id") == id) target = Attribute(it->str(), "Target").value_or("");
    if (target.empty()) return found;
    const std::string part = target.starts_with("/") ? target.substr(1) : "xl/" + target;
    if (!zip->hasByName(FromUtf8(part))) return found;
    const std::string xml = ZipPart(zip, part.c_str());
    std::smatch m;
    if (!std::regex_search(xml, m, std::regex("<(?:\\w+:)?pageMargins\\s[^>]*>"))) return found;
    const auto header = Attribute(m.str(), "header"), footer = Attribute(m.str(), "footer");
    if (header && footer) found = std::array{Val(*header) * 72.0, Val(*footer) * 72.0};
  } catch (const css::uno::Exception&) {
  }
  return found;
}

// The sheet a worksheet object stands for, by name. The lookups run inside a call to the
// office (`Lease::Run`).
struct SheetRef {
  std::shared_ptr<AppState> app;
  std::shared_ptr<BookState> book;
  std::string name;

  // Where the interface wanted is one the office's answer already derives from, it is
  // taken as it is, without a further query to the office.
  SheetEntry& Entry() const {
    SheetEntry& entry = book->sheets[name];
    if (entry.sheet.is()) return entry;
    if (!book->sheetsByName.is()) {
      Reference<css::sheet::XSpreadsheetDocument> spreadsheet(book->Component(), UNO_QUERY_THROW);
      book->sheetsByName.set(spreadsheet->getSheets().get());
    }
    try {
      book->sheetsByName->getByName(FromUtf8(name)) >>= entry.sheet;
    } catch (const css::container::NoSuchElementException&) {
    }
    if (!entry.sheet.is()) Fail(kErrSubscript, "Subscript out of range");
    entry.cells.set(entry.sheet.get());
    return entry;
  }
  // The entry with the sheet's page style.
  SheetEntry& Styled() const {
    SheetEntry& entry = Entry();
    if (entry.style.is()) return entry;
    Reference<css::beans::XPropertySet>(entry.sheet, UNO_QUERY_THROW)
        ->getPropertyValue("PageStyle") >>= entry.styleName;
    if (!book->pageStyles.is()) {
      Reference<css::style::XStyleFamiliesSupplier> families(book->Component(), UNO_QUERY_THROW);
      book->pageStyles.set(families->getStyleFamilies()->getByName("PageStyles"), UNO_QUERY_THROW);
    }
    entry.style.set(book->pageStyles->getByName(entry.styleName), UNO_QUERY_THROW);
    return entry;
  }
  Lease& Office() const { return app->Office(); }
};

// --- automation objects ---

class PageSetupObject : public Declared<PageSetupObject, Counted> {
 public:
  explicit PageSetupObject(SheetRef sheet) : sheet_(std::move(sheet)) {}
  std::string ClassName() const override { return "PageSetup"; }

  static void Declare(MemberTable& t) {
    int32_t id = 1;
    t.PropGet<PageSetupObject>("PrintGridlines", id, ParamType::Boolean,
                               [](PageSetupObject& o, Bound&) {
                                 bool grid = false;
                                 o.WithStyle("reading the grid setting", [&](SheetEntry& e) {
                                   e.StyleProperties()->getPropertyValue("PrintGrid") >>= grid;
                                 });
                                 return Variant(grid);
                               });
    t.PropPut<PageSetupObject>("PrintGridlines", id++, {P("value", ParamType::Boolean)},
                               [](PageSetupObject& o, Bound& a) {
                                 const bool grid = a.Bool(0);
                                 o.WithStyle("setting the grid", [&](SheetEntry& e) {
                                   if (o.Known(e).grid == grid) return;
                                   o.Forget(e);
                                   e.SetStyle({"PrintGrid"}, {Any(grid)});
                                 });
                                 return Variant();
                               });
    t.PropGet<PageSetupObject>("Orientation", id, ParamType::Long, [](PageSetupObject& o, Bound&) {
      bool landscape = false;
      o.WithStyle("reading the orientation", [&](SheetEntry& e) {
        e.StyleProperties()->getPropertyValue("IsLandscape") >>= landscape;
      });
      return Variant(int32_t(landscape ? kLandscape : kPortrait));
    });
    t.PropPut<PageSetupObject>(
        "Orientation", id++, {P("value", ParamType::Long)}, [](PageSetupObject& o, Bound& a) {
          const int32_t value = a.Lng(0);
          if (value != kPortrait && value != kLandscape)
            Fail(kErrFailed, "Unable to set the Orientation property of the PageSetup class");
          o.WithStyle("setting the orientation", [&](SheetEntry& e) {
            const bool landscape = value == kLandscape;
            const StyleValues& known = o.Known(e);
            css::awt::Size size = known.size;
            if ((size.Width > size.Height) != landscape) std::swap(size.Width, size.Height);
            if (known.landscape == landscape && size == known.size) return;
            o.Forget(e);
            e.SetStyle({"IsLandscape", "Size"}, {Any(landscape), Any(size)});
          });
          return Variant();
        });
    const char* sections[] = {"LeftHeader", "CenterHeader", "RightHeader",
                              "LeftFooter", "CenterFooter", "RightFooter"};
    for (int i = 0; i < 6; ++i) {
      const std::string name = sections[i];
      t.PropGet<PageSetupObject>(name, id, ParamType::String, [name](PageSetupObject& o, Bound&) {
        auto& texts = o.sheet_.book->sections;
        auto found = texts.find(o.sheet_.name + "/" + name);
        return Variant(found == texts.end() ? "" : found->second);
      });
      t.PropPut<PageSetupObject>(
          name, id++, {P("value", ParamType::String)}, [name, i](PageSetupObject& o, Bound& a) {
            const std::string text = a.Str(0);
            auto doc = o.sheet_.book->Component();
            // The margins stay as they were: the header (footer) at its margin, the cells at
            // the top (bottom) margin, also when the header is switched on here.
            o.WithStyle("setting the " + name, [&](SheetEntry& e) {
              const bool footer = i >= 3;
              const MarginValues before = ReadMargins(e);
              std::array<double, 6> m = Margins(before);
              if (!(footer ? before.footer : before.header).on)
                m[footer ? 5 : 4] = o.BandMargin(doc, footer, m[footer ? 3 : 0]);
              WriteHeaderSection(doc, e.StyleProperties(), footer, i % 3, text);
              o.sheet_.book->sections[o.sheet_.name + "/" + name] = text;
              o.SetMargins(e, ReadMargins(e), m);
            });
            return Variant();
          });
    }
    // Margins in points. The header sits at HeaderMargin from the top edge and the body
    // begins at TopMargin, as in the spreadsheet's page setup; Calc measures from the
    // edge to the header, so the header's block gets the height between the two.
    const char* margins[] = {"TopMargin",    "LeftMargin",   "RightMargin",
                             "BottomMargin", "HeaderMargin", "FooterMargin"};
    for (int i = 0; i < 6; ++i) {
      const std::string name = margins[i];
      t.PropGet<PageSetupObject>(name, id, ParamType::Double, [i](PageSetupObject& o, Bound&) {
        double points = 0;
        o.WithStyle("reading a margin",
                    [&](SheetEntry& e) { points = Margins(ReadMargins(e))[i]; });
        return Variant(points);
      });
      t.PropPut<PageSetupObject>(
          name, id++, {P("value", ParamType::Double)}, [i, name](PageSetupObject& o, Bound& a) {
            const double points = a.Dbl(0);
            if (!(points >= 0) || points > 1584)  // 22 inches
              Fail(kErrFailed, "Unable to set the " + name + " property of the PageSetup class");
            o.WithStyle("setting a margin", [&](SheetEntry& e) {
              const MarginValues now = ReadMargins(e);
              auto m = Margins(now);
              m[i] = points;
              RequirePrintableArea(o.Known(e).size, m, name);
              o.SetMargins(e, now, m);
            });
            return Variant();
          });
    }
    t.PropGet<PageSetupObject>(
        "FirstPageNumber", id, ParamType::Long, [](PageSetupObject& o, Bound&) {
          sal_Int16 first = 0;
          o.WithStyle("reading the first page number", [&](SheetEntry& e) {
            e.StyleProperties()->getPropertyValue("FirstPageNumber") >>= first;
          });
          return Variant(int32_t(first == 0 ? kAutomatic : first));
        });
    t.PropPut<PageSetupObject>(
        "FirstPageNumber", id++, {P("value", ParamType::Long)}, [](PageSetupObject& o, Bound& a) {
          const int32_t value = a.Lng(0);
          // Calc numbers pages from 1 to 32767; xlAutomatic continues the numbering.
          if (value != kAutomatic && (value < 1 || value > 32767))
            Fail(kErrFailed, "Unable to set the FirstPageNumber property of the PageSetup class: " +
                                 std::to_string(value) + " is not a page number from 1 to 32767.");
          const sal_Int16 first = static_cast<sal_Int16>(value == kAutomatic ? 0 : value);
          o.WithStyle("setting the first page number", [&](SheetEntry& e) {
            if (o.Known(e).firstPage == first) return;
            o.Forget(e);
            e.SetStyle({"FirstPageNumber"}, {Any(first)});
          });
          return Variant();
        });
  }

 private:
  // Work on the sheet's page style, in one call to the office.
  void WithStyle(const std::string& what, const std::function<void(SheetEntry&)>& work) {
    sheet_.book->Component();
    sheet_.Office().Run(what, [&] {
      const OfficeCallTimer timer;
      work(sheet_.Styled());
    });
  }

  // The style's values as last read (in one call when they are not known).
  const StyleValues& Known(const SheetEntry& e) {
    auto& known = sheet_.book->styleValues;
    auto found = known.find(e.styleName);
    if (found != known.end()) return found->second;
    const css::uno::Sequence<Any> read =
        e.style->getPropertyValues(Names({"FirstPageNumber", "IsLandscape", "PrintGrid", "Size"}));
    StyleValues values;
    read[0] >>= values.firstPage;
    read[1] >>= values.landscape;
    read[2] >>= values.grid;
    read[3] >>= values.size;
    return known.emplace(e.styleName, values).first->second;
  }
  // Before a change (which may also fail halfway): the values are read again at the next use.
  void Forget(const SheetEntry& e) { sheet_.book->styleValues.erase(e.styleName); }

  // The margin in points of a header (footer) that is off, for a top (bottom) margin of
  // `body` points: what the file gives the sheet, else the spreadsheet's default of half an
  // inch; never beyond the cells' margin.
  double BandMargin(const Reference<css::lang::XComponent>& doc, bool footer, double body) {
    auto& stored = sheet_.book->storedBands;
    if (!stored.contains(sheet_.name))
      stored[sheet_.name] = StoredBandMargins(
          sheet_.Office(), Reference<css::frame::XModel>(doc, UNO_QUERY_THROW)->getURL(),
          sheet_.name);
    const auto& bands = stored[sheet_.name];
    return std::min(body, bands ? (*bands)[footer ? 1 : 0] : 36.0);
  }

  static double Points(sal_Int32 hundredthMm) { return hundredthMm * 72.0 / 2540.0; }
  // One line of the header's text in Calc's default header font (10 points), in hundredths
  // of a millimetre; the header codes that would change the size print nothing here.
  static constexpr sal_Int32 kHeaderLine = 400;
  // The lines of the sheet's header (or footer) sections as set: the most of the three.
  int Lines(bool footer) const {
    int most = 1;
    for (const char* section : {"Left", "Center", "Right"}) {
      const auto found =
          sheet_.book->sections.find(sheet_.name + "/" + section + (footer ? "Footer" : "Header"));
      if (found == sheet_.book->sections.end()) continue;
      most = std::max(
          most, 1 + static_cast<int>(std::count(found->second.begin(), found->second.end(), '\n')));
    }
    return most;
  }
  static sal_Int32 Hundredths(double points) {
    return static_cast<sal_Int32>(std::lround(points * 2540.0 / 72.0));
  }

  // What the margins are made of, in hundredths of a millimetre, read in one call.
  struct MarginValues {
    sal_Int32 top = 0, bottom = 0, left = 0, right = 0;
    struct Band {
      bool on = false, dynamic = false;
      sal_Int32 height = 0, distance = 0;
    } header, footer;
  };
  static MarginValues ReadMargins(const SheetEntry& e) {
    const css::uno::Sequence<Any> read = e.style->getPropertyValues(
        Names({"BottomMargin", "FooterBodyDistance", "FooterHeight", "FooterIsDynamicHeight",
               "FooterIsOn", "HeaderBodyDistance", "HeaderHeight", "HeaderIsDynamicHeight",
               "HeaderIsOn", "LeftMargin", "RightMargin", "TopMargin"}));
    MarginValues v;
    read[0] >>= v.bottom;
    read[1] >>= v.footer.distance;
    read[2] >>= v.footer.height;
    read[3] >>= v.footer.dynamic;
    read[4] >>= v.footer.on;
    read[5] >>= v.header.distance;
    read[6] >>= v.header.height;
    read[7] >>= v.header.dynamic;
    read[8] >>= v.header.on;
    read[9] >>= v.left;
    read[10] >>= v.right;
    read[11] >>= v.top;
    return v;
  }

  // Margins that leave no room for the cells on the paper (or put the header or footer off
  // it) are refused before anything is changed, naming the values.
  static void RequirePrintableArea(const css::awt::Size& paper, const std::array<double, 6>& m,
                                   const std::string& name) {
    const double width = Points(paper.Width), height = Points(paper.Height);
    auto number = [](double v) {
      char text[32];
      std::snprintf(text, sizeof text, "%g", std::round(v * 100) / 100);
      return std::string(text);
    };
    std::string why;
    if (m[1] + m[2] >= width)
      why = "the left and right margins (" + number(m[1]) + " and " + number(m[2]) +
            " points) leave no room on a page " + number(width) + " points wide";
    else if (m[0] + m[3] >= height)
      why = "the top and bottom margins (" + number(m[0]) + " and " + number(m[3]) +
            " points) leave no room on a page " + number(height) + " points high";
    else if (m[4] >= height || m[5] >= height)
      why = "a header or footer margin of " + number(std::max(m[4], m[5])) +
            " points is off a page " + number(height) + " points high";
    if (!why.empty())
      Fail(kErrFailed,
           "Unable to set the " + name + " property of the PageSetup class: " + why + ".");
  }

  // top, left, right, bottom, header, footer in points.
  static std::array<double, 6> Margins(const MarginValues& v) {
    const sal_Int32 header = v.header.on ? v.header.height : 0;
    const sal_Int32 footer = v.footer.on ? v.footer.height : 0;
    return {Points(v.top + header),    Points(v.left), Points(v.right),
            Points(v.bottom + footer), Points(v.top),  Points(v.bottom)};
  }
  // Sets what differs from `now`, in one call.
  void SetMargins(const SheetEntry& e, const MarginValues& now,
                  const std::array<double, 6>& m) const {
    std::vector<rtl::OUString> names;
    std::vector<Any> values;
    auto set = [&](const char* name, auto value, auto was) {
      if (value == was) return;
      names.push_back(rtl::OUString::createFromAscii(name));
      values.push_back(Any(value));
    };
    set("LeftMargin", Hundredths(m[1]), now.left);
    set("RightMargin", Hundredths(m[2]), now.right);
    // The header's block (with its distance to the body) fills the room between the
    // header margin and the top margin; a header margin beyond the top margin puts the
    // body right under the header. Calc centres the header's text in the block less the
    // distance, so the distance takes all but the text's lines: the text's top edge is then
    // at the header margin (and the footer's bottom edge at the footer margin).
    auto edge = [&](double body, double band, const char* margin, sal_Int32 marginWas,
                    const MarginValues::Band& was, const char* height, const char* dynamic,
                    const char* distance, int lines) {
      if (!was.on || band >= body) {
        set(margin, Hundredths(was.on ? band : body), marginWas);
        return;
      }
      set(margin, Hundredths(band), marginWas);
      set(dynamic, false, was.dynamic);
      const sal_Int32 room = Hundredths(body - band);
      set(distance, std::max<sal_Int32>(0, room - lines * kHeaderLine), was.distance);
      set(height, room, was.height);
    };
    edge(m[0], m[4], "TopMargin", now.top, now.header, "HeaderHeight", "HeaderIsDynamicHeight",
         "HeaderBodyDistance", Lines(false));
    edge(m[3], m[5], "BottomMargin", now.bottom, now.footer, "FooterHeight",
         "FooterIsDynamicHeight", "FooterBodyDistance", Lines(true));
    if (names.empty()) return;
    e.style->setPropertyValues(
        css::uno::Sequence<rtl::OUString>(names.data(), static_cast<sal_Int32>(names.size())),
        css::uno::Sequence<Any>(values.data(), static_cast<sal_Int32>(values.size())));
  }

  SheetRef sheet_;
};

// The sheet a link into the workbook leads to ("#Sheet2.A1", "#'My sheet'.B3", "#Sheet2!A1",
// "#$Sheet2.$A$1", "#Sheet2"), as the workbook names it; nothing when it names no sheet of
// the workbook (a named range, say).
std::optional<std::string> LinkedSheet(const std::string& target,
                                       const std::vector<std::string>& names) {
  if (target.size() < 2 || target[0] != '#') return std::nullopt;
  std::string ref = target.substr(1);
  if (ref[0] == '$') ref.erase(0, 1);
  std::string sheet;
  if (!ref.empty() && ref[0] == '\'') {
    for (size_t i = 1;
         i < ref.size() && !(ref[i] == '\'' && (i + 1 >= ref.size() || ref[i + 1] != '\'')); ++i) {
      sheet += ref[i];
      if (ref[i] == '\'') ++i;  // a quote written twice
    }
  } else {
    const size_t cut = ref.find_last_of(".!");
    sheet = cut == std::string::npos ? ref : ref.substr(0, cut);
  }
  for (const std::string& name : names)
    if (EqualsNoCase(name, sheet)) return name;
  return std::nullopt;
}

class RangeObject : public Declared<RangeObject, Counted> {
 public:
  RangeObject(SheetRef sheet, Reference<css::table::XCellRange> cells)
      : sheet_(std::move(sheet)), cells_(std::move(cells)) {}
  std::string ClassName() const override { return "Range"; }

  static void Declare(MemberTable& t) {
    t.PropGet<RangeObject>("Address", 1, ParamType::String,
                           [](RangeObject& o, Bound&) { return Variant(o.Address()); });
    t.Method<RangeObject>(
        "PrintOut", 2,
        {P("From", ParamType::Variant).Opt(), P("To", ParamType::Variant).Opt(),
         P("Copies", ParamType::Variant).Opt(), P("Preview", ParamType::Variant).Opt(),
         P("ActivePrinter", ParamType::Variant).Opt(), P("PrintToFile", ParamType::Variant).Opt(),
         P("Collate", ParamType::Variant).Opt(), P("PrToFileName", ParamType::Variant).Opt(),
         P("IgnorePrintAreas", ParamType::Variant).Opt()},
        std::nullopt, [](RangeObject& o, Bound& a) {
          o.PrintOut(a);
          return Variant();
        });
  }

 private:
  // "$A$1:$D$40" as the spreadsheet writes it.
  std::string Address() {
    sheet_.book->Component();
    css::table::CellRangeAddress address;
    sheet_.Office().Run("reading the range's address", [&] {
      const OfficeCallTimer timer;
      address =
          Reference<css::sheet::XCellRangeAddressable>(cells_, UNO_QUERY_THROW)->getRangeAddress();
    });
    auto column = [](sal_Int32 c) {
      std::string s;
      for (++c; c > 0; c = (c - 1) / 26)
        s.insert(s.begin(), char('A' + (c - 1) % 26));
      return s;
    };
    auto cell = [&](sal_Int32 c, sal_Int32 r) {
      return "$" + column(c) + "$" + std::to_string(r + 1);
    };
    std::string out = cell(address.StartColumn, address.StartRow);
    if (address.EndColumn != address.StartColumn || address.EndRow != address.StartRow)
      out += ":" + cell(address.EndColumn, address.EndRow);
    return out;
  }

  void PrintOut(Bound& a) {
    auto doc = sheet_.book->Component();
    std::map<std::string, Any> filter;
    const bool hasFrom = !a.Omitted(0) && !a[0].IsEmpty();
    const bool hasTo = !a.Omitted(1) && !a[1].IsEmpty();
    if (hasFrom || hasTo) {
      const int32_t from = hasFrom ? a[0].ToLong() : 1;
      const int32_t to = hasTo ? a[1].ToLong() : 32767;
      if (from < 1 || to < from) Fail(kErrFailed, "PrintOut method of Range class failed");
      filter["PageRange"] = Any(FromUtf8(std::to_string(from) + "-" + std::to_string(to)));
    }
    if (!a.Omitted(4) && !a[4].IsEmpty())
      sheet_.app->activePrinter = sheet_.app->PrinterNamed(
          a[4].ToString(), kErrFailed,
          "PrintOut method of Range class failed: there is no printer named");
    const bool toFile = !a.Omitted(5) && a[5].ToBool();
    const std::string file = a.Omitted(7) ? "" : a[7].ToString();
    if (toFile && Trim(file).empty())
      Fail(kErrFailed, "PrintOut method of Range class failed: no file");
    sheet_.app->Print(toFile ? file : "", sheet_.app->activePrinter, sheet_.book->name,
                      [&](const std::string& hostPs) { Print(doc, filter, hostPs, !toFile); },
                      {kErrFailed, "PrintOut method of Range class failed: ",
                       "There is no printer to print to."});
  }

  // Prints the range alone: the export's selection is the range, so no other cell and no
  // other sheet is printed, with the page style of the range's sheet. A range without
  // content is one blank page on the sheet's paper (the export would fall back to another
  // paper, and print what is not in the range), with the sheet's bookmark. A link into
  // another sheet comes out of the export as a link to the workbook's file (the office
  // cannot place it): it becomes a link to the first page where that sheet is printed by a
  // print of the same job (the sheets of the list form), and is left out when none prints it.
  // A print to the printer is distilled alone: its links to other sheets lead to those
  // sheets' named destinations, which the merge of the list form's parts joins (a sheet that
  // no part prints leaves such a link leading nowhere).
  //
  // The sheet is laid out whole before the range is: that is where the office gives formula
  // results the type their formula makes of them (a logical value prints as TRUE or FALSE,
  // not 1 or 0), as in its own print of the workbook; a print of a range alone would leave
  // the values as the file stored them.
  void Print(const Reference<css::lang::XComponent>& doc, const std::map<std::string, Any>& filter,
             const std::string& hostPs, bool toPrinter) {
    Lease& office = sheet_.Office();
    bool empty = false;
    css::awt::Size paper;
    office.Run("looking for the range's content", [&] {
      const OfficeCallTimer timer;
      Reference<css::sheet::XCellRangesQuery> query(cells_, UNO_QUERY_THROW);
      const auto found =
          query->queryContentCells(css::sheet::CellFlags::VALUE | css::sheet::CellFlags::DATETIME |
                                   css::sheet::CellFlags::STRING | css::sheet::CellFlags::FORMULA);
      empty = !found.is() || !found->getRangeAddresses().hasElements();
      if (empty) sheet_.Styled().StyleProperties()->getPropertyValue("Size") >>= paper;
    });
    std::string url;
    office.Run("reading the workbook's address", [&] {
      url = ToUtf8(Reference<css::frame::XModel>(doc, UNO_QUERY_THROW)->getURL());
    });
    PlaceLinks places;
    places.here = url + "\n" + sheet_.name;
    places.ownJob = toPrinter;  // each print to the printer is a file of its own
    if (empty) {
      PrintBlankPage(office, paper.Width * 72.0 / 2540.0, paper.Height * 72.0 / 2540.0, hostPs,
                     sheet_.name, &places);
      return;
    }
    int pages = 0;
    office.Run("laying out the sheet", [&] {
      const OfficeCallTimer timer;
      Reference<css::view::XRenderable> layout(doc, UNO_QUERY_THROW);
      layout->getRendererCount(Any(sheet_.Entry().sheet), {});
      pages = layout->getRendererCount(Any(cells_), {});
    });
    std::map<std::string, Any> settings = filter;
    settings["Selection"] = Any(cells_);
    const std::vector<std::string> names =
        sheet_.book->sheetNames ? *sheet_.book->sheetNames : std::vector<std::string>();
    std::optional<std::multimap<std::string, std::string>> links;  // read at the first need
    places.placeOf = [&](const std::string& uri,
                         const std::string& text) -> std::optional<std::string> {
      if (url.empty() || (uri != url && !uri.starts_with(url + "#"))) return std::nullopt;
      // A link the workbook stores as an address of its own ("#Sheet2!A1" as a link's target,
      // which the office reads as the workbook's file and that place) says its place itself.
      if (uri != url) {
        const auto sheet =
            LinkedSheet(ToUtf8(rtl::Uri::decode(FromUtf8(uri.substr(url.size())),
                                                rtl_UriDecodeWithCharset, RTL_TEXTENCODING_UTF8)),
                        names);
        return sheet ? url + "\n" + *sheet : std::string();
      }
      if (!links) links = InternalLinks();
      // The link is known by its text; one that leads to two sheets cannot be told apart.
      std::set<std::string> sheets;
      const auto [from, to] = links->equal_range(text);
      for (auto it = from; it != to; ++it)
        sheets.insert(LinkedSheet(it->second, names).value_or(""));
      if (sheets.size() != 1 || sheets.begin()->empty()) return std::string();
      return url + "\n" + *sheets.begin();
    };
    PrintToPostScript(office, doc, "calc_pdf_Export", hostPs, settings, &places, pages);
  }

  // The range's links into the workbook (targets beginning with "#"), by the text they show.
  std::multimap<std::string, std::string> InternalLinks() {
    std::multimap<std::string, std::string> links;
    sheet_.Office().Run("reading the range's links", [&] {
      const OfficeCallTimer timer;
      Reference<css::sheet::XCellRangesQuery> query(cells_, UNO_QUERY_THROW);
      Reference<css::container::XEnumeration> cells =
          query->queryContentCells(css::sheet::CellFlags::STRING)->getCells()->createEnumeration();
      while (cells->hasMoreElements()) {
        Reference<css::text::XTextFieldsSupplier> cell(cells->nextElement(), UNO_QUERY);
        if (!cell.is()) continue;
        Reference<css::container::XEnumeration> fields = cell->getTextFields()->createEnumeration();
        while (fields->hasMoreElements()) {
          Reference<css::beans::XPropertySet> field(fields->nextElement(), UNO_QUERY);
          if (!field.is() || !field->getPropertySetInfo()->hasPropertyByName("URL")) continue;
          rtl::OUString target, text;
          field->getPropertyValue("URL") >>= target;
          field->getPropertyValue("Representation") >>= text;
          if (target.startsWith("#")) links.emplace(ToUtf8(text), ToUtf8(target));
        }
      }
    });
    return links;
  }

  SheetRef sheet_;
  Reference<css::table::XCellRange> cells_;  // the range as found, printed as the selection
};

class WorksheetObject : public Declared<WorksheetObject, Counted> {
 public:
  explicit WorksheetObject(SheetRef sheet) : sheet_(std::move(sheet)) {}
  std::string ClassName() const override { return "Worksheet"; }

  static void Declare(MemberTable& t) {
    t.PropGet<WorksheetObject>("Name", 1, ParamType::String,
                               [](WorksheetObject& o, Bound&) { return Variant(o.sheet_.name); });
    t.PropGet<WorksheetObject>("PageSetup", 2, ParamType::Object, [](WorksheetObject& o, Bound&) {
      o.sheet_.book->Component();
      return Variant(ObjectRef(std::make_shared<PageSetupObject>(o.sheet_)));
    });
    t.PropGet<WorksheetObject>(
        "Range", 3, ParamType::Object, [](WorksheetObject& o, Bound& a) { return o.Range(a); },
        {P("Cell1", ParamType::Variant), P("Cell2", ParamType::Variant).Opt()});
  }

 private:
  Variant Range(Bound& a) {
    std::string text = a[0].ToString();
    if (!a.Omitted(1) && !a[1].IsEmpty()) text += ":" + a[1].ToString();
    Reference<css::table::XCellRange> range;
    sheet_.Office().Run("finding the range " + text, [&] {
      const OfficeCallTimer timer;
      const SheetEntry& entry = sheet_.Entry();
      try {
        range = entry.cells->getCellRangeByName(FromUtf8(Trim(text)));
      } catch (const css::uno::RuntimeException&) {
      }
    });
    if (!range.is() || Trim(text).empty())
      Fail(kErrFailed, "Method 'Range' of object '_Worksheet' failed: \"" + text +
                           "\" is not a range of the worksheet.");
    return Variant(ObjectRef(std::make_shared<RangeObject>(sheet_, range)));
  }

  SheetRef sheet_;
};

class WorkbookObject : public Declared<WorkbookObject, DocumentPart<AppState, BookState>> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Workbook"; }

  static void Declare(MemberTable& t) {
    AddName<WorkbookObject>(t, 1);
    t.PropGet<WorkbookObject>("Worksheets", 2, ParamType::Variant,
                              [](WorkbookObject& o, Bound& a) { return o.Worksheets(a); },
                              {P("Index", ParamType::Variant).Opt()});
    AddClose<WorkbookObject>(
        t, 3,
        {P("SaveChanges", ParamType::Variant).Opt(), P("Filename", ParamType::Variant).Opt(),
         P("RouteWorkbook", ParamType::Variant).Opt()});
  }

 private:
  // Worksheets(n) by position from 1, Worksheets("name") by name (without regard to case);
  // without an index the number of sheets is the only thing asked of it here.
  Variant Worksheets(Bound& a) {
    auto doc = doc_->Component();
    if (!doc_->sheetNames) {
      // The names in sheet order, in one call to the office.
      std::vector<std::string> read;
      app_->Office().Run("reading the sheets", [&] {
        const OfficeCallTimer timer;
        Reference<css::sheet::XSpreadsheetDocument> book(doc, UNO_QUERY_THROW);
        for (const rtl::OUString& name : book->getSheets()->getElementNames())
          read.push_back(ToUtf8(name));
      });
      doc_->sheetNames = std::move(read);
    }
    const std::vector<std::string>& names = *doc_->sheetNames;
    if (a.Omitted(0)) return Variant(int32_t(names.size()));
    const Variant& index = a[0];
    std::string name;
    if (index.Type() == VarType::String) {
      for (const std::string& n : names)
        if (SameName(n, index.ToString())) name = n;
    } else {
      const int32_t n = index.ToLong();
      if (n >= 1 && n <= static_cast<int32_t>(names.size())) name = names[n - 1];
    }
    if (name.empty()) Fail(kErrSubscript, "Subscript out of range");
    return Variant(ObjectRef(std::make_shared<WorksheetObject>(SheetRef{app_, doc_, name})));
  }
};

class WorkbooksObject : public Declared<WorkbooksObject, AppPart<AppState>> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Workbooks"; }

  static void Declare(MemberTable& t) {
    AddCount<WorkbooksObject>(t, 1);
    t.Method<WorkbooksObject>(
        "Open", 2,
        {P("Filename", ParamType::Variant), P("UpdateLinks", ParamType::Variant).Opt(),
         P("ReadOnly", ParamType::Variant).Opt(), P("Format", ParamType::Variant).Opt(),
         P("Password", ParamType::Variant).Opt(), P("WriteResPassword", ParamType::Variant).Opt(),
         P("IgnoreReadOnlyRecommended", ParamType::Variant).Opt(),
         P("Origin", ParamType::Variant).Opt(), P("Delimiter", ParamType::Variant).Opt(),
         P("Editable", ParamType::Variant).Opt(), P("Notify", ParamType::Variant).Opt(),
         P("Converter", ParamType::Variant).Opt(), P("AddToMru", ParamType::Variant).Opt()},
        ParamType::Object, [](WorkbooksObject& o, Bound& a) { return o.Open(a); });
  }

 private:
  Variant Open(Bound& a) {
    const std::string path = a[0].ToString();
    LoadOptions options;
    // Opened writable whatever is asked: Calc ignores page setup in a read-only document,
    // and the stand-in never saves.
    if (!a.Omitted(4)) options.password = a[4].ToString();
    if (!a.Omitted(5)) options.writePassword = a[5].ToString();
    auto book =
        app_->Open<BookState>(path, options, "com.sun.star.sheet.SpreadsheetDocument", kOpenErrors);
    return Variant(ObjectRef(std::make_shared<WorkbookObject>(app_, book)));
  }
};

class ExcelApplication : public Declared<ExcelApplication, AppPart<AppState>> {
 public:
  std::string ClassName() const override { return "Application"; }

  static void Declare(MemberTable& t) {
    AddCollection<ExcelApplication, WorkbooksObject>(t, "Workbooks", 1);
    AddDisplayAlerts<ExcelApplication>(t, 2, ParamType::Boolean);
    AddActivePrinter<ExcelApplication>(
        t, 3, kErrFailed,
        "Unable to set the ActivePrinter property of the Application class: there is no "
        "printer named");
    t.Method<ExcelApplication>(
        "InchesToPoints", 4, {P("Inches", ParamType::Double)}, ParamType::Double,
        [](ExcelApplication&, Bound& a) { return Variant(a.Dbl(0) * 72.0); });
    AddVisible<ExcelApplication>(t, 5, ParamType::Boolean);
    AddQuit<ExcelApplication>(t, 6);
  }
};

}  // namespace

ObjectRef NewExcelApplication() {
  return std::make_shared<ExcelApplication>();
}

}  // namespace plat::office
