// Images to PDF and the first call of a process, each against the bare engine, whole
// processes on both sides, interleaved in one run (so that a loaded machine slows both):
//
//   CreatePDFfromMultiImage of 200 flat PNGs, 20 photo-like PNGs, 200 JPEGs, 50 16-bit
//   photo-like PNGs, 20 photo-like LZW TIFFs, 20 black-and-white LZW TIFF pages, and 20 and
//   2000 small JPEGs (the time a picture takes in a long list and a short one)  against
//   img2pdf on the same files (time, and the size of the output);
//   CreatePDFfromImageFile of one flat PNG, one photo-like PNG, one JPEG     against img2pdf;
//   the first call of a process (GetNumPagesPDF of a 10-page PDF)            against qpdf
//   --show-npages.
//
// The library's side runs in a process of its own (`folivex-bench-client`, which links
// nothing but the automation client), in the same temporary platform root, so that both sides pay
// for starting a process. Prints the median of the rounds and the ratios.
//
//   folivex-images-bench [rounds]      (default 3; 0: make the files, keep the root and
//                                       print it, for profiling)
#include <sys/wait.h>
#include <unistd.h>

#include <Magick++.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "bench_harness.h"
#include "pdf_fixtures.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
// A flat picture, as a screenshot or a diagram: a few areas of plain colour.
void WriteFlatPng(const fs::path& file, int seed) {
  Magick::Image image(Magick::Geometry(1200, 900), Magick::Color("white"));
  std::list<Magick::Drawable> draw;
  for (int k = 0; k < 12; ++k) {
    const int x = (seed * 37 + k * 97) % 1000, y = (seed * 53 + k * 61) % 700;
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%02x%02x%02x", (seed * 40 + k * 20) % 256,
                  (k * 70) % 256, (seed * 11 + k * 90) % 256);
    draw.push_back(Magick::DrawableFillColor(Magick::Color(colour)));
    draw.push_back(Magick::DrawableRectangle(x, y, x + 150 + k * 5, y + 120));
  }
  image.draw(draw);
  image.write(file.string());
}

// `count` pictures made of `base` rolled (dx, dy) pixels further each, written by the coder
// `magick` ("PNG", "JPEG", "TIFF") as `<folder>/<prefix><n>.<extension>`: their paths.
std::vector<std::string> WriteRolled(const Magick::Image& base, int count, int dx, int dy,
                                     const fs::path& folder, const std::string& prefix,
                                     const std::string& magick, const std::string& extension) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    Magick::Image copy = base;
    copy.roll(i * dx, i * dy);
    const fs::path f = folder / (prefix + std::to_string(i) + "." + extension);
    copy.write(magick + ":" + f.string());
    files.push_back(f.string());
  }
  return files;
}

uintmax_t Size(const fs::path& p) {
  return fs::file_size(p);
}

struct Case {
  std::string name;
  std::vector<std::string> library, bare;
  fs::path libraryOut, bareOut;
  int pages = 0;  // 0: no output to compare
  std::vector<double> libraryTimes, bareTimes;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  plat::ScopedTestRoot root;
  RegisterServersOrExit({ACROBAT_SERVER, CORVANE_LIBRARY});
  Magick::InitializeMagick(nullptr);
  const fs::path dir = plat::ResolvePath("C:\\bench");
  fs::create_directories(dir / "flat");
  fs::create_directories(dir / "photo");
  fs::create_directories(dir / "jpeg");
  for (const char* folder : {"deep", "tiff", "pages", "small"})
    fs::create_directories(dir / folder);

  std::vector<std::string> flat, photo, jpeg, deep, tiff, pages, small;
  for (int i = 0; i < 200; ++i) {
    fs::path f = dir / "flat" / ("f" + std::to_string(i) + ".png");
    WriteFlatPng(f, i);
    flat.push_back(f.string());
  }
  {
    // Photo-like: a plasma fractal, noisy and smooth as a photograph, about 1.2 MB as PNG.
    Magick::Image plasma(Magick::Geometry(1000, 750), Magick::Color("white"));
    plasma.read("plasma:fractal");
    plasma.depth(8);
    photo = WriteRolled(plasma, 20, 41, 29, dir / "photo", "p", "PNG", "png");
    Magick::Image big(Magick::Geometry(1200, 900), Magick::Color("white"));
    big.read("plasma:fractal");
    big.quality(85);
    jpeg = WriteRolled(big, 200, 13, 7, dir / "jpeg", "j", "JPEG", "jpg");
  }
  {
    // 16-bit photo-like PNGs in sRGB's encoding, as ImageMagick writes them (about 2 MB each).
    Magick::Image plasma(Magick::Geometry(600, 450), Magick::Color("white"));
    plasma.read("plasma:fractal");
    plasma.depth(16);
    plasma.defineValue("png", "color-type", "2");
    deep = WriteRolled(plasma, 50, 23, 17, dir / "deep", "d", "PNG", "png");
    // Photo-like TIFFs, LZW-compressed as scanners and editors write them.
    Magick::Image rgb(Magick::Geometry(1000, 750), Magick::Color("white"));
    rgb.read("plasma:fractal");
    rgb.depth(8);
    rgb.compressType(MagickCore::LZWCompression);
    tiff = WriteRolled(rgb, 20, 37, 11, dir / "tiff", "t", "TIFF", "tif");
    // Black-and-white pages at 200 dpi (A4), lines of word-like marks, LZW-compressed.
    for (int i = 0; i < 20; ++i) {
      Magick::Image page(Magick::Geometry(1654, 2339), Magick::Color("white"));
      std::list<Magick::Drawable> marks{Magick::DrawableFillColor(Magick::Color("black"))};
      for (int line = 0; line < 60; ++line)
        for (int x = 150, w = 0; x < 1500; x += w + 18) {
          w = 20 + (line * 31 + x * 7 + i * 13) % 90;
          marks.push_back(
              Magick::DrawableRectangle(x, 150 + line * 34, x + w, 150 + line * 34 + 16));
        }
      page.draw(marks);
      page.type(Magick::BilevelType);
      page.depth(1);
      page.compressType(MagickCore::LZWCompression);
      fs::path f = dir / "pages" / ("b" + std::to_string(i) + ".tif");
      page.write("TIFF:" + f.string());
      pages.push_back(f.string());
    }
    // Small distinct JPEGs (640 x 480, about 60 KB).
    Magick::Image base(Magick::Geometry(640, 480), Magick::Color("white"));
    base.read("plasma:fractal");
    base.quality(85);
    small = WriteRolled(base, 2000, 7, 3, dir / "small", "s", "JPEG", "jpg");
  }
  plat::acrobat::testing::WriteManyPages(dir / "ten.pdf", 10);

  const std::string client = BENCH_CLIENT;
  auto imageCase = [&](std::string name, const std::string& member,
                       const std::vector<std::string>& files, const std::string& tag) {
    Case c;
    c.name = std::move(name);
    c.libraryOut = dir / ("lib-" + tag + ".pdf");
    c.bareOut = dir / ("bare-" + tag + ".pdf");
    c.library = {client, member, c.libraryOut.string()};
    c.bare = {"img2pdf", "-o", c.bareOut.string()};
    for (const std::string& f : files) {
      c.library.push_back(f);
      c.bare.push_back(f);
    }
    c.pages = static_cast<int>(files.size());
    return c;
  };
  std::vector<Case> cases;
  cases.push_back(imageCase("200 flat PNGs (multi)", "multi", flat, "flat"));
  cases.push_back(imageCase("20 photo-like PNGs (multi)", "multi", photo, "photo"));
  cases.push_back(imageCase("200 JPEGs (multi)", "multi", jpeg, "jpeg"));
  cases.push_back(imageCase("50 16-bit photo PNGs (multi)", "multi", deep, "deep"));
  cases.push_back(imageCase("20 LZW TIFF photos (multi)", "multi", tiff, "tiff"));
  cases.push_back(imageCase("20 black-and-white TIFFs (multi)", "multi", pages, "pages"));
  cases.push_back(imageCase("20 small JPEGs (multi)", "multi",
                            std::vector<std::string>(small.begin(), small.begin() + 20),
                            "small20"));
  cases.push_back(imageCase("2000 small JPEGs (multi)", "multi", small, "small2000"));
  cases.push_back(imageCase("1 flat PNG (one image)", "one", {flat[0]}, "flat1"));
  cases.push_back(imageCase("1 photo-like PNG (one image)", "one", {photo[0]}, "photo1"));
  cases.push_back(imageCase("1 JPEG (one image)", "one", {jpeg[0]}, "jpeg1"));
  {
    Case c;
    c.name = "first call (page count, 10 pages)";
    c.library = {client, "count", (dir / "ten.pdf").string()};
    c.bare = {"qpdf", "--show-npages", (dir / "ten.pdf").string()};
    cases.push_back(c);
  }

  const std::string rootText = root.path().string();
  if (rounds == 0) {
    // For profiling: the files made, the root kept and the library's commands printed.
    std::printf("FOLIVEX_ROOT=%s\n", rootText.c_str());
    for (const Case& c : cases)
      std::printf("%s %s %s ...\n", c.library[0].c_str(), c.library[1].c_str(),
                  c.library[2].c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
  for (int r = 0; r < rounds; ++r) {
    for (Case& c : cases) {
      c.bareTimes.push_back(Time([&] { RunOrExit(c.bare); }));
      c.libraryTimes.push_back(Time([&] { RunOrExit(c.library, {"FOLIVEX_ROOT=" + rootText}); }));
    }
  }
  std::printf("%-36s %10s %10s %6s %12s %12s %6s\n", "case", "library s", "engine s", "ratio",
              "library MB", "engine MB", "ratio");
  for (const Case& c : cases) {
    const double l = Median(c.libraryTimes), b = Median(c.bareTimes);
    std::printf("%-36s %10.3f %10.3f %6.2f", c.name.c_str(), l, b, l / b);
    if (c.pages) {
      if (plat::acrobat::testing::PageCountOf(c.libraryOut) != c.pages) {
        std::fprintf(stderr, "\n%s: wrong page count\n", c.name.c_str());
        return 1;
      }
      const double ls = Size(c.libraryOut) / 1e6, bs = Size(c.bareOut) / 1e6;
      std::printf(" %12.2f %12.2f %6.2f", ls, bs, ls / bs);
    }
    std::printf("\n");
  }
  std::printf(
      "input: flat PNG %.2f MB, photo-like PNG %.2f MB, JPEG %.2f MB, 16-bit PNG %.2f MB, "
      "LZW TIFF %.2f MB, black-and-white TIFF %.3f MB, small JPEG %.3f MB each\n",
      Size(flat[0]) / 1e6, Size(photo[0]) / 1e6, Size(jpeg[0]) / 1e6, Size(deep[0]) / 1e6,
      Size(tiff[0]) / 1e6, Size(pages[0]) / 1e6, Size(small[0]) / 1e6);
  // The time a picture takes in a long list against a short one, on both sides.
  for (const Case& c : cases)
    if (c.name.starts_with("20 small") || c.name.starts_with("2000 small"))
      std::printf("%s: %.2f ms a picture (library), %.2f ms (img2pdf)\n", c.name.c_str(),
                  1000 * Median(c.libraryTimes) / c.pages, 1000 * Median(c.bareTimes) / c.pages);
  return 0;
}
