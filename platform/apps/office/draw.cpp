// The drawing applications on LibreOffice Draw: "Visio.Application" for diagrams (.vsd,
// .vsdx, .vsdm and .vdx, as Draw's diagram import reads them) and "AutoCAD.Application" for
// DXF drawings (model space, as Draw imports it; a DWG cannot be read here). Each opens its
// own kind of file only: whatever else Draw could import (a photo, another program's
// document) is refused, whatever its name. The object model the converters use and
// nothing more. Printing hands the page(s) as a PDF job to the platform's printer: a PDF job
// is never distilled again, so the drawing's text stays as Draw wrote it.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/frame/XModel.hpp>

#include "automation/dispatch.h"
#include "automation/error.h"
#include "automation/text.h"
#include "office/app_objects.h"
#include "office/apps.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "office/printers.h"
#include "office/uno_text.h"
#include "print/jobs.h"
#include "print/printers.h"
#include "win/path.h"

namespace plat::office {

namespace {

namespace fs = std::filesystem;
using css::uno::Any;
using css::uno::Reference;
using css::uno::UNO_QUERY;

// One application object's session: its leased office and open drawings, the source name
// of its errors and the number of its general error.
struct DrawApp : AppSession {
  DrawApp(std::string source, int32_t error) : AppSession(std::move(source)), error(error) {}
  int32_t error;
};

struct DrawingDoc : OpenDocument {
  std::vector<std::string> pageNames;
  std::vector<std::string> paperLayouts;  // a DXF drawing's paper-space layouts, in tab order
  int32_t activePage = 0;
  std::string printer;  // "" until set: the default printer
  std::string source;   // the application's name and general error, for a closed drawing
  int32_t error = 0;

  Reference<css::lang::XComponent> Component() const {
    if (closed) throw AutomationError(error, source, "The drawing has been closed.");
    return component;
  }
};

using DrawingPart = DocumentPart<DrawApp, DrawingDoc>;

// What an application reads: the office's import of that kind, and the first bytes every
// file of the kind begins with. A file of another kind (a photo under a diagram's name, say)
// is refused before the office sees it, and one that begins so but that the office reads with
// another import (a compound file or package of another program) when it has loaded.
struct DrawingKind {
  const char* filter;  // the office's import filter for the kind
  const char* noun;    // "diagram", "DXF drawing": what the error says the file is not
  bool (*begins)(const std::string& head);
};

// A diagram: a compound file (.vsd), a package (.vsdx, .vsdm) or XML (.vdx).
bool BeginsAsDiagram(const std::string& head) {
  if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") || head.starts_with("PK\x03\x04"))
    return true;
  size_t i = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < head.size() &&
         (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
    ++i;
  return i < head.size() && head[i] == '<';
}

// A DXF drawing: binary DXF by its sentinel, or text whose first line is a group code.
bool BeginsAsDxf(const std::string& head) {
  if (head.starts_with(std::string("AutoCAD Binary DXF\r\n\x1A\0", 22))) return true;
  size_t i = head.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < head.size() && head[i] == ' ')
    ++i;
  const size_t digits = i;
  while (i < head.size() && head[i] >= '0' && head[i] <= '9')
    ++i;
  if (i == digits || i - digits > 4) return false;
  while (i < head.size() && head[i] == ' ')
    ++i;
  return i < head.size() && (head[i] == '\r' || head[i] == '\n');
}

const DrawingKind kDiagram = {"Visio Document", "diagram", BeginsAsDiagram};
const DrawingKind kDxfDrawing = {"DXF - AutoCAD Interchange", "DXF drawing", BeginsAsDxf};

// The first bytes of a file (at most 4 KiB); empty when it cannot be read.
std::string FileHead(const fs::path& host) {
  std::ifstream in(host, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

// Loads a file of the application's kind that Draw imports; every failure is the
// application's general error.
std::shared_ptr<DrawingDoc> OpenDrawing(DrawApp& app, const std::string& path,
                                        const DrawingKind& kind) {
  const std::string notOfKind = std::string("The file is not a ") + kind.noun + ": ";
  {
    std::error_code ec;
    const fs::path host = ResolvePath(path);
    if (fs::is_regular_file(host, ec) && fs::file_size(host, ec) > 0 &&
        !kind.begins(FileHead(host)))
      app.Fail(app.error, notOfKind + path);
  }
  const OpenErrors errors = {
      {app.error, "The file could not be found: {path}"},
      {app.error, "The file is protected and cannot be opened: {path}"},
      {app.error, "The file is protected and cannot be opened: {path}"},
      {app.error, "The file is damaged or not a drawing that can be opened: {path}{detail}"},
      {app.error, "The file is not a drawing: {path}"},
  };
  auto doc = app.Open<DrawingDoc>(path, {}, "com.sun.star.drawing.DrawingDocument", errors);
  doc->source = app.source;
  doc->error = app.error;
  std::string filter;
  app.Office().Run("opening " + path, [&] {
    Reference<css::frame::XModel> model(doc->component, UNO_QUERY);
    if (model.is())
      for (const auto& arg : model->getArgs())
        if (arg.Name == "FilterName") {
          rtl::OUString name;
          arg.Value >>= name;
          filter = ToUtf8(name);
        }
    Reference<css::drawing::XDrawPagesSupplier> pages(doc->component, UNO_QUERY);
    if (!pages.is()) return;
    auto all = pages->getDrawPages();
    for (sal_Int32 i = 0; i < all->getCount(); ++i) {
      Reference<css::container::XNamed> named(all->getByIndex(i), UNO_QUERY);
      doc->pageNames.push_back(named.is() ? ToUtf8(named->getName()) : "");
    }
  });
  if (filter != kind.filter) {
    app.Close(*doc);
    app.Fail(app.error, notOfKind + path);
  }
  if (doc->pageNames.empty()) {
    app.Close(*doc);
    app.Fail(app.error, "The file is not a drawing: " + path);
  }
  return doc;
}

// Prints pages (from 1, "" for all) of a drawing on a printer ("" for the default) as one
// PDF job.
void PrintPages(DrawApp& app, DrawingDoc& doc, const std::string& printer,
                const std::string& pages) {
  auto component = doc.Component();
  const std::string target = PrinterOrDefault(printer);
  if (target.empty()) app.Fail(app.error, "There is no printer to print to.");
  std::map<std::string, Any> filter;
  if (!pages.empty()) filter["PageRange"] = Any(FromUtf8(pages));
  TemporaryPdf pdf(app.Office(), component, "draw_pdf_Export", filter);
  std::string error;
  if (print::StartJob({target, doc.name, pdf.path()}, &error) == 0)
    app.Fail(app.error, "The drawing cannot be printed on \"" + target + "\": " + error);
}

// --- "Visio.Application" ---

constexpr int32_t kVisioError = -2032466967;  // the diagram application's general error

class VisioDocument : public Declared<VisioDocument, DrawingPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Document"; }

  static void Declare(MemberTable& t) {
    AddName<VisioDocument>(t, 1);
    t.PropGet<VisioDocument>("Printer", 2, ParamType::String, [](VisioDocument& o, Bound&) {
      return Variant(PrinterOrDefault(o.doc_->printer));
    });
    t.PropPut<VisioDocument>(
        "Printer", 2, {P("value", ParamType::String)}, [](VisioDocument& o, Bound& a) {
          auto printer = print::FindPrinter(a.Str(0));
          if (!printer)
            o.app_->Fail(kVisioError, "There is no printer named \"" + a.Str(0) + "\".");
          o.doc_->printer = printer->name;
          return Variant();
        });
    t.Method<VisioDocument>("Print", 3, {}, std::nullopt, [](VisioDocument& o, Bound&) {
      PrintPages(*o.app_, *o.doc_, o.doc_->printer, "");
      return Variant();
    });
    AddClose<VisioDocument>(t, 4);
  }
};

class VisioDocuments : public Declared<VisioDocuments, AppPart<DrawApp>> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Documents"; }

  static void Declare(MemberTable& t) {
    AddCount<VisioDocuments>(t, 1);
    t.Method<VisioDocuments>(
        "Open", 2, {P("FileName", ParamType::String)}, ParamType::Object,
        [](VisioDocuments& o, Bound& a) {
          auto doc = OpenDrawing(*o.app_, a.Str(0), kDiagram);
          return Variant(ObjectRef(std::make_shared<VisioDocument>(o.app_, doc)));
        });
  }
};

class VisioApplication : public Declared<VisioApplication, AppPart<DrawApp>> {
 public:
  VisioApplication() : Declared(std::make_shared<DrawApp>("Visio", kVisioError)) {}
  std::string ClassName() const override { return "Application"; }

  static void Declare(MemberTable& t) {
    AddCollection<VisioApplication, VisioDocuments>(t, "Documents", 1);
    AddQuit<VisioApplication>(t, 2);
  }
};

// --- "AutoCAD.Application" ---

constexpr int32_t kAcadError = -2145320900;        // the drawing application's general error
constexpr int32_t kAcadKeyNotFound = -2145386476;  // no such member of a collection

// A DWG file: by its name, or by the version mark every DWG file begins with ("AC10..").
bool IsDwg(const fs::path& host) {
  if (LCase(host.extension().string()) == ".dwg") return true;
  std::ifstream in(host, std::ios::binary);
  char mark[4] = {};
  in.read(mark, 4);
  return in.gcount() == 4 && std::string(mark, 4) == "AC10";
}

// The paper-space layouts a DXF drawing (in its text form) defines, in their tab order:
// the LAYOUT objects' names (group 1 of their layout data), "Model" left out. Lines end in
// CR LF or LF, as the writer chose.
std::vector<std::string> PaperSpaceLayouts(const fs::path& host) {
  std::ifstream in(host, std::ios::binary);
  std::vector<std::pair<int, std::string>> layouts;  // tab order, name
  bool inLayout = false, layoutData = false;
  int tab = 0;
  std::string name;
  auto finish = [&] {
    if (inLayout && !name.empty() && !SameName(name, "Model")) layouts.push_back({tab, name});
    inLayout = layoutData = false;
    tab = 0;
    name.clear();
  };
  auto endless = [](std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  };
  for (std::string codeLine, value; std::getline(in, codeLine) && std::getline(in, value);) {
    endless(codeLine);
    endless(value);
    const std::string code = Trim(codeLine);
    if (code == "0") {
      finish();
      inLayout = Trim(value) == "LAYOUT";
    } else if (inLayout && code == "100") {
      layoutData = Trim(value) == "AcDbLayout";
    } else if (inLayout && layoutData && code == "1") {
      name = value;
    } else if (inLayout && layoutData && code == "71") {
      tab = std::atoi(value.c_str());
    }
  }
  finish();
  std::stable_sort(layouts.begin(), layouts.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto& layout : layouts)
    names.push_back(layout.second);
  return names;
}

class AcadLayout : public Declared<AcadLayout, Counted> {
 public:
  AcadLayout(std::shared_ptr<DrawingDoc> doc, int32_t index)
      : doc_(std::move(doc)), index_(index) {}
  std::string ClassName() const override { return "Layout"; }
  std::shared_ptr<DrawingDoc> Drawing() const { return doc_; }
  int32_t Index() const { return index_; }
  static std::string NameOf(const DrawingDoc& doc, int32_t index) {
    if (index == 0) return "Model";
    const std::string own = doc.pageNames[index];
    return own.empty() ? "Layout" + std::to_string(index) : own;
  }

  static void Declare(MemberTable& t) {
    t.PropGet<AcadLayout>("Name", 1, ParamType::String,
                          [](AcadLayout& o, Bound&) { return Variant(NameOf(*o.doc_, o.index_)); });
    t.PropGet<AcadLayout>("TabOrder", 2, ParamType::Long,
                          [](AcadLayout& o, Bound&) { return Variant(o.index_); });
    t.PropGet<AcadLayout>("ModelType", 3, ParamType::Boolean,
                          [](AcadLayout& o, Bound&) { return Variant(o.index_ == 0); });
  }

 private:
  std::shared_ptr<DrawingDoc> doc_;
  int32_t index_;
};

// The layout an index names: a number from 0 (0 is model space), or a name without regard
// to case ("Model" is model space). A paper-space layout of the drawing is named as such:
// only model space is plotted here.
int32_t LayoutIndex(const DrawApp& app, const DrawingDoc& doc, const Variant& index) {
  const int32_t count = static_cast<int32_t>(doc.pageNames.size());
  auto paperSpace = [&](const std::string& layout) {
    app.Fail(kAcadError, "Paper-space layouts are not plotted here: " + layout +
                             " of this drawing is a paper-space layout. Only model space is "
                             "plotted (layout \"Model\" or 0).");
  };
  if (index.Type() == VarType::String) {
    for (int32_t i = 0; i < count; ++i)
      if (SameName(AcadLayout::NameOf(doc, i), index.ToString())) return i;
    for (const std::string& layout : doc.paperLayouts)
      if (SameName(layout, index.ToString())) paperSpace("\"" + layout + "\"");
    app.Fail(kAcadKeyNotFound, "Key not found: there is no layout \"" + index.ToString() + "\".");
  }
  const int32_t i = index.ToLong();
  const int32_t paper = static_cast<int32_t>(doc.paperLayouts.size());
  if (i >= count && i < 1 + paper)
    paperSpace("layout " + std::to_string(i) + " (\"" + doc.paperLayouts[i - 1] + "\")");
  if (i < 0 || i >= count)
    app.Fail(kAcadKeyNotFound, "Key not found: there is no layout " + std::to_string(i) + ".");
  return i;
}

class AcadPlot : public Declared<AcadPlot, DrawingPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Plot"; }

  static void Declare(MemberTable& t) {
    t.Method<AcadPlot>(
        "PlotToDevice", 1, {P("plotConfig", ParamType::Variant).Opt()}, ParamType::Boolean,
        [](AcadPlot& o, Bound& a) {
          std::string printer;
          if (!a.Omitted(0)) {
            auto found = print::FindPrinter(a[0].ToString());
            if (!found)
              o.app_->Fail(kAcadError, "There is no plot device \"" + a[0].ToString() + "\".");
            printer = found->name;
          }
          PrintPages(*o.app_, *o.doc_, printer, std::to_string(o.doc_->activePage + 1));
          return Variant(true);
        });
  }
};

class AcadLayouts : public Declared<AcadLayouts, DrawingPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Layouts"; }

  static void Declare(MemberTable& t) {
    t.PropGet<AcadLayouts>("Count", 1, ParamType::Long, [](AcadLayouts& o, Bound&) {
      return Variant(int32_t(o.doc_->pageNames.size()));
    });
    t.Method<AcadLayouts>("Item", 0, {P("Index", ParamType::Variant)}, ParamType::Object,
                          [](AcadLayouts& o, Bound& a) {
                            return Variant(ObjectRef(std::make_shared<AcadLayout>(
                                o.doc_, LayoutIndex(*o.app_, *o.doc_, a[0]))));
                          });
  }
};

class AcadDocument : public Declared<AcadDocument, DrawingPart> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Document"; }

  static void Declare(MemberTable& t) {
    AddName<AcadDocument>(t, 1);
    // Layouts: the collection, or with an index the layout it names.
    t.PropGet<AcadDocument>(
        "Layouts", 2, ParamType::Object,
        [](AcadDocument& o, Bound& a) {
          o.doc_->Component();
          if (a.Omitted(0))
            return Variant(ObjectRef(std::make_shared<AcadLayouts>(o.app_, o.doc_)));
          return Variant(
              ObjectRef(std::make_shared<AcadLayout>(o.doc_, LayoutIndex(*o.app_, *o.doc_, a[0]))));
        },
        {P("Index", ParamType::Variant).Opt()});
    t.PropGet<AcadDocument>("ActiveLayout", 3, ParamType::Object, [](AcadDocument& o, Bound&) {
      o.doc_->Component();
      return Variant(ObjectRef(std::make_shared<AcadLayout>(o.doc_, o.doc_->activePage)));
    });
    t.PropPut<AcadDocument>(
        "ActiveLayout", 3, {P("value", ParamType::Object)}, [](AcadDocument& o, Bound& a) {
          o.doc_->Component();
          auto layout = std::dynamic_pointer_cast<AcadLayout>(a[0].ToObject());
          if (!layout || layout->Drawing() != o.doc_)
            o.app_->Fail(kAcadError, "The value is not a layout of this drawing.");
          o.doc_->activePage = layout->Index();
          return Variant();
        });
    AddChild<AcadDocument, AcadPlot>(t, "Plot", 4);
    // Opened read-only: nothing is ever saved.
    AddClose<AcadDocument>(
        t, 5,
        {P("SaveChanges", ParamType::Variant).Opt(), P("FileName", ParamType::Variant).Opt()});
  }
};

class AcadDocuments : public Declared<AcadDocuments, AppPart<DrawApp>> {
 public:
  using Declared::Declared;
  std::string ClassName() const override { return "Documents"; }

  static void Declare(MemberTable& t) {
    AddCount<AcadDocuments>(t, 1);
    t.Method<AcadDocuments>(
        "Open", 2,
        {P("Name", ParamType::String), P("ReadOnly", ParamType::Variant).Opt(),
         P("Password", ParamType::Variant).Opt()},
        ParamType::Object, [](AcadDocuments& o, Bound& a) {
          const std::string path = a.Str(0);
          const fs::path host = ResolvePath(path);
          std::error_code ec;
          if (!fs::is_regular_file(host, ec))
            o.app_->Fail(kAcadError, "The file could not be found: " + path);
          if (IsDwg(host))
            o.app_->Fail(kAcadError, "DWG drawings cannot be read here: " + path +
                                         ". Save the drawing as DXF and convert that.");
          auto doc = OpenDrawing(*o.app_, path, kDxfDrawing);
          doc->paperLayouts = PaperSpaceLayouts(host);
          return Variant(ObjectRef(std::make_shared<AcadDocument>(o.app_, doc)));
        });
  }
};

class AcadApplication : public Declared<AcadApplication, AppPart<DrawApp>> {
 public:
  AcadApplication() : Declared(std::make_shared<DrawApp>("AutoCAD", kAcadError)) {}
  std::string ClassName() const override { return "Application"; }

  static void Declare(MemberTable& t) {
    t.PropGet<AcadApplication>("Application", 1, ParamType::Object, [](AcadApplication& o, Bound&) {
      return Variant(ObjectRef(o.shared_from_this()));  // the application itself
    });
    AddCollection<AcadApplication, AcadDocuments>(t, "Documents", 2);
    AddQuit<AcadApplication>(t, 3);
  }
};

}  // namespace

ObjectRef NewVisioApplication() {
  return std::make_shared<VisioApplication>();
}

ObjectRef NewAutoCadApplication() {
  return std::make_shared<AcadApplication>();
}

}  // namespace plat::office
