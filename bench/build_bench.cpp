// The unattended build of a project (flvx projid:1, offscreen, as the main job runs it)
// against the sum of its engines run directly on the same files, in one run, in a temporary
// platform root. Entries are images (PNG and JPEG, converted bare by ImageMagick and qpdf) and,
// with "mixed", every fourth entry a word-processor document (converted bare by LibreOffice,
// started once per document as the library starts it); the bare side ends with qpdf merging
// the parts. The fixed pauses the conversions must make (2 s and the 1 s settling test per
// distilled document) are reported apart.
//
//   folivex-build-bench [entries] [rounds] [images|mixed]     (defaults: 20, 3, images)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bare_image.h"
#include "bench_harness.h"
#include "data/builder.h"
#include "pdf_fixtures.h"
#include "setup.h"
#include "win/path.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 20;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const bool mixed = argc > 3 && std::string(argv[3]) == "mixed";
  Magick::InitializeMagick(nullptr);

  plat::ScopedTestRoot root;
  std::string error;
  if (!plat::setup::RunSetup(root.path(), error,
                             plat::setup::ReadServerList(FOLIVEX_SERVER_LIST))) {
    std::fprintf(stderr, "setup: %s\n", error.c_str());
    return 1;
  }
  const fs::path app = plat::ResolvePath("C:\\Folivex");
  const fs::path src = plat::ResolvePath("C:\\Sources");
  const fs::path bare = root.path() / "bare";
  fs::create_directories(app);
  fs::create_directories(src);
  fs::create_directories(bare);
  fs::copy_file(FLVX_PROGRAM, app / "flvx");
  fs::copy_file(FLVX_CONF, app / "flvx.conf");

  // The project: entry i is a document every fourth place with "mixed", else an image.
  std::string sql = ReadText(FLVX_SCHEMA_FILE) +
                    "insert into projects (Name) values ('Bench');"
                    "insert into options values ('', 'bench.pdf', 1, 0, 0);";
  struct Source {
    fs::path file;
    enum { Png, Jpeg, Document } kind;
  };
  std::vector<Source> sources;
  for (int i = 0; i < entries; ++i) {
    Source s;
    const std::string n = std::to_string(i);
    std::string table = "imagefile";
    if (mixed && i % 4 == 3) {
      s = {src / ("letter" + n + ".doc"), Source::Document};
      fs::copy_file(SAMPLE_DOCUMENT, s.file);
      table = "word";
    } else if (i % 2 == 0) {
      s = {src / ("photo" + n + ".png"), Source::Png};
      plat::acrobat::testing::WriteImage(s.file, "PNG", 1200, 900);
    } else {
      s = {src / ("photo" + n + ".jpg"), Source::Jpeg};
      plat::acrobat::testing::WriteImage(s.file, "JPEG", 1200, 900);
    }
    sql += "insert into " + table + " (ID, OrderNo, Path) values (1, " + n + ", '" +
           "C:\\Sources\\" + s.file.filename().string() + "');";
    sources.push_back(s);
  }
  plat::data::BuildDatabase(sql, (app / "flvx.mdb").string());

  const std::vector<std::string> env = {"FOLIVEX_ROOT=" + root.path().string(),
                                        "QT_QPA_PLATFORM=offscreen"};
  const std::string profile = "-env:UserInstallation=file://" + (root.path() / "lo").string();
  std::vector<double> build, engines;
  int documents = 0;
  for (const Source& s : sources)
    documents += s.kind == Source::Document;
  for (int r = 0; r < rounds; ++r) {
    engines.push_back(Time([&] {
      std::vector<std::string> merge = {"qpdf", "--empty", "--pages"};
      for (size_t i = 0; i < sources.size(); ++i) {
        const fs::path part = bare / ("part" + std::to_string(i) + ".pdf");
        if (sources[i].kind == Source::Document) {
          RunProgram({"soffice", profile, "--headless", "--convert-to", "pdf", "--outdir",
                      bare.string(), sources[i].file.string()},
                     true);
          fs::rename(bare / (sources[i].file.stem().string() + ".pdf"), part);
        } else {
          BareImageToPdf(sources[i].file, sources[i].kind == Source::Jpeg, part);
        }
        merge.push_back(part.string());
      }
      merge.push_back("--");
      merge.push_back((bare / "merged.pdf").string());
      RunProgram(merge, true);
    }));
    build.push_back(Time([&] { RunProgram({(app / "flvx").string(), "projid:1"}, true, env); }));
  }

  const std::string log = ReadText(app / "err.log");
  const int pages = plat::acrobat::testing::PageCountOf(app / "bench.pdf");
  const int barePages = plat::acrobat::testing::PageCountOf(bare / "merged.pdf");
  std::printf("%d entries (%d documents), %d rounds, medians:\n", entries, documents, rounds);
  const double b = Median(build), e = Median(engines), pauses = documents * 3.0;
  std::printf("  unattended build     %8.3f s   (%d pages)\n", b, pages);
  std::printf("  engines directly     %8.3f s   (%d pages)\n", e, barePages);
  std::printf("  fixed pauses         %8.3f s   (2 s + 1 s settling per document)\n", pauses);
  std::printf("  overhead above engines and pauses: %.1f %%\n", (b - pauses - e) / e * 100.0);
  if (pages != barePages || log.find('\n') != log.size() - 1) {
    std::fprintf(stderr, "the build did not convert every entry; err.log:\n%s", log.c_str());
    return 1;
  }
  return 0;
}
