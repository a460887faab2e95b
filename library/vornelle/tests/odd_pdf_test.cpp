// Odd and hostile inputs of the PDF members: page trees that readers read otherwise than qpdf's
// walk, page labels after merges, pages whose text has no end, and what the caller is told.
// Files of other programs' test suites (page_trees/README.md) and files written here by hand or
// made at run time; every result is checked with tools not ours (pdfinfo, pdftotext, qpdf).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "acrobat_root_test.h"
#include "automation/error.h"
#include "automation/testing/error_of.h"
#include "pdf_fixtures.h"
#include "pdf_tools.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = plat::acrobat::testing;
using plat::Variant;
using plat::testing::ErrorFrom;
using testing::Client;

constexpr int32_t kDamaged = static_cast<int32_t>(0x80041004u);
constexpr int32_t kBeyondBound = static_cast<int32_t>(0x80041007u);

// A stream object holding `data` compressed.
std::string FlateStream(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
  packed.resize(size);
  return "<< /Length " + std::to_string(size) + " /Filter /FlateDecode >>\nstream\n" + packed +
         "\nendstream";
}

// A stream object whose data, `block` again and again up to `size` bytes, is compressed as it
// is made: a small file that decompresses to far more.
std::string BombStream(const std::string& block, size_t size) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string packed, out(1 << 16, '\0');
  auto feed = [&](const std::string& in, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  for (size_t done = 0; done < size; done += block.size())
    feed(block, Z_NO_FLUSH);
  feed("", Z_FINISH);
  deflateEnd(&z);
  return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
         packed + "\nendstream";
}

// One page whose content is `content` (a stream object, object 4), Helvetica as /F1.
std::string OnePage(const std::string& content) {
  return fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                         "/Resources << /Font << /F1 5 0 R >> >> >>",
                         content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

// The pages pdftotext reads in a file (one form feed ends each).
int PagesRead(const fs::path& file) {
  const std::string text = fx::PdfToText(file).output;
  return static_cast<int>(std::count(text.begin(), text.end(), '\f'));
}

// The page-label ranges of a file as qpdf's JSON gives them, on one line ("[]" for none).
std::string LabelRanges(const fs::path& file) {
  std::string json = fx::RunProgram({"qpdf", "--no-warn", "--warning-exit-0", "--json=2",
                                     "--json-key=pagelabels", file.string()})
                         .output;
  json.erase(std::remove_if(json.begin(), json.end(), [](char c) { return std::isspace(c); }),
             json.end());
  const size_t at = json.find("\"pagelabels\":");
  return at == std::string::npos ? json : json.substr(at + 13, json.size() - at - 14);
}

class OddPdfs : public testing::AcrobatRootTest {
 protected:
  void SetUp() override {
    AcrobatRootTest::SetUp();
    for (const auto& entry : fs::directory_iterator(PAGE_TREES))
      if (entry.path().extension() == ".pdf")
        fs::copy_file(entry.path(), HostOf(entry.path().filename().string()));
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(HostOf(name), std::ios::binary) << bytes;
  }
};

// Which readers read a case's pages so (each reads some odd trees otherwise: pdfinfo takes the
// root's /Count, mutool lists the kids as far as that count, pdftotext reads the pages it can
// draw).
enum Readers { kPdfinfo = 1, kMutool = 2, kPdftotext = 4 };

// One page with a line of text: its body for WrittenPdf, with `extra` in its dictionary.
std::string TextPage(int parent, int content, const std::string& extra = "") {
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [0 0 300 300] " +
         "/Contents " + std::to_string(content) + " 0 R /Resources << /Font << /F1 5 0 R >> >> " +
         extra + ">>";
}
std::string Line(const std::string& text) {
  return FlateStream("BT /F1 12 Tf 20 200 Td (" + text + ") Tj ET");
}

// Page trees that readers read otherwise than qpdf's walk: a catalogue whose /Pages leads
// straight to a page (pdf.js's issue21436.pdf, and one written here), or to an inner node of
// a larger tree; a tree that leads back into itself (pdf.js's Pages-tree-refs.pdf) or to its
// root; /Kids holding a page, a missing object, a string and a number; a tree with a lost page
// and a dictionary that is no page (format-corpus's T02-02_003); a kid whose /Kids is no array.
// Each member counts, reads, merges and prints the pages readers read.
TEST_F(OddPdfs, PageTreesAreReadAsReadersReadThem) {
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  Write("kids.pdf", fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R 9 0 R (a string) 7] /Count 4 >>",
                                    TextPage(2, 4), Line("Kidpage text"), font}));
  // As itext's PagesDocument07.pdf: the second kid, no /Type, names a page as its /Kids;
  // readers take the kid for a page and pass over what it names.
  const std::string untyped = "/MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >> ";
  Write("not-an-array.pdf",
        fx::WrittenPdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
             TextPage(2, 4), Line("alpha"), font,
             "<< /Parent 2 0 R /Contents 7 0 R " + untyped + "/Kids 8 0 R >>", Line("beta"),
             "<< /Parent 6 0 R /Contents 9 0 R " + untyped + ">>", Line("gamma")}));
  // The catalogue leads to the inner node of alpha and beta; the root above holds gamma too.
  Write("inner.pdf",
        fx::WrittenPdf(
            {"<< /Type /Catalog /Pages 3 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
             "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 >>", TextPage(2, 10), font,
             TextPage(3, 8), TextPage(3, 9), Line("alpha"), Line("beta"), Line("gamma")}));
  Write("page-root.pdf", fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Page /MediaBox [0 0 300 300] /Contents 3 0 R "
                                         "/Resources << /Font << /F1 5 0 R >> >> >>",
                                         Line("solo"), "<< >>", font}));
  Write("back-to-root.pdf", fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
                                            TextPage(2, 4), Line("once"), font}));
  Write("unclaimed.pdf", fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 1 >>",
                                         TextPage(2, 4), Line("counted"), font}));
  Write("twice.pdf", fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
                                     TextPage(2, 4), Line("again"), font}));
  fx::WritePdf(HostOf("one.pdf"), {{{"first"}}});
  struct Case {
    const char* file;
    int pages;
    int readers;             // which read so many pages
    const char* word;        // a word of its text
    const char* other = "";  // a word of the file that is on none of its pages
  };
  const Case cases[] = {
      {"issue21436.pdf", 1, kPdfinfo | kPdftotext, ""},
      {"page-root.pdf", 1, kPdfinfo | kPdftotext, "solo"},
      {"Pages-tree-refs.pdf", 1, kMutool | kPdftotext, "Testcase:"},
      {"back-to-root.pdf", 1, kMutool | kPdftotext, "once"},
      {"kids.pdf", 4, kPdfinfo | kMutool, "Kidpage"},
      {"T02-02_003_page-tree-different-kids.pdf", 3, kPdfinfo | kMutool, "Hello"},
      {"unclaimed.pdf", 1, kPdfinfo | kMutool | kPdftotext, "counted"},
      {"not-an-array.pdf", 2, kPdfinfo | kMutool, "beta", "gamma"},
      {"inner.pdf", 2, kPdfinfo | kMutool | kPdftotext, "beta", "gamma"},
      {"twice.pdf", 2, kPdfinfo | kMutool | kPdftotext, "again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = HostOf(c.file);
    if (c.readers & kPdfinfo) {
      ASSERT_EQ(fx::PdfInfoField(file, "Pages"), std::to_string(c.pages));
    }
    if (c.readers & kMutool) {
      ASSERT_EQ(fx::PagesListedByMutool(file), c.pages);
    }
    if (c.readers & kPdftotext) {
      ASSERT_EQ(PagesRead(file), c.pages);
    }
    EXPECT_EQ(Client(*v).GetNumPagesPDF(Path(c.file)), c.pages);

    Client(*v).CreateTextfileFromPDF(Path(c.file), Path("out.txt"));
    const std::string text = plat::FileText(HostOf("out.txt"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.pages) << text;
    EXPECT_NE(text.find(c.word), std::string::npos) << text;  // "" is found anywhere
    if (*c.other) {
      EXPECT_EQ(text.find(c.other), std::string::npos) << text;
    }

    // A merge holds the pages and only them, in a tree poppler and qpdf take as it is.
    Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"),
                                     plat::MakeArray({Path("one.pdf"), Path(c.file)}));
    const fs::path merged = HostOf("merged.pdf");
    EXPECT_EQ(fx::PdfInfoField(merged, "Pages"), std::to_string(1 + c.pages));
    EXPECT_EQ(fx::PagesListedByMutool(merged), 1 + c.pages);
    EXPECT_EQ(PagesRead(merged), 1 + c.pages);
    const fx::ProgramResult info = fx::RunProgram({"pdfinfo", merged.string()});
    EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
    const fx::ProgramResult check = fx::CheckWithQpdf(merged);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    const std::string mergedText = fx::PdfToText(merged).output;
    EXPECT_NE(mergedText.find(c.word), std::string::npos);
    if (*c.other) {
      EXPECT_EQ(mergedText.find(c.other), std::string::npos) << mergedText;
    }

    // Printing prints them.
    fs::remove_all(plat::ResolvePath("C:\\Printed"));
    fs::create_directories(plat::ResolvePath("C:\\Printed"));
    Client(*v).PrintPDF(Path(c.file), std::string("Print to Folder"));
    std::vector<fs::path> printed;
    for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\Printed")))
      printed.push_back(e.path());
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(fx::PdfInfoField(printed[0], "Pages"), std::to_string(c.pages));
    EXPECT_EQ(fx::CheckWithQpdf(printed[0]).exitCode, 0);
  }
}

// Page labels after merges: pages of a file without labels number on in decimal beside files
// with labels (qpdf's own merge gives them a start and no style, shown blank); files none of
// which has labels give no label tree, however many.
TEST_F(OddPdfs, PageLabelsAfterMerges) {
  fs::copy_file(fs::path(MERGE_INPUTS) / "11-pages-with-labels.pdf", HostOf("labels.pdf"));
  fx::WritePdf(HostOf("plain.pdf"), {{{"a"}, {"b"}}});
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::optional<std::string> ranges;  // as qpdf's JSON gives them; not checked when none
  };
  const std::string labels =
      R"({"index":0,"label":{"/P":"u:pre-","/St":1}},{"index":4,"label":{"/S":"/r","/St":4}},)"
      R"({"index":8,"label":{"/S":"/a","/St":16}})";
  const Case cases[] = {
      {"unlabelled after",
       {"labels.pdf", "plain.pdf", "plain.pdf"},
       labels + R"(,{"index":11,"label":{"/S":"/D","/St":12}})"},
      {"unlabelled before",
       {"plain.pdf", "labels.pdf"},
       R"({"index":0,"label":{"/S":"/D","/St":1}},{"index":2,"label":{"/P":"u:pre-","/St":1}},)"
       R"({"index":6,"label":{"/S":"/r","/St":4}},{"index":10,"label":{"/S":"/a","/St":16}})"},
      {"around", {"plain.pdf", "labels.pdf", "plain.pdf"}, std::nullopt},
      {"none", {"plain.pdf", "plain.pdf", "plain.pdf"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Variant> list;
    for (const std::string& file : c.files)
      list.emplace_back(Path(file));
    Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"), plat::VArray(0, list));
    const std::string ranges = LabelRanges(HostOf("merged.pdf"));
    if (c.ranges) {
      EXPECT_EQ(ranges, "[" + *c.ranges + "]");
    }
    // Every range has a style or a prefix: no page is shown with a blank label.
    EXPECT_EQ(ranges.find(R"("label":{"/St")"), std::string::npos) << ranges;
  }
  // A long merge of unlabelled files after a labelled one adds one range, not one a file.
  std::vector<Variant> list{Variant(Path("labels.pdf"))};
  for (int i = 0; i < 200; ++i)
    list.emplace_back(Path("plain.pdf"));
  Client(*v).CreatePDFfromMultiPDF(Path("long.pdf"), plat::VArray(0, list));
  EXPECT_EQ(LabelRanges(HostOf("long.pdf")),
            "[" + labels + R"(,{"index":11,"label":{"/S":"/D","/St":12}}])");
  EXPECT_EQ(fx::PdfInfoField(HostOf("long.pdf"), "Pages"), "411");
}

// What runs a member in a child process and how it ended, with the child's peak memory as the
// parent sees it (the child's and its waited-for children's).
struct Measured {
  bool ok = false;
  int32_t number = 0;
  std::string text;
  long peakKb = 0;
  int signal = 0;
};
Measured InChild(const std::function<void()>& call) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string report;
    try {
      call();
      report = "ok 0\n";
    } catch (const plat::AutomationError& e) {
      report = "error " + std::to_string(e.number()) + "\n" + e.description();
    }
    const ssize_t written = ::write(fds[1], report.data(), report.size());
    ::_exit(written == ssize_t(report.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Measured m;
  m.peakKb = usage.ru_maxrss;
  if (WIFSIGNALED(status)) m.signal = WTERMSIG(status);
  std::istringstream in(got);
  std::string kind;
  in >> kind >> m.number;
  in.get();
  m.ok = kind == "ok";
  m.text.assign(std::istreambuf_iterator<char>(in), {});
  return m;
}

// Pages whose text has no end in sight: a 1.5 MB file whose one page decompresses to 220 MB of
// text operators, and pdf.js's bomb_giant.pdf (content streams coded as JBIG2 pages of 100,000
// by 100,000 dots, which readers leave out). Every member that reads a page's text ends within
// bounded memory, measured from outside: the bomb's page with the error that names the file
// and the page, the giant's page read as readers read it.
TEST_F(OddPdfs, PagesWithoutEndAreReadInBoundedMemory) {
  // Lines of readable print all over the page, again and again.
  std::string block;
  for (int y = 20; y < 780; y += 10)
    for (int x : {20, 300})
      block += "BT /F1 9 Tf " + std::to_string(x) + " " + std::to_string(y) +
               " Td (Bombing away at characters, line after line) Tj ET\n";
  Write("bomb.pdf", OnePage(BombStream(block, 220u << 20)));
  ASSERT_LT(fs::file_size(HostOf("bomb.pdf")), 2u << 20);
  fx::WritePdf(HostOf("good.pdf"), {{{"good page"}}});
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> members = {
      {"CreateTextfileFromPDF",
       [&](const std::string& f) { Client(*v).CreateTextfileFromPDF(Path(f), Path("out.txt")); }},
      {"FindTextInPDF",
       [&](const std::string& f) { Client(*v).FindTextInPDF(Path(f), std::string("qqzx")); }},
      {"CreateBookmarkInPDF",
       [&](const std::string& f) { Client(*v).CreateBookmarkInPDF(Path(f), std::string("qqzx")); }},
      {"CreateBookmarksInPDF",
       [&](const std::string& f) {
         Client(*v).CreateBookmarksInPDF(Path(f), plat::MakeArray({std::string("qqzx")}));
       }},
      {"CreateLinksInPDF", [&](const std::string& f) { Client(*v).CreateLinksInPDF(Path(f)); }},
  };
  constexpr long kLimitKb = 1536 * 1024;  // 1.5 GB
  for (const auto& [name, member] : members) {
    SCOPED_TRACE(name);
    const Measured bomb = InChild([&] { member("bomb.pdf"); });
    EXPECT_EQ(bomb.signal, 0);
    EXPECT_FALSE(bomb.ok);
    EXPECT_EQ(bomb.number, kBeyondBound) << bomb.text;
    EXPECT_EQ(bomb.text, "The text of page 1 of " + Path("bomb.pdf") +
                             " was not read: it holds more than 1000000 characters ([acrobat] "
                             "page_text_chars).");
    EXPECT_LT(bomb.peakKb, kLimitKb);
    RecordProperty(std::string(name) + "_bomb_peak_kb", std::to_string(bomb.peakKb));
    const Measured giant = InChild([&] { member("bomb_giant.pdf"); });
    EXPECT_EQ(giant.signal, 0);
    EXPECT_TRUE(giant.ok) << giant.text;
    EXPECT_LT(giant.peakKb, kLimitKb);
    RecordProperty(std::string(name) + "_giant_peak_kb", std::to_string(giant.peakKb));
    // The member works on the next file as before.
    const Measured good = InChild([&] { member("good.pdf"); });
    EXPECT_TRUE(good.ok) << good.text;
  }
  // The giant's text is what pdf.js shows of it.
  Client(*v).CreateTextfileFromPDF(Path("bomb_giant.pdf"), Path("giant.txt"));
  EXPECT_NE(plat::FileText(HostOf("giant.txt")).find("GIANT JBIG2 BOMB"), std::string::npos);
  // The giant's JBIG2 data as a form the page draws and as an annotation's appearance: what a
  // page draws besides its content is left out the same way, and the page's text is read.
  const std::string jbig2 = fx::RunProgram({"qpdf", "--show-object=6", "--raw-stream-data",
                                            HostOf("bomb_giant.pdf").string()})
                                .output;
  ASSERT_EQ(jbig2.size(), 40763u);
  Write("forms.pdf",
        fx::WrittenPdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
             "<< /Font << /F1 5 0 R >> /XObject << /Fm1 6 0 R >> >> /Annots [7 0 R] >>",
             FlateStream("q /Fm1 Do Q BT /F1 12 Tf 20 700 Td (Drawn around a giant) Tj ET"),
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
             "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Length 40763 /Filter "
             "/JBIG2Decode >>\nstream\n" +
                 jbig2 + "\nendstream",
             "<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /P 3 0 R /AP << /N 6 0 R >> "
             ">>"}));
  const Measured forms =
      InChild([&] { Client(*v).CreateTextfileFromPDF(Path("forms.pdf"), Path("forms.txt")); });
  EXPECT_TRUE(forms.ok) << forms.text;
  EXPECT_LT(forms.peakKb, kLimitKb);
  RecordProperty("forms_peak_kb", std::to_string(forms.peakKb));
  EXPECT_NE(plat::FileText(HostOf("forms.txt")).find("Drawn around a giant"), std::string::npos);
  // Content that draws no text and has no end: paths painted again and again (each operator
  // costs time), and rectangles never painted (the path is held whole until painted).
  Write("strokes.pdf", OnePage(BombStream("0 0 m 100 100 l S\n", 220u << 20)));
  Write("rectangles.pdf", OnePage(BombStream("10 10 50 50 re\n", 220u << 20)));
  const std::pair<const char*, const char*> drawings[] = {
      {"strokes.pdf", "its content takes more than 20000000 operators ([acrobat] page_operators)"},
      {"rectangles.pdf",
       "its content builds a path of more than 1000000 parts (a twentieth of [acrobat] "
       "page_operators)"},
  };
  for (const auto& [file, why] : drawings) {
    SCOPED_TRACE(file);
    const Measured m =
        InChild([&] { Client(*v).CreateTextfileFromPDF(Path(file), Path("out.txt")); });
    EXPECT_EQ(m.number, kBeyondBound);
    EXPECT_EQ(m.text, "The text of page 1 of " + Path(file) + " was not read: " + why + ".");
    EXPECT_LT(m.peakKb, kLimitKb);
    RecordProperty(std::string(file) + "_peak_kb", std::to_string(m.peakKb));
  }
  // 120,000 different words drawn at one place (314 KB): the text engine would take minutes
  // to put them in order; every text member is told at once.
  std::string stacked = "BT /F1 12 Tf\n";
  for (int i = 0; i < 120000; ++i)
    stacked += "1 0 0 1 72 700 Tm (w" + std::to_string(1000000 + i).substr(1) + ") Tj\n";
  Write("stacked.pdf", OnePage(FlateStream(stacked + "ET")));
  for (const auto& [name, member] : members) {
    SCOPED_TRACE(name);
    const Measured m = InChild([&] { member("stacked.pdf"); });
    EXPECT_EQ(m.number, kBeyondBound) << m.text;
    EXPECT_NE(m.text.find("putting its words in order takes more than"), std::string::npos)
        << m.text;
    EXPECT_LT(m.peakKb, kLimitKb);
    RecordProperty(std::string(name) + "_stacked_peak_kb", std::to_string(m.peakKb));
  }
  // The members that do not read text copy the page as it is, in bounded memory too.
  const std::vector<std::pair<const char*, std::function<void()>>> others = {
      {"GetNumPagesPDF",
       [&] {
         if (Client(*v).GetNumPagesPDF(Path("bomb.pdf")) != 1) throw plat::AutomationError(1);
       }},
      {"CreatePDFfromMultiPDF",
       [&] {
         Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"),
                                          plat::MakeArray({Path("good.pdf"), Path("bomb.pdf")}));
       }},
      {"PrintPDF", [&] { Client(*v).PrintPDF(Path("bomb.pdf"), std::string("Print to Folder")); }},
  };
  for (const auto& [name, member] : others) {
    SCOPED_TRACE(name);
    const Measured m = InChild(member);
    EXPECT_TRUE(m.ok) << m.text;
    EXPECT_LT(m.peakKb, kLimitKb);
    RecordProperty(std::string(name) + "_bomb_peak_kb", std::to_string(m.peakKb));
  }
  EXPECT_EQ(fx::PdfInfoField(HostOf("merged.pdf"), "Pages"), "2");
}

// One page listed 500,000 times in /Kids (a 3 MB file): qpdf's walk would make a copy of the
// page for each listing (gigabytes). pdfinfo and mutool refuse it; every member that reads the
// pages refuses it too, in bounded memory measured from outside, naming what is wrong.
TEST_F(OddPdfs, APageListedWithoutEndIsRefused) {
  std::string kids;
  for (int i = 0; i < 500000; ++i)
    kids += "3 0 R ";
  Write("listed.pdf", fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count 500000 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>"}));
  ASSERT_NE(fx::RunProgram({"pdftotext", HostOf("listed.pdf").string(), "-"})
                .output.find("larger than number of objects"),
            std::string::npos);
  fx::WritePdf(HostOf("good.pdf"), {{{"good page"}}});
  const std::vector<std::pair<const char*, std::function<void()>>> members = {
      {"GetNumPagesPDF", [&] { Client(*v).GetNumPagesPDF(Path("listed.pdf")); }},
      {"PrintPDF",
       [&] { Client(*v).PrintPDF(Path("listed.pdf"), std::string("Print to Folder")); }},
      {"CreateLinksInPDF", [&] { Client(*v).CreateLinksInPDF(Path("listed.pdf")); }},
      {"CreatePDFfromMultiPDF",
       [&] {
         Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"),
                                          plat::MakeArray({Path("good.pdf"), Path("listed.pdf")}));
       }},
  };
  constexpr long kLimitKb = 512 * 1024;  // the walk of qpdf took 1.8 to 3.7 GB
  for (const auto& [name, member] : members) {
    SCOPED_TRACE(name);
    const Measured m = InChild(member);
    EXPECT_EQ(m.signal, 0);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.number, kDamaged) << m.text;
    EXPECT_NE(m.text.find("its page tree lists 500000 pages, more than the 3 objects the file "
                          "holds"),
              std::string::npos)
        << m.text;
    EXPECT_LT(m.peakKb, kLimitKb);
    RecordProperty(std::string(name) + "_peak_kb", std::to_string(m.peakKb));
  }
  EXPECT_FALSE(fs::exists(HostOf("merged.pdf")));
}

// A plain file of 48 MB, nearly all of it a stream between the page tree's nodes at its start
// and at its end, is counted as pdfinfo and mutool count it, in the memory a one-page file
// takes and little more (held whole, it took its size more), and nothing is left beside it.
// Measured from outside.
TEST_F(OddPdfs, ALargeFileIsCountedWithoutBeingHeld) {
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>";
  const size_t filler = size_t(48) << 20;
  Write("large.pdf",
        fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 4 >>", page,
                        "<< /Length " + std::to_string(filler) + " >>\nstream\n" +
                            std::string(filler, 'x') + "\nendstream",
                        page, "<< /Type /Pages /Kids [7 0 R 8 0 R] /Parent 2 0 R /Count 2 >>",
                        "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 300 300] >>",
                        "<< /Type /Page /Parent 6 0 R /MediaBox [0 0 300 300] >>"}));
  ASSERT_EQ(fx::PdfInfoField(HostOf("large.pdf"), "Pages"), "4");
  ASSERT_EQ(fx::PagesListedByMutool(HostOf("large.pdf")), 4);
  fx::WritePdf(HostOf("small.pdf"), {{{"small"}}});
  std::vector<fs::path> before;
  for (const auto& entry : fs::directory_iterator(HostOf("")))
    before.push_back(entry.path());
  const Measured small = InChild([&] { Client(*v).GetNumPagesPDF(Path("small.pdf")); });
  const Measured large = InChild([&] {
    const int32_t pages = Client(*v).GetNumPagesPDF(Path("large.pdf"));
    if (pages != 4) throw plat::AutomationError(1, "test", std::to_string(pages) + " pages");
  });
  ASSERT_TRUE(small.ok) << small.text;
  ASSERT_TRUE(large.ok) << large.text;
  EXPECT_LT(large.peakKb - small.peakKb, 16 * 1024);
  RecordProperty("large_peak_kb", std::to_string(large.peakKb));
  RecordProperty("small_peak_kb", std::to_string(small.peakKb));
  std::vector<fs::path> after;
  for (const auto& entry : fs::directory_iterator(HostOf("")))
    after.push_back(entry.path());
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

// An RGBA PNG of `side` by `side` pixels, its rows in bands of two colours, half clear.
std::string BigRgbaPng(uint32_t side) {
  auto chunk = [](const std::string& type, const std::string& data) {
    std::string out;
    for (int shift : {24, 16, 8, 0})
      out += char((data.size() >> shift) & 0xFF);
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    out += body;
    for (int shift : {24, 16, 8, 0})
      out += char((crc >> shift) & 0xFF);
    return out;
  };
  std::string header;
  for (uint32_t v : {side, side})
    for (int shift : {24, 16, 8, 0})
      header += char((v >> shift) & 0xFF);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  std::string rows[2] = {std::string(1, '\0'), std::string(1, '\0')};
  for (uint32_t x = 0; x < side; ++x) {
    rows[0] += std::string("\xC8\x64\x32\x80", 4);
    rows[1] += std::string("\x14\xC8\x32\xFF", 4);
  }
  z_stream z{};
  deflateInit(&z, 6);
  std::string packed, out(1 << 16, '\0');
  for (uint32_t y = 0; y <= side; ++y) {
    const std::string& row = rows[(y / 100) % 2];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = y < side ? uInt(row.size()) : 0;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      deflate(&z, y < side ? Z_NO_FLUSH : Z_FINISH);
      packed.append(out.data(), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// A picture with an alpha channel as large as pictures may be (12,000 by 12,000 pixels, some
// 600 KB as a file) takes the memory of its compressed streams, as the same picture without
// alpha does (which goes into the PDF undecoded): decoded whole it took five bytes a pixel,
// twice. Measured from outside.
TEST_F(OddPdfs, PicturesWithAlphaAreReadInBoundedMemory) {
  Write("alpha.png", BigRgbaPng(12000));
  ASSERT_LT(fs::file_size(HostOf("alpha.png")), 2u << 20);
  const Measured m =
      InChild([&] { Client(*v).CreatePDFfromImageFile(Path("alpha.pdf"), Path("alpha.png")); });
  EXPECT_TRUE(m.ok) << m.text;
  EXPECT_LT(m.peakKb, 256 * 1024);  // whole, it took 1.2 GB
  RecordProperty("alpha_peak_kb", std::to_string(m.peakKb));
  const std::vector<plat::ListedImage> images = plat::ListedImages(HostOf("alpha.pdf").string());
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].type, "image");
  EXPECT_EQ(images[0].width, 12000);
  EXPECT_EQ(images[0].color, "rgb");
  EXPECT_EQ(images[1].type, "smask");
  EXPECT_EQ(images[1].height, 12000);
  EXPECT_EQ(fx::CheckWithQpdf(HostOf("alpha.pdf")).exitCode, 0);
}

// A clock that moves on a second each time it is read.
class SteppingClock : public plat::VirtualClock {
 public:
  plat::TimePoint Now() override {
    Advance(std::chrono::seconds(1));
    return VirtualClock::Now();
  }
};

// The bounds are the root's settings: a page beyond a lower bound says which one it passed,
// whatever the speed of the machine.
TEST_F(OddPdfs, TextBoundsAreRootSettings) {
  fx::WritePdf(HostOf("two.pdf"), {{{"first page"}, {"second page", "has more words than one"}}});
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_text_chars", std::string("15")));
  auto e = ErrorFrom([&] { Client(*v).CreateTextfileFromPDF(Path("two.pdf"), Path("out.txt")); });
  EXPECT_EQ(e.number(), kBeyondBound);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "The text of page 2 of " + Path("two.pdf") +
                                 " was not read: it holds more than 15 characters ([acrobat] "
                                 "page_text_chars).");
  EXPECT_FALSE(fs::exists(HostOf("out.txt")));
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_text_chars", std::string("")));
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_operators", std::string("20")));
  e = ErrorFrom([&] { Client(*v).FindTextInPDF(Path("two.pdf"), std::string("nowhere")); });
  EXPECT_EQ(e.number(), kBeyondBound);
  EXPECT_NE(e.description().find("The text of page 2 of " + Path("two.pdf")), std::string::npos)
      << e.description();
  EXPECT_NE(e.description().find("more than 20 operators ([acrobat] page_operators)"),
            std::string::npos)
      << e.description();
  // Words drawn at one place: putting them in order costs the text engine the more the more
  // there are (each compared with each), and it cannot be stopped once it began; that work is
  // counted against the operators before it begins. 3,000 words are read in 12,000 operators,
  // and their ordering is worth some 900,000.
  std::string stacked = "BT /F1 12 Tf\n";
  for (int i = 0; i < 3000; ++i)
    stacked += "1 0 0 1 72 700 Tm (w" + std::to_string(100000 + i) + ") Tj\n";
  Write("stacked.pdf", OnePage(FlateStream(stacked + "ET")));
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_operators", std::string("100000")));
  e = ErrorFrom([&] { Client(*v).FindTextInPDF(Path("stacked.pdf"), std::string("nowhere")); });
  EXPECT_EQ(e.number(), kBeyondBound);
  EXPECT_EQ(e.description(), "The text of page 1 of " + Path("stacked.pdf") +
                                 " was not read: putting its words in order takes more than "
                                 "100000 operators' work ([acrobat] page_operators): it draws "
                                 "many words at one place.");
  // Within the bound the words are read.
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_operators", std::string("2000000")));
  Client(*v).CreateTextfileFromPDF(Path("stacked.pdf"), Path("stacked.txt"));
  EXPECT_NE(plat::FileText(HostOf("stacked.txt")).find("w102999"), std::string::npos);
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_operators", std::string("")));
  // The time on the platform's clock: a clock that moves on a second each time it is read
  // is past a bound of half a second whenever the engine looks, however fast the machine.
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_text_s", std::string("0.5")));
  {
    SteppingClock stepping;
    plat::ScopedClock scoped(stepping);
    e = ErrorFrom(
        [&] { Client(*v).CreateBookmarkInPDF(Path("stacked.pdf"), std::string("w100000")); });
  }
  EXPECT_EQ(e.number(), kBeyondBound);
  EXPECT_EQ(e.description(), "The text of page 1 of " + Path("stacked.pdf") +
                                 " was not read: reading it takes more than 0.5 seconds "
                                 "([acrobat] page_text_s).");
  // The clock that does not move (the test's own) never ends it.
  Client(*v).CreateTextfileFromPDF(Path("two.pdf"), Path("out.txt"));
  ASSERT_TRUE(plat::SetRootSetting("acrobat", "page_text_s", std::string("")));
  Client(*v).CreateTextfileFromPDF(Path("two.pdf"), Path("out.txt"));
  EXPECT_NE(plat::FileText(HostOf("out.txt")).find("has more words"), std::string::npos);
}

// Files encrypted in ways that cannot be opened here are not called damaged: PDFBox's files
// of public-key security (for certificates), and one of the standard security's revision 7
// (AES-GCM) as itext writes them, written here by hand. Every member that opens them says so.
TEST_F(OddPdfs, EncryptionThatCannotBeOpenedIsNamed) {
  for (const char* name : {"AESkeylength128.pdf", "AES256ExposedMeta.pdf"})
    fs::copy_file(fs::path(ENCRYPTED_FILES) / name, HostOf(name));
  const std::string zeros48(96, '0'), zeros32(64, '0');
  Write("revision7.pdf",
        fx::WrittenPdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
             "<< /Filter /Standard /V 6 /R 7 /Length 256 /O <" + zeros48 + "> /U <" + zeros48 +
                 "> /OE <" + zeros32 + "> /UE <" + zeros32 + "> /Perms <" + zeros32.substr(0, 32) +
                 "> /P -4 /CF << /StdCF << /CFM /AESV4 /AuthEvent /DocOpen /Length 32 "
                 ">> >> /StmF /StdCF /StrF /StdCF >>"},
            "/Encrypt 4 0 R /ID [<00112233445566778899aabbccddeeff> "
            "<00112233445566778899aabbccddeeff>]"));
  struct Case {
    const char* file;
    const char* why;
  };
  const Case cases[] = {
      {"AESkeylength128.pdf", "public-key security, for the holders of certain certificates"},
      {"AES256ExposedMeta.pdf", "public-key security, for the holders of certain certificates"},
      {"revision7.pdf", "a revision of the password security that is not known here"},
  };
  fx::WritePdf(HostOf("good.pdf"), {{{"good page"}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // qpdf does not open it, and says why in its own words.
    const fx::ProgramResult check = fx::CheckWithQpdf(HostOf(c.file));
    ASSERT_NE(check.exitCode, 0);
    ASSERT_NE(check.output.find("encryption"), std::string::npos) << check.output;
    const std::vector<std::pair<const char*, std::function<void()>>> members = {
        {"GetNumPagesPDF", [&] { Client(*v).GetNumPagesPDF(Path(c.file)); }},
        {"CreateTextfileFromPDF",
         [&] { Client(*v).CreateTextfileFromPDF(Path(c.file), Path("out.txt")); }},
        {"PrintPDF", [&] { Client(*v).PrintPDF(Path(c.file), std::string("Print to Folder")); }},
        {"CreatePDFfromMultiPDF",
         [&] {
           Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"),
                                            plat::MakeArray({Path("good.pdf"), Path(c.file)}));
         }},
    };
    for (const auto& [name, member] : members) {
      SCOPED_TRACE(name);
      const plat::AutomationError e = ErrorFrom(member);
      EXPECT_EQ(e.source(), "Corvane");
      EXPECT_NE(e.description().find(Path(c.file)), std::string::npos) << e.description();
      EXPECT_NE(e.description().find(std::string("is encrypted in a way that cannot be opened "
                                                 "here (") +
                                     c.why + ")"),
                std::string::npos)
          << e.description();
      EXPECT_EQ(e.description().find("damaged"), std::string::npos) << e.description();
      EXPECT_EQ(e.description().find("Unsupported"), std::string::npos) << e.description();
    }
  }
}

// An engine's own text never reaches the caller: no host path, no engine's function names; the
// document is damaged, named as the caller named it, with Acrobat's number.
TEST_F(OddPdfs, EngineTextStaysInside) {
  // A fuzz input of qpdf's that qpdf opens and then fails to read.
  fs::copy_file(fs::path(HOSTILE_CORPUS) / "15390.fuzz", HostOf("fuzzed.pdf"));
  const std::vector<std::pair<const char*, std::function<void()>>> members = {
      {"GetNumPagesPDF", [&] { Client(*v).GetNumPagesPDF(Path("fuzzed.pdf")); }},
      {"CreateTextfileFromPDF",
       [&] { Client(*v).CreateTextfileFromPDF(Path("fuzzed.pdf"), Path("out.txt")); }},
      {"FindTextInPDF", [&] { Client(*v).FindTextInPDF(Path("fuzzed.pdf"), std::string("x")); }},
      {"PrintPDF",
       [&] { Client(*v).PrintPDF(Path("fuzzed.pdf"), std::string("Print to Folder")); }},
  };
  for (const auto& [name, member] : members) {
    SCOPED_TRACE(name);
    const plat::AutomationError e = ErrorFrom(member);
    EXPECT_EQ(e.number(), kDamaged);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "The document " + Path("fuzzed.pdf") + " is damaged.");
  }
}

}  // namespace
}  // namespace corvane
