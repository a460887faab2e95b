// The spreadsheet and presentation converters against a warm LibreOffice export of the same
// files, in one run: CreatePDFfromMultiExcel of a 20-sheet workbook (every sheet's used
// range) and CreatePDFfromMultiExcel2 of it (one part PDF per sheet through the PDF printer,
// merged, the parts' fonts joined; the join is also timed alone, on the same sheets' PDFs
// merged as they are), CreatePDFfromPowerPoint of a 50-slide presentation and of a 14-slide deck
// with transparency (shadows, half-transparent fills and text, alpha pictures), each against
// loading the file in the same warm office, exporting it to PDF and closing it. The converters'
// fixed pauses (print pause and file wait) run on a virtual clock and are reported apart. Prints
// both times (median of the rounds) and their ratio. Decks named after the rounds (files of
// other programs, see README.md) are converted the same way; for every deck the PDF's size and
// its image objects are printed beside the office's own export's.
//
//   folivex-office-bench [rounds] [deck.pptx...]     (default: 5 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_harness.h"
#include "office/documents.h"
#include "office/office_pool.h"
#include "pdf/shared_fonts.h"
#include "setup.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
// The bare engine: load, export, close in a warm office.
double Export(const fs::path& source, const std::string& filter, const fs::path& pdf) {
  using namespace plat::office;
  const auto start = Clock::now();
  auto lease = AcquireOffice();
  LoadResult loaded = LoadDocument(*lease, source.string(), {});
  if (!loaded.document.is()) {
    std::fprintf(stderr, "%s does not load\n", source.c_str());
    std::exit(1);
  }
  ExportPdf(*lease, loaded.document, filter, pdf.string());
  CloseDocument(*lease, loaded.document);
  return Seconds(Clock::now() - start);
}

// The image objects of a PDF (pdfimages -list: distinct objects, pictures and soft masks),
// and how many of its soft masks are stored as JPEG.
std::pair<int, int> ImageObjects(const fs::path& pdf) {
  const std::string list = plat::CommandOutput(
      "pdfimages -list '" + pdf.string() + "' 2>/dev/null | awk 'NR > 2 { print $3, $9, $11 }'");
  std::set<std::string> objects;
  int jpegMasks = 0;
  std::istringstream rows(list);
  for (std::string type, enc, object; rows >> type >> enc >> object;) {
    // pdfimages lists a soft mask under its picture's object number.
    if (objects.insert(type + " " + object).second && type == "smask" && enc == "jpeg") ++jpegMasks;
  }
  return {static_cast<int>(objects.size()), jpegMasks};
}

// A line of a program's output without its line end.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  plat::ScopedTestRoot root;
  std::string error;
  if (!plat::setup::RunSetup(root.path(), error,
                             {OFFICE_SERVER, DISTILLER_LIBRARY, ACROBAT_SERVER})) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  fs::create_directories(plat::ResolvePath("C:\\bench"));
  std::vector<fs::path> decks;
  for (int i = 2; i < argc; ++i) {
    decks.push_back(plat::ResolvePath("C:\\bench\\" + fs::path(argv[i]).filename().string()));
    fs::copy_file(argv[i], decks.back(), fs::copy_options::overwrite_existing);
  }
  const fs::path book = plat::ResolvePath("C:\\bench\\book.xlsx");
  const fs::path show = plat::ResolvePath("C:\\bench\\show.fodp");
  const fs::path deck = plat::ResolvePath("C:\\bench\\deck.fodp");
  const std::string script = std::string("/usr/bin/python3 ") + MAKE_OFFICE_FILES;
  if (std::system((script + " xlsx '" + book.string() + "' --sheets 20").c_str()) != 0 ||
      std::system((script + " fodp '" + show.string() + "' --slides 50").c_str()) != 0 ||
      std::system(("/usr/bin/python3 " MAKE_DECK_SCRIPT " '" + deck.string() + "' 13").c_str()) !=
          0)
    return 1;

  plat::VirtualClock clock;
  clock.OnSleep([](uint32_t ms) {
    if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  plat::ScopedClock scoped(clock);
  corvane::Vornelle v;
  v.put_TempFilePath("C:\\bench\\tmp");

  std::vector<plat::Variant> sheets, ranges, landscape;
  for (int i = 1; i <= 20; ++i) {
    sheets.push_back(plat::Variant(int16_t(i)));
    ranges.push_back(plat::Variant("A1:F60"));
    landscape.push_back(plat::Variant(false));
  }
  auto excel = [&] {
    v.CreatePDFfromMultiExcel(
        std::string("C:\\bench\\book.pdf"), std::string("C:\\bench\\book.xlsx"),
        plat::Variant(plat::VArray(0, sheets)), plat::Variant(plat::VArray(0, ranges)),
        std::string(), std::string(), false, plat::Variant(plat::VArray(0, landscape)),
        std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
        plat::Variant::Missing(), std::string(), false, false, false);
  };
  auto excel2 = [&] {
    v.CreatePDFfromMultiExcel2(
        std::string("C:\\bench\\book2.pdf"), std::string("C:\\bench\\book.xlsx"),
        plat::Variant(plat::VArray(0, sheets)), plat::Variant(plat::VArray(0, ranges)),
        std::string(), std::string(), false, plat::Variant(plat::VArray(0, landscape)),
        std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
        plat::Variant::Missing(), std::string(), true);
  };
  auto powerpoint = [&] {
    v.CreatePDFfromPowerPoint(std::string("C:\\bench\\show.pdf"),
                              std::string("C:\\bench\\show.fodp"), int32_t(-1), int32_t(-1), true,
                              std::string(), false, false, std::string(), false);
  };
  auto transparent = [&] {
    v.CreatePDFfromPowerPoint(std::string("C:\\bench\\deck.pdf"),
                              std::string("C:\\bench\\deck.fodp"), int32_t(-1), int32_t(-1), true,
                              std::string(), false, false, std::string(), false);
  };
  // The fixed pauses one call asks for, in seconds.
  auto pauses = [&](const std::function<void()>& call) {
    const size_t before = clock.Sleeps().size();
    call();
    const auto all = clock.Sleeps();
    double ms = 0;
    for (size_t i = before; i < all.size(); ++i)
      if (all[i] >= 1000) ms += all[i];
    return ms / 1000;
  };
  // Warm: the office starts once, outside the timing.
  excel();
  Export(show, "impress_pdf_Export", plat::ResolvePath("C:\\bench\\warm.pdf"));

  struct Case {
    const char* name;
    std::function<void()> library;
    fs::path source;
    const char* filter;
    std::vector<double> lib, bare;
    double pause = 0;
    // Per call: the time of each engine it ran, and the rest (its own work).
    std::map<std::string, std::vector<double>> engines;
    std::string file;  // a deck named on the command line (its case has no name)
  };
  std::vector<Case> cases = {
      {"20-sheet workbook", excel, book, "calc_pdf_Export", {}, {}, 0, {}, {}},
      {"20 sheets, printer", excel2, book, "calc_pdf_Export", {}, {}, 0, {}, {}},
      {"50-slide presentation", powerpoint, show, "impress_pdf_Export", {}, {}, 0, {}, {}},
      {"transparent deck", transparent, deck, "impress_pdf_Export", {}, {}, 0, {}, {}},
  };
  for (const fs::path& file : decks) {
    auto convert = [&v, file] {
      const std::string source = "C:\\bench\\" + file.filename().string();
      v.CreatePDFfromPowerPoint(source + ".pdf", source, int32_t(-1), int32_t(-1), true,
                                std::string(), false, false, std::string(), false);
    };
    cases.push_back({nullptr, convert, file, "impress_pdf_Export", {}, {}, 0, {}, file.filename()});
  }
  for (int r = 0; r < rounds; ++r) {
    for (Case& c : cases) {
      c.bare.push_back(
          Export(c.source, c.filter, fs::path(c.source).replace_extension(".bare.pdf")));
      const std::map<std::string, double> before = plat::EngineSeconds();
      const auto start = Clock::now();
      c.pause = pauses(c.library);
      const double took = Seconds(Clock::now() - start);
      c.lib.push_back(took);
      double engines = 0;
      for (const auto& [engine, seconds] : plat::EngineSeconds()) {
        const auto was = before.find(engine);
        const double spent = seconds - (was == before.end() ? 0 : was->second);
        c.engines[engine].push_back(spent);
        engines += spent;
      }
      c.engines["(the rest: the call's own work)"].push_back(took - engines);
    }
  }
  std::printf("rounds %d (fixed pauses on a virtual clock, reported apart)\n", rounds);
  for (const Case& c : cases) {
    const double l = Median(c.lib), b = Median(c.bare);
    std::printf("%-22s library %.3f s (+ %.0f s of pauses)  export %.3f s  ratio %.2f\n",
                c.name ? c.name : c.file.c_str(), l, c.pause, b, l / b);
    std::error_code ec;
    const auto size = [&](const fs::path& pdf) { return double(fs::file_size(pdf, ec)) / 1024; };
    if (c.source == deck || !c.name) {
      const fs::path out =
          c.name ? plat::ResolvePath("C:\\bench\\deck.pdf") : fs::path(c.source.string() + ".pdf");
      const fs::path own = fs::path(c.source).replace_extension(".bare.pdf");
      const auto [images, jpegMasks] = ImageObjects(out);
      const auto [ownImages, ownJpegMasks] = ImageObjects(own);
      std::printf("    PDF %.0f KB, the office's own export %.0f KB (%.2f x)\n", size(out),
                  size(own), size(out) / size(own));
      std::printf("    image objects %d (soft masks as JPEG %d), the office's %d (%d)\n", images,
                  jpegMasks, ownImages, ownJpegMasks);
    }
    for (const auto& [engine, seconds] : c.engines)
      std::printf("    %-36s %.3f s  %4.1f %%\n", engine.c_str(), Median(seconds),
                  100 * Median(seconds) / l);
  }
  // The join alone: the same sheets' PDFs (CreatePDFfromExcel2 each) merged as they are, and
  // the join on copies of that merge.
  std::vector<plat::Variant> parts;
  for (int i = 1; i <= 20; ++i) {
    const std::string part = "C:\\bench\\sheet" + std::to_string(i) + ".pdf";
    v.CreatePDFfromExcel2(part, std::string("C:\\bench\\book.xlsx"), plat::Variant(int16_t(i)),
                          std::string("A1:F60"), std::string(), std::string(), false, false,
                          std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0,
                          0.0, 0.0, int32_t(1), std::string(), true);
    parts.push_back(plat::Variant(part));
  }
  plat::Variant list(plat::VArray(0, parts));
  v.CreatePDFfromMultiPDF(std::string("C:\\bench\\merged.pdf"), list);
  const fs::path merged = plat::ResolvePath("C:\\bench\\merged.pdf");
  const fs::path joined = plat::ResolvePath("C:\\bench\\joined.pdf");
  std::vector<double> join;
  for (int r = 0; r < rounds; ++r) {
    fs::copy_file(merged, joined, fs::copy_options::overwrite_existing);
    join.push_back(Time([&] { plat::pdf::ShareRepeatedFonts(joined.string(), ""); }));
  }
  auto fonts = [](const fs::path& pdf) {
    return plat::CommandOutput("pdffonts '" + pdf.string() + "' 2>/dev/null | tail -n +3 | wc -l");
  };
  std::error_code ec;
  const fs::path own = fs::path(book).replace_extension(".bare.pdf");
  const double call = Median(std::find_if(cases.begin(), cases.end(), [](const Case& c) {
                               return c.name && std::string(c.name) == "20 sheets, printer";
                             })->lib);
  std::printf(
      "joining the fonts of the 20 sheets' PDFs merged: %.3f s (%.1f %% of the printer "
      "form's call)\n",
      Median(join), 100 * Median(join) / call);
  std::printf(
      "    merged as they are %.0f KB, %s fonts; joined %.0f KB, %s fonts; the printer "
      "form %.0f KB; the office's own export %.0f KB, %s fonts\n",
      double(fs::file_size(merged, ec)) / 1024, Trimmed(fonts(merged)).c_str(),
      double(fs::file_size(joined, ec)) / 1024, Trimmed(fonts(joined)).c_str(),
      double(fs::file_size(plat::ResolvePath("C:\\bench\\book2.pdf"), ec)) / 1024,
      double(fs::file_size(own, ec)) / 1024, Trimmed(fonts(own)).c_str());
  plat::office::ShutdownOffices();
  return 0;
}
