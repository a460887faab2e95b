// The diagram converter: CreatePDFfromVisio prints a diagram through "Visio.Application"
// straight to the Distiller printer, keyrelay answering its save and security dialogs.
#include "automation/class_registry.h"
#include "pipeline.h"
#include "vornelle_class.h"

namespace corvane {

void Vornelle::CreatePDFfromVisio(ByRef<std::string> strPDFFile, ByRef<std::string> strVisioFile,
                                  ByRef<std::string> strDistiller, ByRef<bool> blnCloseAcrobat) {
  SourceTest(*strVisioFile);
  ConverterObjects objects;
  // The diagram closes without arguments, on both paths.
  objects.closeDocument = [](const plat::ObjectRef& doc) { plat::Call(doc, "Close"); };
  RunConverter(*this, objects, false, [&] {
    objects.app = plat::CreateObject("Visio.Application");
    {
      Variant path(*strVisioFile);
      objects.doc = plat::Call(plat::Get(objects.app, "Documents"), "Open", {plat::Arg::Ref(path)})
                        .ToObject();
      *strVisioFile = path.ToString();
    }
    const std::string printer = PrinterFallback(*this, *strDistiller, true);
    plat::Put(objects.doc, "Printer", Variant(printer));
    PrintToPdfPrinter(
        *strPDFFile, [&] { plat::Call(objects.doc, "Print"); }, *blnCloseAcrobat);
    RestoreAndQuit(objects, nullptr);
  });
}

}  // namespace corvane
