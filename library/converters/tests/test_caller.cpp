// One client of the library in a process of its own, for the tests of many callers on one
// root: runs one call on the object the server hands out (so that the write contract applies)
// on the root of FOLIVEX_ROOT and exits 0, or writes the error to stderr and exits 1. The
// system's fixed pauses are instant; the short pauses of waits and polls (up to 200 ms) pass
// in real time, so that other processes and callers can work.
//   test_caller password <pdf> <file holding the password>
//   test_caller bookmark <pdf> <title> <file holding the open password>
//   test_caller images <pdf> <image>...
//   test_caller notepad <pdf> <text file>      (Notepad on the Distiller printer)
//   test_caller word <pdf> <document>          (printed on the Distiller printer)
//   test_caller text2 <pdf> <text file>        (laid out, printed on the Distiller printer)
//   test_caller pstext <ps> <text file>        (laid out, printed into the PostScript file)
//   test_caller distil <pdf> <text file>       (laid out, printed to PostScript, distilled)
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "automation/error.h"
#include "automation/variant.h"
#include "corvane/vornelle.h"
#include "vornelle_class.h"
#include "win/clock.h"

namespace {

std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const std::string what = argv[1];
  std::string pdf = argv[2];
  plat::VirtualClock clock;
  clock.OnSleep([](uint32_t ms) {
    if (ms <= 200) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  plat::ScopedClock scoped(clock);
  try {
    const plat::ObjectRef object = corvane::NewVornelle();
    auto& v = static_cast<corvane::_Vornelle&>(*object);
    v.put_TempFilePath("C:\\tmp");
    const std::string source = argv[3];
    if (what == "password") {
      v.SetOpenPassword(pdf, FileText(argv[3]));
    } else if (what == "bookmark") {
      if (argc < 5) return 2;
      bool no = false;
      v.CreateBookmarkInPDF(pdf, source, no, no, no, FileText(argv[4]));
    } else if (what == "images") {
      std::vector<plat::Variant> images;
      for (int i = 3; i < argc; ++i)
        images.emplace_back(std::string(argv[i]));
      plat::Variant list(plat::MakeArray(images));
      v.CreatePDFfromMultiImage(pdf, list);
    } else if (what == "notepad") {
      v.CreatePDFfromTextFile3(pdf, source, std::string(), true);
    } else if (what == "word") {
      v.CreatePDFfromWord2(pdf, source, std::string(), std::string(), std::string(), false, false,
                           false, int32_t(1), false, std::string(), true);
    } else if (what == "text2") {
      v.CreatePDFfromTextFile2(pdf, source);
    } else if (what == "pstext") {
      v.CreatePSfromTextFile(pdf, source);
    } else if (what == "distil") {
      v.CreatePDFfromTextFile(pdf, source);
    } else {
      return 2;
    }
  } catch (const plat::AutomationError& e) {
    std::cerr << e.number() << ": " << e.description() << "\n";
    return 1;
  }
  return 0;
}
