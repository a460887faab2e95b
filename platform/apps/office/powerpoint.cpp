// "PowerPoint.Application" on LibreOffice Impress: the object model the converters use and
// nothing more. Application (Presentations, Visible, WindowState, Quit), Presentations.Open,
// the presentation's PageSetup.SlideOrientation, PrintOptions.ActivePrinter, PrintOut with a
// slide range (to a file or to the active printer), Slides.Count and Close.
#include <memory>
#include <vector>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "office/app_objects.h"
#include "office/apps.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/page_fit.h"
#include "office/postscript.h"
#include "office/printers.h"
#include "office/uno_text.h"

namespace plat::office {

namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

// The source name carried by the errors raised in this file; the session in AppState is given the
// same one.
constexpr char kSource[] = "PowerPoint";

// The application's errors are result codes: E_FAIL for a call that failed, E_INVALIDARG
// for a value out of range (and 462 once the application has quit).
constexpr int32_t kErrFailed = -2147467259;      // 0x80004005
// Both codes are the signed 32-bit reading of the hexadecimal value: 0x80070057 is 2147942487, and
// less 4294967296 that is -2147024809.
constexpr int32_t kErrOutOfRange = -2147024809;  // 0x80070057

// msoOrientationHorizontal, msoOrientationVertical; ppWindowNormal..ppWindowMaximized.
constexpr int32_t kHorizontal = 1;
// Neither orientation is 0, which ShowState::orientation relies on to mean that none was asked
// for.
constexpr int32_t kVertical = 2;

// Never returns, so a guard can call it without a return of its own; Component() depends on that
// to go on only with an open presentation.
[[noreturn]] void Fail(int32_t number, const std::string& text) {
  throw AutomationError(number, kSource, text);
}

// One open presentation and the settings its objects share. A printer put through PrintOptions or
// an orientation put through PageSetup lands here, and PresentationObject::PrintOut reads both
// when it prints, so they are requests for the next print and do not change the document.
struct ShowState : OpenDocument {
  std::string printer;  // the print options' printer; "" until set: the default printer
  // The page orientation asked for through PageSetup.SlideOrientation; 0 until set: the
  // slides' own. Slides of the other orientation are printed scaled to fit the page.
  int32_t orientation = 0;

  // The way to the document that checks for a closed presentation first. Members that only touch
  // the settings call it too and drop the result, so a closed presentation raises the same error
  // everywhere it is checked.
  Reference<css::lang::XComponent> Component() const {
    if (closed) Fail(kErrFailed, "Presentation (unknown member) : Object does not exist.");
    return component;
  }
};

// The application's open presentations and settings.
struct AppState : AppSession {
  AppState() : AppSession(kSource) {}
  // Remembered and handed back by the WindowState property, whose setter accepts 1 to 3; putting a
  // value does nothing but store it.
  int32_t windowState = 1;
};

// Why a presentation does not open, in the application's words.
const OpenErrors kOpenErrors = {
    {kErrFailed,
     "Presentations.Open : PowerPoint could not open the file {path}: it does not "
     "exist."},
    {kErrFailed, "Presentations.Open : The presentation {path} is protected by a password."},
    {kErrFailed, "Presentations.Open : The presentation {path} is protected by a password."},
    {kErrFailed, "Presentations.Open : PowerPoint could not open the file {path}{detail}."},
    {kErrFailed,
     "Presentations.Open : PowerPoint could not open the file {path}: it is not a presentation."},
};

using ShowPart = DocumentPart<AppState, ShowState>;

// Talks to the office, so its callers use it inside Office().Run. UNO_QUERY_THROW raises when the
// document has no draw pages, so the reference returned is never empty.
Reference<css::container::XIndexAccess> Slides(const Reference<css::lang::XComponent>& doc) {
  Reference<css::drawing::XDrawPagesSupplier> pages(doc, UNO_QUERY_THROW);
  return Reference<css::container::XIndexAccess>(pages->getDrawPages(), UNO_QUERY_THROW);
}

// The slide size lives on each slide; setting it on the first resizes them all.
Reference<css::beans::XPropertySet> FirstSlide(const Reference<css::lang::XComponent>& doc) {
  auto slides = Slides(doc);
  // getByIndex(0) would throw on a deck without slides; the empty reference tells the caller
  // instead, which has to test it with is().
  if (slides->getCount() == 0) return {};
  return Reference<css::beans::XPropertySet>(slides->getByIndex(0), UNO_QUERY_THROW);
}

// The orientation of the first slide (every slide has the deck's size).
int32_t SlidesOrientation(AppState& app, const Reference<css::lang::XComponent>& doc) {
  // These zeros stay when the deck has no slide, and the comparison below then answers horizontal.
  sal_Int32 width = 0, height = 0;
  app.Office().Run("reading the slide orientation", [&] {
    auto slide = FirstSlide(doc);
    if (slide.is()) {
      slide->getPropertyValue("Width") >>= width;
      slide->getPropertyValue("Height") >>= height;
    }
  });
  // Only a slide taller than it is wide is vertical: 28000 by 15750 gives horizontal, 15750 by
  // 28000 vertical, and a square slide counts as horizontal.
  return height > width ? kVertical : kHorizontal;
}

// Answers and takes the page orientation. The value put is kept in the shared ShowState and not in
// the slides, so Get returns it from then on, while until the first Put it measures the first
// slide through SlidesOrientation.
class PageSetupObject : public Declared<PageSetupObject, ShowPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "PageSetup"; }

  static void Declare(MemberTable& t) {
    t.PropGet<PageSetupObject>("SlideOrientation", 1, ParamType::Long,
                               [](PageSetupObject& o, Bound&) {
                                 // Asked for before the stored orientation is looked at, so a
                                 // closed presentation raises even when the answer is already in
                                 // memory.
                                 auto doc = o.doc_->Component();
                                 if (o.doc_->orientation != 0) return Variant(o.doc_->orientation);
                                 return Variant(SlidesOrientation(*o.app_, doc));
                               });
    // The slides keep their size and content: printing puts each on a page of the orientation
    // asked for, scaled to fit, as printing a deck on paper of that orientation does.
    t.PropPut<PageSetupObject>(
        "SlideOrientation", 1, {P("value", ParamType::Long)}, [](PageSetupObject& o, Bound& a) {
          const int32_t value = a.Lng(0);
          // Since only 1 and 2 pass, an orientation once set cannot go back to 0, the slides' own.
          // The check also comes before the one for a closed presentation, so a bad value is
          // reported first.
          if (value != kHorizontal && value != kVertical)
            Fail(kErrOutOfRange, "PageSetup.SlideOrientation : Invalid enumeration value.");
          // Called only for its check: nothing is stored for a closed presentation.
          o.doc_->Component();
          o.doc_->orientation = value;
          return Variant();
        });
  }
};

// Keeps the presentation's own choice of printer in the shared ShowState, where PrintOut finds it.
class PrintOptionsObject : public Declared<PrintOptionsObject, ShowPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "PrintOptions"; }

  static void Declare(MemberTable& t) {
    t.PropGet<PrintOptionsObject>("ActivePrinter", 1, ParamType::String,
                                  [](PrintOptionsObject& o, Bound&) {
                                    o.doc_->Component();
                                    // The default printer is looked up at each read and not
                                    // stored, so a presentation without a choice follows a change
                                    // of the default.
                                    return Variant(PrinterOrDefault(o.doc_->printer));
                                  });
    t.PropPut<PrintOptionsObject>(
        "ActivePrinter", 1, {P("value", ParamType::String)}, [](PrintOptionsObject& o, Bound& a) {
          o.doc_->Component();
          // What is stored is the name PrinterNamed returns, not the text given. If it raises, the
          // assignment does not happen and the earlier printer stays chosen.
          o.doc_->printer = o.app_->PrinterNamed(
              a.Str(0), kErrOutOfRange, "PrintOptions.ActivePrinter : There is no printer named");
          return Variant();
        });
  }
};

// The slide collection offers its size only. Count() is public because
// PresentationObject::PrintOut builds a temporary SlidesObject to get the number of slides.
class SlidesObject : public Declared<SlidesObject, ShowPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Slides"; }

  static void Declare(MemberTable& t) {
    t.PropGet<SlidesObject>("Count", 1, ParamType::Long,
                            [](SlidesObject& o, Bound&) { return Variant(o.Count()); });
  }

 public:
  int32_t Count() {
    int32_t n = 0;
    // Taken outside the office call, so a closed presentation raises before the office is asked
    // for anything.
    auto doc = doc_->Component();
    app_->Office().Run("counting the slides", [&] { n = Slides(doc)->getCount(); });
    return n;
  }
};

// The presentation as callers see it. PrintOut brings the parts together: it checks the slide
// range, then gives app_->Print a callback that turns the document into PostScript with the
// settings the other objects left in ShowState.
class PresentationObject : public Declared<PresentationObject, ShowPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Presentation"; }

  static void Declare(MemberTable& t) {
    AddName<PresentationObject>(t, 1);
    AddChild<PresentationObject, PageSetupObject>(t, "PageSetup", 2);
    AddChild<PresentationObject, PrintOptionsObject>(t, "PrintOptions", 3);
    AddChild<PresentationObject, SlidesObject>(t, "Slides", 4);
    t.Method<PresentationObject>(
        "PrintOut", 5,
        {P("From", ParamType::Long).Opt().Def(Variant(int32_t(-1))),
         P("To", ParamType::Long).Opt().Def(Variant(int32_t(-1))),
         P("PrintToFile", ParamType::String).Opt(), P("Copies", ParamType::Long).Opt(),
         P("Collate", ParamType::Variant).Opt()},
        std::nullopt, [](PresentationObject& o, Bound& a) {
          o.PrintOut(a.Lng(0), a.Lng(1), a.Str(2));
          return Variant();
        });
    AddClose<PresentationObject>(t, 6);
  }

 private:
  // From and To are slide numbers; -1 leaves either end open (the first, the last slide).
  void PrintOut(int32_t from, int32_t to, const std::string& file) {
    // Checked first so that a closed presentation is reported as such, and not as a range error.
    doc_->Component();
    const int32_t count = SlidesObject(app_, doc_).Count();
    const int32_t first = from == -1 ? 1 : from;
    const int32_t last = to == -1 ? count : to;
    // Applied after -1 was replaced: with 10 slides, From 3 and To -1 become 3 and 10, while From
    // 0 raises. A deck without slides always raises here, as first is at least 1 and count is 0.
    auto check = [&](int32_t n) {
      if (n < 1 || n > count)
        Fail(kErrOutOfRange, "Presentation.PrintOut : Integer out of range. " + std::to_string(n) +
                                 " is not in the valid range of 1 to " + std::to_string(count) +
                                 ".");
    };
    check(first);
    check(last);
    // Both ends can be valid slides and still be reversed, such as 5 to 3.
    if (first > last)
      Fail(kErrOutOfRange, "Presentation.PrintOut : The range " + std::to_string(first) + " to " +
                               std::to_string(last) + " holds no slide.");
    std::map<std::string, Any> filter;
    // The range is always written with both ends, so a single slide 4 becomes "4-4". The export
    // leaves out the other slides, and the later steps handle only the pages asked for.
    filter["PageRange"] = Any(FromUtf8(std::to_string(first) + "-" + std::to_string(last)));
    const int32_t orientation = doc_->orientation;
    // Writes the job's PostScript to the path it is given: export to PDF, fit the pages, convert.
    // It captures locals by reference, so it must not be kept or called after PrintOut returns.
    auto write = [&](const std::string& hostPs) {
      Lease& office = app_->Office();
      // Has to live to the end of the callback, because the fitting and the conversion both work
      // on the file at its path.
      const TemporaryPdf pdf(office, doc_->component, "impress_pdf_Export", filter);
      // Does nothing when no orientation was asked for, so the exported pages keep the slides'
      // size. Any standard exception from the fitting becomes an error in the application's form.
      const auto fit = [&](const std::string& hostPdf) {
        if (orientation == 0) return;
        try {
          FitPagesToOrientation(hostPdf, orientation == kVertical ? PageOrientation::kPortrait
                                                                  : PageOrientation::kLandscape);
        } catch (const std::exception&) {
          Fail(kErrFailed, "The slides could not be fitted to the page.");
        }
      };
      // The fitting changes the PDF in place and must come before the conversion, which reads the
      // same path; done later it would not show in the PostScript.
      fit(pdf.path());
      // Read inside the callback, so each print takes the time limits in force when it is written.
      const Settings settings = ReadSettings();
      PlaceLinks links;
      // Lets the conversion turn links relative to the document's folder and links into the deck
      // back into useful ones. The other fields keep their defaults, as this print names no place
      // and is not part of a larger job.
      links.document = DocumentHostPath(office, doc_->component);
      PdfToPostScript(pdf.path(), hostPs, settings.callTimeoutS, &links, settings.pageS);
    };
    // A file name of blanks only counts as none, so the job goes to the printer; any other name is
    // passed on as given, without trimming.
    app_->Print(
        Trim(file).empty() ? "" : file, doc_->printer, doc_->name, write,
        {kErrFailed, "Presentation.PrintOut : ", "Presentation.PrintOut : There is no printer."});
  }
};

class PresentationsObject : public Declared<PresentationsObject, AppPart<AppState>> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Presentations"; }

  static void Declare(MemberTable& t) {
    AddCount<PresentationsObject>(t, 1);
    t.Method<PresentationsObject>(
        "Open", 2,
        {P("FileName", ParamType::String), P("ReadOnly", ParamType::Variant).Opt(),
         P("Untitled", ParamType::Variant).Opt(), P("WithWindow", ParamType::Variant).Opt()},
        ParamType::Object, [](PresentationsObject& o, Bound& a) { return o.Open(a.Str(0)); });
  }

 private:
  // Opens through the session, with the texts of kOpenErrors for a failure, and wraps the
  // resulting state in a new PresentationObject that shares it.
  Variant Open(const std::string& path) {
    auto show = app_->Open<ShowState>(path, {}, "com.sun.star.presentation.PresentationDocument",
                                      kOpenErrors);
    return Variant(ObjectRef(std::make_shared<PresentationObject>(app_, show)));
  }
};

// The root object, from which callers reach the others. It is made without arguments, unlike the
// other classes here, which are handed the application state and, below a presentation, its
// ShowState.
class PowerPointApplication : public Declared<PowerPointApplication, AppPart<AppState>> {
 public:
  std::string ClassName() const override { return "Application"; }

  static void Declare(MemberTable& t) {
    AddCollection<PowerPointApplication, PresentationsObject>(t, "Presentations", 1);
    AddVisible<PowerPointApplication>(t, 2, ParamType::Long);
    t.PropGet<PowerPointApplication>(
        "WindowState", 3, ParamType::Long,
        [](PowerPointApplication& o, Bound&) { return Variant(o.app_->windowState); });
    t.PropPut<PowerPointApplication>(
        "WindowState", 3, {P("value", ParamType::Long)}, [](PowerPointApplication& o, Bound& a) {
          const int32_t state = a.Lng(0);
          // Refused before the assignment, so a bad value leaves the earlier state in place.
          if (state < 1 || state > 3)
            Fail(kErrOutOfRange, "Application.WindowState : Invalid enumeration value.");
          o.app_->windowState = state;
          return Variant();
        });
    AddQuit<PowerPointApplication>(t, 4);
  }
};

}  // namespace

// The maker that the class table in server.cpp lists for "PowerPoint.Application"; each call gives
// a new application object.
ObjectRef NewPowerPointApplication() {
  return std::make_shared<PowerPointApplication>();
}

}  // namespace plat::office
