// One member of the library in a process of its own, for the benchmarks that time whole
// processes: it links only what any automation client links, so that its start costs what
// a client's does. The platform root comes from FOLIVEX_ROOT; paths are host paths.
//
//   folivex-bench-client multi OUT IMAGE...   CreatePDFfromMultiImage
//   folivex-bench-client one OUT IMAGE        CreatePDFfromImageFile
//   folivex-bench-client count PDF            GetNumPagesPDF (the count on stdout; exit code 0
//                                             when it counts pages)
//   folivex-bench-client text PDF TXT         CreateTextfileFromPDF
//   folivex-bench-client find PDF TEXT        FindTextInPDF
//   folivex-bench-client bookmark PDF TITLE   CreateBookmarkInPDF
//   folivex-bench-client merge OUT PDF...     CreatePDFfromMultiPDF
//   folivex-bench-client password PDF TEXT    SetOpenPassword
//   folivex-bench-client links PDF            CreateLinksInPDF
//   folivex-bench-client print PDF PRINTER    PrintPDF
//
// A member that raises ends it with exit code 3, the error on stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "corvane/vornelle.h"
#include "win/path.h"

namespace {

int Call(int argc, char** argv) {
  auto v = std::dynamic_pointer_cast<corvane::_Vornelle>(plat::CreateObject("Corvane.Vornelle"));
  if (!v) return 1;
  const std::string member = argv[1];
  const std::string first = plat::ToPlatformPath(argv[2]).value();
  if (member == "count") {
    const int32_t pages = v->GetNumPagesPDF(first);
    std::printf("%d\n", pages);
    return pages > 0 ? 0 : 1;
  }
  if (argc == 4 && member == "password") {
    v->SetOpenPassword(first, std::string(argv[3]));
    return 0;
  }
  if (member == "links") {
    v->CreateLinksInPDF(first);
    return 0;
  }
  if (argc == 4 && member == "print") {
    v->PrintPDF(first, std::string(argv[3]));
    return 0;
  }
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  try {
    return Call(argc, argv);
  } catch (const plat::AutomationError& e) {
    std::fprintf(stderr, "%s\n", e.description().c_str());
    return 3;
  }
}
