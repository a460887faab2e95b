// The page count read straight from a file against qpdf's walk of the page tree, on files
// written by other programs and on damaged and hostile ones; read in pieces, from a file
// larger than they are and from one that another program changes meanwhile.
#include "plain_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_fixtures.h"
#include "pdf_tools.h"
#include "win/testing.h"

namespace plat::acrobat {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& file) {
  std::string quoted = "'";
  for (char c : file.string())
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The pages qpdf finds walking the page tree (not its root's /Count); nullopt when qpdf
// cannot list them.
std::optional<int64_t> QpdfPages(const fs::path& file) {
  const std::string out =
      plat::CommandOutput("qpdf --show-pages " + Quoted(file) + " 2>/dev/null; echo rc=$?");
  std::istringstream lines(out);
  std::string line;
  int64_t pages = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with("page ")) ++pages;
    if (line.starts_with("rc=")) return line == "rc=0" || line == "rc=3" ? pages : -1;
  }
  return std::nullopt;
}

std::optional<int64_t> PlainPages(const fs::path& file) {
  return PlainPageCount(plat::FileText(file));
}

// Expectations of a file: counted here (with qpdf's count), or left to qpdf.
enum class Expect { kCounted, kLeftToQpdf, kEither };

struct Case {
  std::string name;
  fs::path file;
  Expect expect;
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  ASSERT_TRUE(fs::exists(c.file)) << c.file;
  const std::optional<int64_t> ours = PlainPages(c.file);
  const std::optional<int64_t> qpdf = QpdfPages(c.file);
  ASSERT_TRUE(qpdf.has_value());
  // Never a count that qpdf's walk would not give.
  if (ours) {
    EXPECT_EQ(*ours, *qpdf);
  }
  if (c.expect == Expect::kCounted) {
    EXPECT_TRUE(ours.has_value()) << "left to qpdf";
  }
  if (c.expect == Expect::kLeftToQpdf) {
    EXPECT_FALSE(ours.has_value()) << "counted: " << ours.value_or(-1);
  }
}

const fs::path kQpdfFiles = fs::path(QPDF_FILES);

TEST(PlainPageCount, FilesOfQpdfsTestsCountAsQpdfWalksThem) {
  const std::vector<Case> cases = {
      {"an incremental update", kQpdfFiles / "good19.pdf", Expect::kCounted},
      {"an update over an object in an object stream",
       kQpdfFiles / "override-compressed-object.pdf", Expect::kCounted},
      {"an xref stream's number used again", kQpdfFiles / "reuse-xref-stream.pdf",
       Expect::kCounted},
      {"a hybrid file (table and /XRefStm)", kQpdfFiles / "hybrid-xref.pdf", Expect::kCounted},
      {"linearized", kQpdfFiles / "lin9.pdf", Expect::kCounted},
      {"linearized, minimal", kQpdfFiles / "minimal-linearized.pdf", Expect::kCounted},
      {"a root /Count of 0 over one page", kQpdfFiles / "many-nulls.pdf", Expect::kCounted},
      {"object streams", kQpdfFiles / "object-stream.pdf", Expect::kCounted},
      {"object streams, xref stream with a predictor", kQpdfFiles / "compress-objstm-xref.pdf",
       Expect::kCounted},
      {"a loop in the page tree", kQpdfFiles / "pages-loop.pdf", Expect::kLeftToQpdf},
      {"a page given twice", kQpdfFiles / "duplicate-page-inherited.pdf", Expect::kLeftToQpdf},
      {"pages given directly", kQpdfFiles / "direct-pages.pdf", Expect::kLeftToQpdf},
      {"the tree's root is a page", kQpdfFiles / "pages-is-page.pdf", Expect::kLeftToQpdf},
      {"a cross-reference with errors", kQpdfFiles / "xref-errors.pdf", Expect::kLeftToQpdf},
      {"damaged", kQpdfFiles / "bad33.pdf", Expect::kLeftToQpdf},
      {"updates whose /Prev loop", kQpdfFiles / "append-xref-loop.pdf", Expect::kLeftToQpdf},
      {"a TIFF predictor", kQpdfFiles / "tiff-predictor.pdf", Expect::kLeftToQpdf},
      {"an object numbered 0", kQpdfFiles / "obj0.pdf", Expect::kLeftToQpdf},
      {"no pages", kQpdfFiles / "issue-119.pdf", Expect::kEither},
  };
  for (const Case& c : cases)
    Check(c);
}

TEST(PlainPageCount, FilesOfOtherWritersCountAsQpdfWalksThem) {
  plat::ScopedTestRoot root;
  const fs::path dir = root.path();
  // Ghostscript's pdfwrite (a classic cross-reference table).
  const fs::path gs = dir / "gs.pdf";
  testing::WriteLinesWithGhostscript(gs, {{"one"}, {"two", "lines"}, {"three"}});
  // cairo, through poppler's converter.
  const fs::path cairo = dir / "cairo.pdf";
  ASSERT_EQ(plat::CommandOutput("pdftocairo -pdf " + Quoted(gs) + " " + Quoted(cairo) +
                                " >/dev/null 2>&1; echo $?"),
            "0\n");
  // qpdf: object streams with an xref stream, linearized, both, and its inspection form.
  std::vector<Case> cases = {{"Ghostscript", gs, Expect::kCounted},
                             {"cairo", cairo, Expect::kCounted}};
  const std::vector<std::pair<std::string, std::string>> rewrites = {
      {"qpdf, object streams", "--object-streams=generate"},
      {"qpdf, linearized", "--linearize"},
      {"qpdf, linearized with object streams", "--linearize --object-streams=generate"},
      {"qpdf, QDF", "--qdf"},
  };
  int k = 0;
  for (const auto& [name, options] : rewrites) {
    const fs::path out = dir / ("qpdf" + std::to_string(k++) + ".pdf");
    ASSERT_EQ(plat::CommandOutput("qpdf " + options + " " + Quoted(cairo) + " " + Quoted(out) +
                                  " >/dev/null 2>&1; echo $?"),
              "0\n")
        << name;
    cases.push_back({name, out, Expect::kCounted});
  }
  // LibreOffice's export of a text file of three pages, with a profile of its own.
  {
    const fs::path text = dir / "office.txt";
    std::ofstream(text) << std::string(150, '\n') << "end\n";
    const std::string profile = "file://" + (dir / "office-profile").string();
    ASSERT_EQ(
        plat::CommandOutput("cd " + Quoted(dir) + " && timeout 120 soffice " +
                            Quoted("-env:UserInstallation=" + profile) +
                            " --headless --convert-to pdf office.txt >/dev/null 2>&1; echo $?"),
        "0\n");
    cases.push_back({"LibreOffice", dir / "office.pdf", Expect::kCounted});
  }
  // Manuals shipped with the system, where present.
  for (const char* manual : {"/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf",
                             "/usr/share/doc/libtasn1-doc/libtasn1.pdf"})
    if (fs::exists(manual)) cases.push_back({manual, manual, Expect::kCounted});
  for (const Case& c : cases)
    Check(c);
}

const std::string kCatalogue = "<< /Type /Catalog /Pages 2 0 R >>";
std::string Page(int parent = 2) {
  return "<< /Type /Page /Parent " + std::to_string(parent) +
         " 0 R /MediaBox [0 0 612 792] /Resources << /Kids [9 0 R] >> >>";
}

TEST(PlainPageCount, HostileFilesNeverGiveACountQpdfWouldNot) {
  plat::ScopedTestRoot root;
  struct Made {
    std::string name;
    std::string bytes;
    Expect expect;
    std::optional<int64_t> pages;  // what the count must be when it is given
  };
  std::string deep;
  {
    // 300 nodes one inside the other, one page at the bottom.
    std::vector<std::string> bodies = {kCatalogue};
    for (int i = 0; i < 300; ++i)
      bodies.push_back("<< /Type /Pages /Kids [" + std::to_string(i + 3) + " 0 R] /Count 1" +
                       (i ? " /Parent " + std::to_string(i + 1) + " 0 R" : std::string()) + " >>");
    bodies.push_back(Page(301));
    deep = testing::WrittenPdf(bodies);
  }
  const std::string plain = testing::WrittenPdf(
      {kCatalogue, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", Page(), Page()});
  const std::vector<Made> made = {
      {"pages with /Kids inside their resources", plain, Expect::kCounted, 2},
      {"a huge claimed /Count",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2147483647 >>",
                            Page(), Page()}),
       Expect::kCounted, 2},
      {"a node whose kid is its parent",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                            "<< /Type /Pages /Kids [2 0 R] /Parent 2 0 R /Count 1 >>"}),
       Expect::kLeftToQpdf, std::nullopt},
      {"a kid that is the catalogue",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R 1 0 R] /Count 2 >>", Page()}),
       Expect::kLeftToQpdf, std::nullopt},
      {"a page given twice",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", Page()}),
       Expect::kLeftToQpdf, std::nullopt},
      {"a kid that is no dictionary",
       testing::WrittenPdf(
           {kCatalogue, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", Page(), "42"}),
       Expect::kLeftToQpdf, std::nullopt},
      {"a kid that is missing",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>", Page()}),
       Expect::kLeftToQpdf, std::nullopt},
      {"a node of escaped names",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /K#69ds [3 0 R] /Count 1 >>", Page()}),
       Expect::kCounted, 1},
      {"a tree deeper than is read here", deep, Expect::kLeftToQpdf, std::nullopt},
      {"offsets that miss their objects",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page()}, "",
                           "%junk junk\n"),
       Expect::kLeftToQpdf, std::nullopt},
      {"truncated", plain.substr(0, plain.size() / 2), Expect::kLeftToQpdf, std::nullopt},
      {"a small file claiming object 15,999,999",
       plain.substr(0, plain.find("trailer")) + "15999999 1\n0000000009 00000 n \n" +
           plain.substr(plain.find("trailer")),
       Expect::kLeftToQpdf, std::nullopt},
      {"startxref pointing nowhere",
       plain.substr(0, plain.rfind("startxref")) + "startxref\n7\n%%EOF\n", Expect::kLeftToQpdf,
       std::nullopt},
      {"an /Encrypt entry",
       testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", Page(),
                            "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"},
                           "/Encrypt 4 0 R"),
       Expect::kLeftToQpdf, std::nullopt},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    const fs::path file = root.path() / "made.pdf";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << m.bytes;
    Check({m.name, file, m.expect});
    if (m.pages) {
      EXPECT_EQ(PlainPageCount(m.bytes), m.pages);
    }
  }
}

TEST(PlainPageCount, EncryptedFilesAreLeftToQpdf) {
  plat::ScopedTestRoot root;
  const fs::path gs = root.path() / "gs.pdf";
  testing::WriteLinesWithGhostscript(gs, {{"one"}, {"two"}});
  for (const std::string key : {"40", "128", "256"}) {
    SCOPED_TRACE(key);
    const fs::path locked = root.path() / ("locked" + key + ".pdf");
    ASSERT_EQ(plat::CommandOutput("qpdf --allow-weak-crypto --encrypt '' owner " + key + " -- " +
                                  Quoted(gs) + " " + Quoted(locked) + " >/dev/null 2>&1; echo $?"),
              "0\n");
    EXPECT_FALSE(PlainPages(locked).has_value());
  }
}

// A file's bytes as the count asks for them, through the file held open: how many it read
// and the most at once; after the read numbered `changeAt` (0 for the first), `change` is
// done to the file, as another program would do it meanwhile.
class WatchedBytes : public FileBytes {
 public:
  explicit WatchedBytes(const fs::path& file, int changeAt = -1, std::function<void()> change = {})
      : file_(BytesOnDisk::Open(file)), changeAt_(changeAt), change_(std::move(change)) {
    if (!file_) throw std::runtime_error("cannot open " + file.string());
  }
  uint64_t Size() const override { return file_->Size(); }
  size_t Read(uint64_t offset, char* out, size_t length) const override {
    if (reads_++ == changeAt_) change_();
    read_ += length;
    largest_ = std::max(largest_, length);
    return file_->Read(offset, out, length);
  }
  int reads() const { return reads_; }
  uint64_t read() const { return read_; }
  size_t largest() const { return largest_; }

 private:
  std::unique_ptr<BytesOnDisk> file_;
  int changeAt_;
  std::function<void()> change_;
  mutable int reads_ = 0;
  mutable uint64_t read_ = 0;
  mutable size_t largest_ = 0;
};

// Pieces of any size, down to a few bytes (every word, line and stream then lies across them),
// give the count of the file in memory, which is qpdf's walk: qpdf's files, a Ghostscript
// file, and qpdf's rewrite of it with object streams and a cross-reference stream.
TEST(PlainPageCount, PiecesOfAnySizeGiveTheWholeFilesCount) {
  plat::ScopedTestRoot root;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kQpdfFiles))
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  const fs::path gs = root.path() / "gs.pdf", packed = root.path() / "packed.pdf";
  testing::WriteLinesWithGhostscript(gs, {{"one"}, {"two"}, {"three"}});
  ASSERT_EQ(plat::CommandOutput("qpdf --object-streams=generate " + Quoted(gs) + " " +
                                Quoted(packed) + " >/dev/null 2>&1; echo $?"),
            "0\n");
  files.push_back(gs);
  files.push_back(packed);
  int counted = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::vector<std::pair<int64_t, int64_t>> whole;
    const std::optional<int64_t> inMemory = PlainPageCount(plat::FileText(file), &whole);
    if (inMemory) {
      EXPECT_EQ(inMemory, QpdfPages(file));
      ++counted;
    }
    for (size_t piece : {size_t(7), size_t(16), size_t(61), size_t(4096), kCountPieceBytes}) {
      SCOPED_TRACE(piece);
      const WatchedBytes bytes(file);
      std::vector<std::pair<int64_t, int64_t>> pages;
      CountedPieces read;
      EXPECT_EQ(PlainPageCount(bytes, &pages, &read, piece), inMemory);
      if (!inMemory) continue;
      EXPECT_EQ(pages, whole);
      EXPECT_LE(bytes.largest(), piece);
      EXPECT_TRUE(read.Holds(WatchedBytes(file)));
    }
  }
  EXPECT_GE(counted, 10);
}

// A file far larger than the pieces, whose page tree lies at its start and its end (an 8 MB
// stream between): only the pieces that hold the tree and the cross-reference are read, and
// the pages are those pdfinfo and mutool find.
TEST(PlainPageCount, AFileIsReadOnlyWhereItsTreeIs) {
  plat::ScopedTestRoot root;
  const size_t filler = size_t(8) << 20;
  const fs::path file = root.path() / "large.pdf";
  std::ofstream(file, std::ios::binary) << testing::WrittenPdf({
      kCatalogue,
      "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 4 >>",
      Page(),
      "<< /Length " + std::to_string(filler) + " >>\nstream\n" + std::string(filler, 'x') +
          "\nendstream",
      Page(),
      "<< /Type /Pages /Kids [7 0 R 8 0 R] /Parent 2 0 R /Count 2 >>",
      Page(6),
      Page(6),
  });
  ASSERT_EQ(testing::PdfInfoField(file, "Pages"), "4");
  ASSERT_EQ(testing::PagesListedByMutool(file), 4);
  const WatchedBytes bytes(file);
  std::vector<std::pair<int64_t, int64_t>> pages;
  EXPECT_EQ(PlainPageCount(bytes, &pages), 4);
  EXPECT_EQ(pages, (std::vector<std::pair<int64_t, int64_t>>{{3, 0}, {5, 0}, {7, 0}, {8, 0}}));
  EXPECT_LE(bytes.largest(), kCountPieceBytes);
  EXPECT_LT(bytes.read(), fs::file_size(file) / 16) << bytes.reads() << " reads";
}

// A file that another program rewrites in place (as another version of the same length, its
// tree of three pages where it had two) or cuts short while it is counted, at every read the
// count makes: never a fault, and a count that holds for the file as it is is that file's
// count (pdfinfo's); one from bytes of the version before, or of both, does not hold.
TEST(PlainPageCount, AFileChangedWhileCountedIsNeverCountedAsAnotherVersion) {
  plat::ScopedTestRoot root;
  const fs::path file = root.path() / "changing.pdf", other = root.path() / "other.pdf";
  // The same tree but for a third kid, in as many bytes.
  const std::string before = testing::WrittenPdf(
      {kCatalogue, "<< /Type /Pages /Kids [3 0 R 4 0 R" + std::string(6, ' ') + "] /Count 2 >>",
       Page(), Page(), Page()});
  const std::string after =
      testing::WrittenPdf({kCatalogue, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                           Page(), Page(), Page()});
  ASSERT_EQ(before.size(), after.size());
  std::ofstream(file, std::ios::binary) << before;
  std::ofstream(other, std::ios::binary) << after;
  ASSERT_EQ(testing::PdfInfoField(file, "Pages"), "2");
  ASSERT_EQ(testing::PdfInfoField(other, "Pages"), "3");
  const size_t piece = 16;
  const int reads = [&] {
    const WatchedBytes whole(file);
    EXPECT_EQ(PlainPageCount(whole, nullptr, nullptr, piece), 2);
    return whole.reads();
  }();
  ASSERT_GT(reads, 20);
  struct Change {
    const char* name;
    std::function<void()> change;
    std::optional<int64_t> pagesAfter;  // the file's pages once changed
  } changes[] = {
      {"rewritten", [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << after; }, 3},
      {"cut short", [&] { fs::resize_file(file, before.size() / 2); }, std::nullopt},
  };
  for (const Change& c : changes) {
    int held = 0, refused = 0;
    for (int at = 0; at <= reads; ++at) {
      SCOPED_TRACE(std::string(c.name) + " at read " + std::to_string(at));
      std::ofstream(file, std::ios::binary | std::ios::trunc) << before;
      const WatchedBytes bytes(file, at, c.change);
      CountedPieces read;
      const std::optional<int64_t> pages = PlainPageCount(bytes, nullptr, &read, piece);
      if (bytes.reads() <= at) c.change();  // after the count
      if (pages && read.Holds(WatchedBytes(file))) {
        EXPECT_EQ(pages, c.pagesAfter);
        ++held;
      } else {
        ++refused;
      }
    }
    // Changed before the first read, the file is counted as it is; changed after the last,
    // the count is the earlier version's and does not hold.
    EXPECT_EQ(held > 0, c.pagesAfter.has_value());
    EXPECT_GT(refused, 0);
  }
}

}  // namespace
}  // namespace plat::acrobat
