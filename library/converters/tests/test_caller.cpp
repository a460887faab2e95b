// One client of the library in a process of its own, for the tests of many callers on one
// root: runs one call on the root of FOLIVEX_ROOT and exits 0, or writes the error to stderr
// and exits 1. The system's fixed pauses are instant; the short pauses of waits and polls
// (up to 200 ms) pass in real time, so that other processes and callers can work.
//   test_caller password <pdf> <file holding the password>
//   test_caller images <pdf> <image>...
//   test_caller notepad <pdf> <text file>
//   test_caller word <pdf> <document>      (printed on the Distiller printer)
#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "automation/error.h"
#include "automation/variant.h"
#include "vornelle_class.h"
#include "win/clock.h"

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
    corvane::Vornelle v;
    v.put_TempFilePath("C:\\tmp");
    if (what == "password") {
      std::ifstream in(argv[3], std::ios::binary);
      std::string password((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      v.SetOpenPassword(pdf, password);
    } else if (what == "images") {
      std::vector<plat::Variant> images;
      for (int i = 3; i < argc; ++i)
        images.emplace_back(std::string(argv[i]));
      plat::Variant list(plat::MakeArray(images));
      v.CreatePDFfromMultiImage(pdf, list);
    } else if (what == "notepad") {
      std::string text = argv[3], printer;
      bool close = true;
      v.CreatePDFfromTextFile3(pdf, text, printer, close);
    } else if (what == "word") {
      std::string document = argv[3], none, pages, printer;
      bool no = false, close = true;
      int32_t alignment = 1;
      v.CreatePDFfromWord2(pdf, document, none, none, pages, no, no, no, alignment, no, printer,
                           close);
    } else {
      return 2;
    }
  } catch (const plat::AutomationError& e) {
    std::cerr << e.number() << ": " << e.description() << "\n";
    return 1;
  }
  return 0;
}
