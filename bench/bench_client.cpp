// One member of the library in a process of its own, for the benchmarks that time whole
// processes: it links only what any automation client links, so that its start costs what
// a client's does. The platform root comes from FOLIVEX_ROOT; paths are host paths.
//
//   folivex-bench-client multi OUT IMAGE...   CreatePDFfromMultiImage
//   folivex-bench-client one OUT IMAGE        CreatePDFfromImageFile
//   folivex-bench-client count PDF            GetNumPagesPDF (exit code 0 when it counts pages)
//   folivex-bench-client text PDF TXT         CreateTextfileFromPDF
//   folivex-bench-client find PDF TEXT        FindTextInPDF
//   folivex-bench-client bookmark PDF TITLE   CreateBookmarkInPDF
//   folivex-bench-client merge OUT PDF...     CreatePDFfromMultiPDF
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "corvane/vornelle.h"
#include "win/path.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto v = std::dynamic_pointer_cast<corvane::_Vornelle>(plat::CreateObject("Corvane.Vornelle"));
  if (!v) return 1;
  const std::string member = argv[1];
  const std::string first = plat::ToPlatformPath(argv[2]).value();
  if (member == "count") return v->GetNumPagesPDF(first) > 0 ? 0 : 1;
  if (argc == 4 && member == "text") {
    v->CreateTextfileFromPDF(first, plat::ToPlatformPath(argv[3]).value());
    return 0;
  }
  if (argc == 4 && member == "find") {
    v->FindTextInPDF(first, std::string(argv[3]));
    return 0;
  }
  if (argc == 4 && member == "bookmark") {
    v->CreateBookmarkInPDF(first, std::string(argv[3]));
    return 0;
  }
  if (member == "one" && argc == 4) {
    v->CreatePDFfromImageFile(first, plat::ToPlatformPath(argv[3]).value());
    return 0;
  }
  std::vector<plat::Variant> files;
  for (int i = 3; i < argc; ++i)
    files.emplace_back(plat::ToPlatformPath(argv[i]).value());
  plat::Variant list(plat::VArray(0, files));
  if (member == "merge")
    v->CreatePDFfromMultiPDF(first, list);
  else
    v->CreatePDFfromMultiImage(first, list);
  return 0;
}
