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
#include "office/printers.h"
#include "office/uno_text.h"
#include "win/path.h"

namespace plat::office {

namespace {

using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;

constexpr char kSource[] = "PowerPoint";

// The application's errors are result codes: E_FAIL for a call that failed, E_INVALIDARG
// for a value out of range (and 462 once the application has quit).
constexpr int32_t kErrFailed = -2147467259;      // 0x80004005
constexpr int32_t kErrOutOfRange = -2147024809;  // 0x80070057

// msoOrientationHorizontal, msoOrientationVertical; ppWindowNormal..ppWindowMaximized.
constexpr int32_t kHorizontal = 1;
constexpr int32_t kVertical = 2;

[[noreturn]] void Fail(int32_t number, const std::string& text) {
  throw AutomationError(number, kSource, text);
}

struct ShowState : OpenDocument {
  std::string printer;  // the print options' printer; "" until set: the default printer

  Reference<css::lang::XComponent> Component() const {
    if (closed) Fail(kErrFailed, "Presentation (unknown member) : Object does not exist.");
    return component;
  }
};

// The application's open presentations and settings.
struct AppState : AppSession {
  AppState() : AppSession(kSource) {}
  bool visible = false;
  int32_t windowState = 1;
};

using ShowPart = DocumentPart<AppState, ShowState>;

Reference<css::container::XIndexAccess> Slides(const Reference<css::lang::XComponent>& doc) {
  Reference<css::drawing::XDrawPagesSupplier> pages(doc, UNO_QUERY_THROW);
  return Reference<css::container::XIndexAccess>(pages->getDrawPages(), UNO_QUERY_THROW);
}

// The slide size lives on each slide; setting it on the first resizes them all.
Reference<css::beans::XPropertySet> FirstSlide(const Reference<css::lang::XComponent>& doc) {
  auto slides = Slides(doc);
  if (slides->getCount() == 0) return {};
  return Reference<css::beans::XPropertySet>(slides->getByIndex(0), UNO_QUERY_THROW);
}

class PageSetupObject : public ShowPart {
 public:
  using ShowPart::ShowPart;
  std::string ClassName() const override { return "PageSetup"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PageSetupObject>(
          "SlideOrientation", 1, ParamType::Long, [](PageSetupObject& o, Bound&) {
            sal_Int32 width = 0, height = 0;
            auto doc = o.doc_->Component();
            o.app_->Office().Run("reading the slide orientation", [&] {
              auto slide = FirstSlide(doc);
              if (slide.is()) {
                slide->getPropertyValue("Width") >>= width;
                slide->getPropertyValue("Height") >>= height;
              }
            });
            return Variant(int32_t(height > width ? kVertical : kHorizontal));
          });
      t.PropPut<PageSetupObject>(
          "SlideOrientation", 1, {P("value", ParamType::Long)}, [](PageSetupObject& o, Bound& a) {
            const int32_t value = a.Lng(0);
            if (value != kHorizontal && value != kVertical)
              Fail(kErrOutOfRange, "PageSetup.SlideOrientation : Invalid enumeration value.");
            auto doc = o.doc_->Component();
            o.app_->Office().Run("setting the slide orientation", [&] {
              auto slide = FirstSlide(doc);
              if (!slide.is()) return;
              sal_Int32 width = 0, height = 0;
              slide->getPropertyValue("Width") >>= width;
              slide->getPropertyValue("Height") >>= height;
              if ((value == kVertical) == (height > width)) return;
              slide->setPropertyValue("Width", Any(height));
              slide->setPropertyValue("Height", Any(width));
            });
            return Variant();
          });
      return t;
    }();
    return table;
  }
};

class PrintOptionsObject : public ShowPart {
 public:
  using ShowPart::ShowPart;
  std::string ClassName() const override { return "PrintOptions"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PrintOptionsObject>(
          "ActivePrinter", 1, ParamType::String, [](PrintOptionsObject& o, Bound&) {
            o.doc_->Component();
            return Variant(o.doc_->printer.empty() ? DefaultPrinterName() : o.doc_->printer);
          });
      t.PropPut<PrintOptionsObject>(
          "ActivePrinter", 1, {P("value", ParamType::String)}, [](PrintOptionsObject& o, Bound& a) {
            o.doc_->Component();
            const std::string name = FindPrinter(a.Str(0));
            if (name.empty())
              Fail(kErrOutOfRange,
                   "PrintOptions.ActivePrinter : There is no printer named \"" + a.Str(0) + "\".");
            o.doc_->printer = name;
            return Variant();
          });
      return t;
    }();
    return table;
  }
};

class SlidesObject : public ShowPart {
 public:
  using ShowPart::ShowPart;
  std::string ClassName() const override { return "Slides"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<SlidesObject>("Count", 1, ParamType::Long,
                              [](SlidesObject& o, Bound&) { return Variant(o.Count()); });
      return t;
    }();
    return table;
  }

 public:
  int32_t Count() {
    int32_t n = 0;
    auto doc = doc_->Component();
    app_->Office().Run("counting the slides", [&] { n = Slides(doc)->getCount(); });
    return n;
  }
};

class PresentationObject : public ShowPart {
 public:
  using ShowPart::ShowPart;
  std::string ClassName() const override { return "Presentation"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PresentationObject>(
          "Name", 1, ParamType::String,
          [](PresentationObject& o, Bound&) { return Variant(o.doc_->name); });
      t.PropGet<PresentationObject>(
          "PageSetup", 2, ParamType::Object, [](PresentationObject& o, Bound&) {
            o.doc_->Component();
            return Variant(ObjectRef(std::make_shared<PageSetupObject>(o.app_, o.doc_)));
          });
      t.PropGet<PresentationObject>(
          "PrintOptions", 3, ParamType::Object, [](PresentationObject& o, Bound&) {
            o.doc_->Component();
            return Variant(ObjectRef(std::make_shared<PrintOptionsObject>(o.app_, o.doc_)));
          });
      t.PropGet<PresentationObject>(
          "Slides", 4, ParamType::Object, [](PresentationObject& o, Bound&) {
            o.doc_->Component();
            return Variant(ObjectRef(std::make_shared<SlidesObject>(o.app_, o.doc_)));
          });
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
      t.Method<PresentationObject>("Close", 6, {}, std::nullopt, [](PresentationObject& o, Bound&) {
        // Presentations are never saved: the stand-in only prints them.
        o.doc_->Component();
        o.app_->Close(*o.doc_);
        return Variant();
      });
      return t;
    }();
    return table;
  }

 private:
  // From and To are slide numbers; -1 leaves either end open (the first, the last slide).
  void PrintOut(int32_t from, int32_t to, const std::string& file) {
    auto doc = doc_->Component();
    const int32_t count = SlidesObject(app_, doc_).Count();
    const int32_t first = from == -1 ? 1 : from;
    const int32_t last = to == -1 ? count : to;
    auto check = [&](int32_t n) {
      if (n < 1 || n > count)
        Fail(kErrOutOfRange, "Presentation.PrintOut : Integer out of range. " + std::to_string(n) +
                                 " is not in the valid range of 1 to " + std::to_string(count) +
                                 ".");
    };
    check(first);
    check(last);
    if (first > last)
      Fail(kErrOutOfRange, "Presentation.PrintOut : The range " + std::to_string(first) + " to " +
                               std::to_string(last) + " holds no slide.");
    std::map<std::string, Any> filter;
    filter["PageRange"] = Any(FromUtf8(std::to_string(first) + "-" + std::to_string(last)));
    auto print = [&](const std::string& hostPs) {
      try {
        PrintToPostScript(app_->Office(), doc, "impress_pdf_Export", hostPs, filter);
      } catch (const AutomationError& e) {
        if (e.number() == kErrOfficeCallFailed) throw;
        Fail(kErrFailed, "Presentation.PrintOut : " + e.description());
      }
    };
    if (!Trim(file).empty()) {
      print(ResolvePath(file).string());
      return;
    }
    const std::string printer = doc_->printer.empty() ? DefaultPrinterName() : doc_->printer;
    if (printer.empty()) Fail(kErrFailed, "Presentation.PrintOut : There is no printer.");
    try {
      SendToPrinter(printer, doc_->name, print);
    } catch (const AutomationError& e) {
      if (e.source() == kSource || e.number() == kErrOfficeCallFailed) throw;
      Fail(kErrFailed, "Presentation.PrintOut : " + e.description());
    }
  }
};

class PresentationsObject : public AppPart<AppState> {
 public:
  using AppPart::AppPart;
  std::string ClassName() const override { return "Presentations"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PresentationsObject>(
          "Count", 1, ParamType::Long,
          [](PresentationsObject& o, Bound&) { return Variant(o.app_->OpenCount()); });
      t.Method<PresentationsObject>(
          "Open", 2,
          {P("FileName", ParamType::String), P("ReadOnly", ParamType::Variant).Opt(),
           P("Untitled", ParamType::Variant).Opt(), P("WithWindow", ParamType::Variant).Opt()},
          ParamType::Object, [](PresentationsObject& o, Bound& a) { return o.Open(a.Str(0)); });
      return t;
    }();
    return table;
  }

 private:
  Variant Open(const std::string& path) {
    LoadResult loaded = app_->Load(path, {});
    switch (loaded.failure) {
      case LoadFailure::kNone:
        break;
      case LoadFailure::kNotFound:
        Fail(kErrFailed, "Presentations.Open : PowerPoint could not open the file " + path +
                             ": it does not exist.");
      case LoadFailure::kNeedsPassword:
      case LoadFailure::kWrongPassword:
      case LoadFailure::kWrongWritePassword:
        Fail(kErrFailed,
             "Presentations.Open : The presentation " + path + " is protected by a password.");
      case LoadFailure::kUnreadable:
        Fail(kErrFailed, "Presentations.Open : PowerPoint could not open the file " + path +
                             (loaded.detail.empty() ? "." : " (" + loaded.detail + ")."));
    }
    auto show =
        app_->Keep<ShowState>(path, loaded, "com.sun.star.presentation.PresentationDocument");
    if (!show)
      Fail(kErrFailed, "Presentations.Open : PowerPoint could not open the file " + path +
                           ": it is not a presentation.");
    return Variant(ObjectRef(std::make_shared<PresentationObject>(app_, show)));
  }
};

class PowerPointApplication : public AppPart<AppState> {
 public:
  std::string ClassName() const override { return "Application"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PowerPointApplication>(
          "Presentations", 1, ParamType::Object, [](PowerPointApplication& o, Bound&) {
            o.app_->FailIfQuit();
            return Variant(ObjectRef(std::make_shared<PresentationsObject>(o.app_)));
          });
      t.PropGet<PowerPointApplication>("Visible", 2, ParamType::Long,
                                       [](PowerPointApplication& o, Bound&) {
                                         return Variant(int32_t(o.app_->visible ? -1 : 0));
                                       });
      t.PropPut<PowerPointApplication>(
          "Visible", 2, {P("value", ParamType::Long)}, [](PowerPointApplication& o, Bound& a) {
            o.app_->visible = a.Lng(0) != 0;  // the office stays headless
            return Variant();
          });
      t.PropGet<PowerPointApplication>(
          "WindowState", 3, ParamType::Long,
          [](PowerPointApplication& o, Bound&) { return Variant(o.app_->windowState); });
      t.PropPut<PowerPointApplication>(
          "WindowState", 3, {P("value", ParamType::Long)}, [](PowerPointApplication& o, Bound& a) {
            const int32_t state = a.Lng(0);
            if (state < 1 || state > 3)
              Fail(kErrOutOfRange, "Application.WindowState : Invalid enumeration value.");
            o.app_->windowState = state;
            return Variant();
          });
      t.Method<PowerPointApplication>("Quit", 4, {}, std::nullopt,
                                      [](PowerPointApplication& o, Bound&) {
                                        // The presentations close unsaved; the office stays warm
                                        // for the next caller.
                                        o.app_->Quit();
                                        return Variant();
                                      });
      return t;
    }();
    return table;
  }
};

}  // namespace

ObjectRef NewPowerPointApplication() {
  return std::make_shared<PowerPointApplication>();
}

}  // namespace plat::office
