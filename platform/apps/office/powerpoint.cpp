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
#include <com/sun/star/lang/XServiceInfo.hpp>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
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
// for a value out of range; 462 once the application has quit.
constexpr int32_t kErrFailed = -2147467259;      // 0x80004005
constexpr int32_t kErrOutOfRange = -2147024809;  // 0x80070057
constexpr int32_t kErrServerGone = 462;

// msoOrientationHorizontal, msoOrientationVertical; ppWindowNormal..ppWindowMaximized.
constexpr int32_t kHorizontal = 1;
constexpr int32_t kVertical = 2;

[[noreturn]] void Fail(int32_t number, const std::string& text) {
  throw AutomationError(number, kSource, text);
}

class Counted : public TableObject {
 public:
  Counted() { CountObject(1); }
  ~Counted() override { CountObject(-1); }
};

struct ShowState {
  Reference<css::lang::XComponent> component;
  std::string name;
  std::string printer;  // the print options' printer; "" until set: the default printer
  bool closed = false;

  Reference<css::lang::XComponent> Component() const {
    if (closed) Fail(kErrFailed, "Presentation (unknown member) : Object does not exist.");
    return component;
  }
};

// The application's leased office and open presentations. When the last object goes the
// presentations are closed and the office handed back to the pool, still running.
struct AppState {
  std::unique_ptr<Lease> lease;
  std::vector<std::shared_ptr<ShowState>> shows;
  bool visible = false;
  int32_t windowState = 1;
  bool quit = false;

  Lease& Office() {
    if (quit) Fail(kErrServerGone, "The application has quit.");
    if (!lease) lease = AcquireOffice();
    return *lease;
  }
  void CloseAll() {
    for (auto& show : shows) {
      if (show->closed) continue;
      show->closed = true;
      if (lease && !lease->Broken()) {
        try {
          CloseDocument(*lease, show->component);
        } catch (...) {
        }
      }
      show->component.clear();
    }
    shows.clear();
    lease.reset();
  }
  ~AppState() {
    try {
      CloseAll();
    } catch (...) {
    }
  }
};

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

class PageSetupObject : public Counted {
 public:
  PageSetupObject(std::shared_ptr<AppState> app, std::shared_ptr<ShowState> show)
      : app_(std::move(app)), show_(std::move(show)) {}
  std::string ClassName() const override { return "PageSetup"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PageSetupObject>(
          "SlideOrientation", 1, ParamType::Long, [](PageSetupObject& o, Bound&) {
            sal_Int32 width = 0, height = 0;
            auto doc = o.show_->Component();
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
            auto doc = o.show_->Component();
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

 private:
  std::shared_ptr<AppState> app_;
  std::shared_ptr<ShowState> show_;
};

class PrintOptionsObject : public Counted {
 public:
  explicit PrintOptionsObject(std::shared_ptr<ShowState> show) : show_(std::move(show)) {}
  std::string ClassName() const override { return "PrintOptions"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PrintOptionsObject>(
          "ActivePrinter", 1, ParamType::String, [](PrintOptionsObject& o, Bound&) {
            o.show_->Component();
            return Variant(o.show_->printer.empty() ? DefaultPrinterName() : o.show_->printer);
          });
      t.PropPut<PrintOptionsObject>(
          "ActivePrinter", 1, {P("value", ParamType::String)}, [](PrintOptionsObject& o, Bound& a) {
            o.show_->Component();
            const std::string name = FindPrinter(a.Str(0));
            if (name.empty())
              Fail(kErrOutOfRange,
                   "PrintOptions.ActivePrinter : There is no printer named \"" + a.Str(0) + "\".");
            o.show_->printer = name;
            return Variant();
          });
      return t;
    }();
    return table;
  }

 private:
  std::shared_ptr<ShowState> show_;
};

class SlidesObject : public Counted {
 public:
  SlidesObject(std::shared_ptr<AppState> app, std::shared_ptr<ShowState> show)
      : app_(std::move(app)), show_(std::move(show)) {}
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
    auto doc = show_->Component();
    app_->Office().Run("counting the slides", [&] { n = Slides(doc)->getCount(); });
    return n;
  }

 private:
  std::shared_ptr<AppState> app_;
  std::shared_ptr<ShowState> show_;
};

class PresentationObject : public Counted {
 public:
  PresentationObject(std::shared_ptr<AppState> app, std::shared_ptr<ShowState> show)
      : app_(std::move(app)), show_(std::move(show)) {}
  std::string ClassName() const override { return "Presentation"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PresentationObject>(
          "Name", 1, ParamType::String,
          [](PresentationObject& o, Bound&) { return Variant(o.show_->name); });
      t.PropGet<PresentationObject>(
          "PageSetup", 2, ParamType::Object, [](PresentationObject& o, Bound&) {
            o.show_->Component();
            return Variant(ObjectRef(std::make_shared<PageSetupObject>(o.app_, o.show_)));
          });
      t.PropGet<PresentationObject>(
          "PrintOptions", 3, ParamType::Object, [](PresentationObject& o, Bound&) {
            o.show_->Component();
            return Variant(ObjectRef(std::make_shared<PrintOptionsObject>(o.show_)));
          });
      t.PropGet<PresentationObject>(
          "Slides", 4, ParamType::Object, [](PresentationObject& o, Bound&) {
            o.show_->Component();
            return Variant(ObjectRef(std::make_shared<SlidesObject>(o.app_, o.show_)));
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
        auto doc = o.show_->Component();
        o.show_->closed = true;
        o.show_->component.clear();
        CloseDocument(o.app_->Office(), doc);
        return Variant();
      });
      return t;
    }();
    return table;
  }

 private:
  // From and To are slide numbers; -1 leaves either end open (the first, the last slide).
  void PrintOut(int32_t from, int32_t to, const std::string& file) {
    auto doc = show_->Component();
    const int32_t count = SlidesObject(app_, show_).Count();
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
    const std::string printer = show_->printer.empty() ? DefaultPrinterName() : show_->printer;
    if (printer.empty()) Fail(kErrFailed, "Presentation.PrintOut : There is no printer.");
    try {
      SendToPrinter(printer, show_->name, print);
    } catch (const AutomationError& e) {
      if (e.source() == kSource || e.number() == kErrOfficeCallFailed) throw;
      Fail(kErrFailed, "Presentation.PrintOut : " + e.description());
    }
  }

  std::shared_ptr<AppState> app_;
  std::shared_ptr<ShowState> show_;
};

class PresentationsObject : public Counted {
 public:
  explicit PresentationsObject(std::shared_ptr<AppState> app) : app_(std::move(app)) {}
  std::string ClassName() const override { return "Presentations"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PresentationsObject>("Count", 1, ParamType::Long,
                                     [](PresentationsObject& o, Bound&) {
                                       int32_t n = 0;
                                       for (auto& s : o.app_->shows)
                                         n += s->closed ? 0 : 1;
                                       return Variant(n);
                                     });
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
    const std::string host = ResolvePath(path).string();
    Lease& office = app_->Office();
    LoadResult loaded = LoadDocument(office, host, {});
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
    bool isShow = false;
    office.Run("opening " + path, [&] {
      Reference<css::lang::XServiceInfo> info(loaded.document, UNO_QUERY);
      isShow = info.is() && info->supportsService("com.sun.star.presentation.PresentationDocument");
    });
    if (!isShow) {
      CloseDocument(office, loaded.document);
      Fail(kErrFailed, "Presentations.Open : PowerPoint could not open the file " + path +
                           ": it is not a presentation.");
    }
    auto show = std::make_shared<ShowState>();
    show->component = loaded.document;
    show->name = ResolvePath(path).filename().string();
    app_->shows.push_back(show);
    return Variant(ObjectRef(std::make_shared<PresentationObject>(app_, show)));
  }

  std::shared_ptr<AppState> app_;
};

class PowerPointApplication : public Counted {
 public:
  PowerPointApplication() : app_(std::make_shared<AppState>()) {}
  std::string ClassName() const override { return "Application"; }

 protected:
  const MemberTable& Members() const override {
    static const MemberTable table = [] {
      MemberTable t;
      t.PropGet<PowerPointApplication>(
          "Presentations", 1, ParamType::Object, [](PowerPointApplication& o, Bound&) {
            if (o.app_->quit) Fail(kErrServerGone, "The application has quit.");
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
                                        o.app_->CloseAll();
                                        o.app_->quit = true;
                                        return Variant();
                                      });
      return t;
    }();
    return table;
  }

 private:
  std::shared_ptr<AppState> app_;
};

}  // namespace

ObjectRef NewPowerPointApplication() {
  return std::make_shared<PowerPointApplication>();
}

}  // namespace plat::office
