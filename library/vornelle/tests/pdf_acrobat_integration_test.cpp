// The PDF members end to end: a root made by setup, the Acrobat stand-in registered there,
// keyrelay in the System folder, and real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/error.h"
#include "automation/testing/error_of.h"
#include "automation/text.h"
#include "library_error.h"
#include "pdf_fixtures.h"
#include "pdf_tools.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/testing.h"

namespace corvane {
namespace {

using plat::testing::ErrorFrom;

namespace fs = std::filesystem;
using plat::Variant;
using Lines = std::vector<std::string>;
namespace fx = plat::acrobat::testing;

using testing::Client;

class PdfOnAcrobat : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::unique_ptr<Vornelle> v;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER})) << error;
    v = std::make_unique<Vornelle>();
    fs::create_directories(Host("docs"));
  }
  static std::string Path(const std::string& name) { return "C:\\docs\\" + name; }
  static fs::path Host(const std::string& name) { return plat::ResolvePath("C:\\" + name); }
  static fs::path HostOf(const std::string& name) { return plat::ResolvePath(Path(name)); }
};

TEST_F(PdfOnAcrobat, PageCountsOfGoodAndBadFiles) {
  fx::WritePdf(HostOf("one.pdf"), {{{"x"}}});
  fx::WritePdf(HostOf("it's three.pdf"), {{{"a"}, {"b"}, {"c"}}});
  fx::WriteManyPages(HostOf("many.pdf"), 40000);
  EXPECT_EQ(Client(*v).GetNumPagesPDF(Path("one.pdf")), 1);
  EXPECT_EQ(Client(*v).GetNumPagesPDF(Path("it's three.pdf")), 3);
  EXPECT_EQ(Client(*v).GetNumPagesPDF(Path("many.pdf")), 40000);

  fx::WritePdf(HostOf("locked.pdf"), {{{"x"}}, {}, "pw"});
  std::string good = plat::FileText(HostOf("one.pdf"));
  std::ofstream(HostOf("truncated.pdf"), std::ios::binary) << good.substr(0, good.size() / 3);
  std::ofstream(HostOf("empty.pdf"), std::ios::binary);
  std::ofstream(HostOf("corrupt.pdf"), std::ios::binary) << "%PDF-1.7\n"
                                                         << std::string(500, '\x9c');
  for (const char* name : {"locked.pdf", "truncated.pdf", "empty.pdf", "corrupt.pdf"}) {
    auto e = ErrorFrom([&] { Client(*v).GetNumPagesPDF(Path(name)); });
    EXPECT_NE(e.number(), 0) << name;
    EXPECT_EQ(e.source(), "Corvane") << name;
    EXPECT_NE(e.description().find(Path(name) + " could not be opened"), std::string::npos)
        << e.description();
  }
  // Nothing is left open in Acrobat after the failures.
  EXPECT_EQ(Client(*v).GetNumPagesPDF(Path("one.pdf")), 1);
}

TEST_F(PdfOnAcrobat, TextFileOfTwoPages) {
  fx::WritePdf(HostOf("two.pdf"), {{{"Hello big world", "Second line"}, {"Page two"}}});
  Client(*v).CreateTextfileFromPDF(Path("two.pdf"), Path("plain.txt"));
  EXPECT_EQ(plat::FileText(HostOf("plain.txt")), "Hello big world\r\nSecond line\r\nPage two\r\n");
  Client(*v).CreateTextfileFromPDF(Path("two.pdf"), Path("double.txt"), true);
  EXPECT_EQ(plat::FileText(HostOf("double.txt")),
            "Hello big world\r\n\r\nSecond line\r\n\r\nPage two\r\n\r\n");
}

// A host file whose name holds characters that no platform name may hold (" | < > * ?) is the
// host's: every member reads it alike, by its host path and on the host drive, where the
// members that test for their file once said it did not exist.
TEST_F(PdfOnAcrobat, HostNamesThatPlatformNamesMayNotHoldAreReadByEveryMember) {
  const fs::path folder = root.path() / "host names";
  fs::create_directories(folder);
  fx::WriteLinesWithGhostscript(folder / "plain.pdf", {{"Hello host"}, {"Page two"}});
  for (const char* name : {"a\"b.pdf", "a|b.pdf", "<a>.pdf", "a*.pdf", "a?.pdf"}) {
    fs::copy_file(folder / "plain.pdf", folder / name);
    const std::string host = (folder / name).string();
    for (const std::string& spelling : {host, "Z:" + host}) {
      SCOPED_TRACE(spelling);
      EXPECT_EQ(Client(*v).GetNumPagesPDF(spelling), 2);
      Client(*v).CreateTextfileFromPDF(spelling, Path("out.txt"));
      EXPECT_EQ(plat::FileText(HostOf("out.txt")), "Hello host\r\nPage two\r\n");
      Variant list(plat::MakeArray({spelling, spelling}));
      Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"), list);
      EXPECT_EQ(fx::PdfToText(HostOf("merged.pdf")).output.find("Hello host"), 0u);
      EXPECT_EQ(plat::CommandOutput("pdfinfo '" + HostOf("merged.pdf").string() +
                                    "' | awk '/^Pages:/ { print $2 }'"),
                "4\n");
    }
  }
}

// A line of Arabic that its file draws from left to right is written as it is read, as
// pdftotext writes it (pypdf's multilang.pdf); the lines of other scripts keep their order.
TEST_F(PdfOnAcrobat, TextFileHoldsRightToLeftLinesInTheirOrder) {
  fs::copy_file(fs::path(TEXT_FILES) / "multilang.pdf", HostOf("multilang.pdf"));
  Client(*v).CreateTextfileFromPDF(Path("multilang.pdf"), Path("multilang.txt"));
  const std::string text = plat::FileText(HostOf("multilang.txt"));
  const std::string read =
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  const std::string drawn =
      "\u0645\u0644\u0627\u0639\u0644\u0627\u0628 \u0627\u0628\u062D\u0631\u0645";
  EXPECT_NE(text.find("Arabic:\r\n" + read + "\r\nRussian:\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(drawn), std::string::npos);
  // pdftotext's line, without its marks of direction around it.
  const std::string theirs = plat::CommandOutput(
      "pdftotext -q '" + HostOf("multilang.pdf").string() + "' - | grep -n 'Arabic:' -A1");
  EXPECT_NE(theirs.find(read), std::string::npos) << theirs;
}

// Pages turned by 90, 180 and 270 degrees (qpdf --rotate) are written as their upright pages
// read, and as pdftotext reads those: each line whole, in its order (pdftotext itself puts the
// heading of the page turned by 270 last).
TEST_F(PdfOnAcrobat, TextFileOfTurnedPagesReadsAsTheUprightPages) {
  const std::vector<Lines> pages = {{"Big heading", "after heading comes the first line",
                                     "second line of the body text", "and the last line ends it"},
                                    {"Second page"},
                                    {"Third page", "ends here"}};
  // The lines of a text, blank lines and form feeds left out.
  auto linesOf = [](const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::erase(line, '\f');
      std::erase(line, '\r');
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  };
  fx::WriteLinesWithGhostscript(HostOf("upright.pdf"), pages);
  Client(*v).CreateTextfileFromPDF(Path("upright.pdf"), Path("upright.txt"));
  const std::string upright = plat::FileText(HostOf("upright.txt"));
  EXPECT_EQ(linesOf(upright), linesOf(fx::PdfToText(HostOf("upright.pdf")).output));
  EXPECT_EQ(linesOf(upright).size(), 7u);
  for (int angle : {90, 180, 270}) {
    SCOPED_TRACE(angle);
    const std::string turned = "turned-" + std::to_string(angle);
    fx::WriteLinesWithGhostscript(HostOf(turned + ".pdf"), pages, angle);
    Client(*v).CreateTextfileFromPDF(Path(turned + ".pdf"), Path(turned + ".txt"));
    EXPECT_EQ(plat::FileText(HostOf(turned + ".txt")), upright);
  }
}

// A text file that fails to come out leaves the earlier one byte for byte, and nothing hidden
// beside it; a text file that names its PDF in any spelling is refused before either is
// touched.
TEST_F(PdfOnAcrobat, FailedTextFileKeepsTheEarlierOneAndItsSource) {
  fx::WritePdf(HostOf("two.pdf"), {{{"Hello big world"}, {"Page two"}}});
  std::ofstream(HostOf("bad.pdf")) << "no pdf";
  {
    const std::string whole = plat::FileText(HostOf("two.pdf"));
    std::ofstream(HostOf("cut.pdf"), std::ios::binary) << whole.substr(0, whole.size() / 2);
  }
  const fs::path keep = HostOf("") / "earlier copy";
  struct Case {
    const char* name;
    std::string pdf, text;
    std::string described;
  } cases[] = {
      {"no PDF", Path("bad.pdf"), Path("earlier.txt"), Path("bad.pdf") + " could not be opened"},
      {"a PDF cut in half", Path("cut.pdf"), Path("earlier.txt"), Path("cut.pdf")},
      {"the PDF itself, spelled otherwise", Path("two.pdf"), "c:/DOCS/Two.PDF", "its own source"},
      {"the PDF itself, by its own name", Path("two.pdf"), Path("two.pdf"), "its own source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(HostOf("earlier.txt")) << "the earlier text\r\n";
    const fs::path text = plat::ResolvePath(c.text);
    fs::copy_file(text, keep, fs::copy_options::overwrite_existing);
    auto e = ErrorFrom([&] { Client(*v).CreateTextfileFromPDF(c.pdf, c.text); });
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_NE(e.description().find(c.described), std::string::npos) << e.description();
    EXPECT_EQ(
        plat::CommandOutput("cmp -s '" + keep.string() + "' '" + text.string() + "'; echo $?"),
        "0\n");
    EXPECT_EQ(plat::CommandOutput("qpdf --check '" + HostOf("two.pdf").string() +
                                  "' >/dev/null 2>&1; echo $?"),
              "0\n");
    for (const auto& entry : fs::directory_iterator(HostOf("")))
      EXPECT_FALSE(entry.path().filename().string().starts_with(".flvx-")) << entry.path();
  }
  fs::remove(keep);
  // Acrobat is healthy for the next call, which replaces the earlier text.
  Client(*v).CreateTextfileFromPDF(Path("two.pdf"), Path("earlier.txt"));
  EXPECT_EQ(plat::FileText(HostOf("earlier.txt")), "Hello big world\r\nPage two\r\n");
}

TEST_F(PdfOnAcrobat, EncryptedFileThroughKeyrelay) {
  fx::WritePdf(HostOf("locked doc.pdf"), {{{"Secret page"}, {"two"}}, {}, "s3cret"});
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Client(*v).GetNumPagesPDF(Path("locked doc.pdf"), std::string("s3cret")), 2);
  Client(*v).CreateTextfileFromPDF(Path("locked doc.pdf"), Path("secret.txt"), false,
                                   std::string("s3cret"));
  EXPECT_EQ(plat::FileText(HostOf("secret.txt")), "Secret page\r\ntwo\r\n");

  // "~" and quotes in the password and in the path reach the dialogs unchanged.
  fs::create_directories(HostOf("PROGRA~1"));
  const std::string odd = "p~1 \"q\" ~";
  fx::WritePdf(HostOf("PROGRA~1\\odd.pdf"), {{{"odd"}}, {}, odd});
  EXPECT_EQ(Client(*v).GetNumPagesPDF(Path("PROGRA~1\\odd.pdf"), odd), 1);
  // keyrelay answered the password dialogs: no call waited out the dialog bound (120 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

// A wrong password, or none for a locked file: the page count and the text file say the same.
TEST_F(PdfOnAcrobat, WrongPasswordSaysTheSameForCountAndText) {
  fx::WritePdf(HostOf("locked.pdf"), {{{"Secret page"}}, {}, "s3cret"});
  for (const std::string password : {"wrong", ""}) {
    SCOPED_TRACE("password '" + password + "'");
    auto count = ErrorFrom([&] { Client(*v).GetNumPagesPDF(Path("locked.pdf"), password); });
    auto text = ErrorFrom([&] {
      Client(*v).CreateTextfileFromPDF(Path("locked.pdf"), Path("locked.txt"), false, password);
    });
    EXPECT_NE(count.number(), 0);
    EXPECT_EQ(text.number(), count.number());
    EXPECT_EQ(text.source(), count.source());
    EXPECT_EQ(text.description(), count.description());
  }
}

TEST_F(PdfOnAcrobat, ListMerge) {
  fx::WritePdf(HostOf("a.pdf"), {{{"a1"}, {"a2"}}, {"A1", "A2"}});
  fx::WritePdf(HostOf("b b.pdf"), {{{"b1"}}, {"B1"}});
  fx::WritePdf(HostOf("out.pdf"), {{{"old"}}});
  // Lower bound 1, a missing entry skipped, a file listed twice inserted twice.
  Variant list(plat::VArray(1, {Variant(Path("a.pdf")), Variant(Path("none.pdf")),
                                Variant(Path("b b.pdf")), Variant(Path("a.pdf"))}));
  Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"), list);
  EXPECT_EQ(fx::PageTextsOf(HostOf("merged.pdf")), (Lines{"a1", "a2", "b1", "a1", "a2"}));
  EXPECT_EQ(fx::BookmarksOf(HostOf("merged.pdf")), (Lines{"A1", "A2", "B1", "A1", "A2"}));

  // The target listed among the inputs keeps its pages.
  Variant self(plat::MakeArray({Path("out.pdf"), Path("b b.pdf")}));
  Client(*v).CreatePDFfromMultiPDF(Path("out.pdf"), self);
  EXPECT_EQ(fx::PageTextsOf(HostOf("out.pdf")), (Lines{"old", "b1"}));

  // 5,000 entries, nearly all missing.
  std::vector<Variant> many(5000, Variant(Path("none.pdf")));
  many[0] = Path("a.pdf");
  many[4999] = Path("b b.pdf");
  Client(*v).CreatePDFfromMultiPDF(Path("many.pdf"), plat::VArray(0, many));
  EXPECT_EQ(fx::PageTextsOf(HostOf("many.pdf")), (Lines{"a1", "a2", "b1"}));

  // Nothing to merge: the call says so, and the old target stays as it was.
  const std::string merged = plat::FileText(HostOf("merged.pdf"));
  Variant empty(plat::VArray(0, -1));
  EXPECT_EQ(
      ErrorFrom([&] { Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"), empty); }).description(),
      "Unable to create the PDF file " + Path("merged.pdf") + ": no PDF file of the list exists.");
  EXPECT_EQ(plat::FileText(HostOf("merged.pdf")), merged);

  // A document beyond 16-bit page counts overflows.
  fx::WriteManyPages(HostOf("huge.pdf"), 40000);
  Variant huge(plat::MakeArray({Path("huge.pdf")}));
  EXPECT_EQ(ErrorFrom([&] { Client(*v).CreatePDFfromMultiPDF(Path("h.pdf"), huge); }).number(),
            plat::kErrOverflow);
}

// What qpdf's JSON says of a file under `key` (its "acroform" or "pagelabels"), as lines with
// the object numbers left out: they differ between two writers of the same content.
std::vector<std::string> QpdfJson(const fs::path& file, const std::string& key) {
  fx::ProgramResult r = fx::RunProgram(
      {"qpdf", "--no-warn", "--warning-exit-0", "--json=2", "--json-key=" + key, file.string()});
  std::vector<std::string> lines;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" 0 R\"") != std::string::npos) continue;
    lines.push_back(line);
  }
  return lines;
}

// qpdf's merge gives the pages of a file without labels a range with a start and no style,
// which readers show blank; they number on in decimal: the same range with the style /D.
std::vector<std::string> DecimalWhereUnlabelled(std::vector<std::string> lines) {
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1].find("\"label\": {") == std::string::npos ||
        lines[i].find("\"/St\":") == std::string::npos)
      continue;
    const std::string indent = lines[i].substr(0, lines[i].find('"'));
    lines.insert(lines.begin() + long(i), indent + "\"/S\": \"/D\",");
    ++i;
  }
  return lines;
}

// The field names of a form, as qpdf's JSON lists them, in order.
std::vector<std::string> FieldNames(const fs::path& file) {
  std::vector<std::string> names;
  for (const std::string& line : QpdfJson(file, "acroform"))
    if (line.find("\"fullname\"") != std::string::npos) names.push_back(line);
  return names;
}

// The catalogue's /Lang as qpdf shows the object; "" without one.
std::string LangOf(const fs::path& file) {
  const std::string trailer =
      fx::RunProgram({"qpdf", "--show-object=trailer", file.string()}).output;
  const size_t at = trailer.find("/Root ");
  if (at == std::string::npos) return "";
  const std::string root =
      fx::RunProgram({"qpdf", "--show-object=" + std::to_string(std::stoi(trailer.substr(at + 6))),
                      file.string()})
          .output;
  const size_t lang = root.find("/Lang ");
  if (lang == std::string::npos) return "";
  return root.substr(lang + 6, root.find_first_of("/>", lang + 6) - lang - 6);
}

// A merge keeps what its sources hold besides pages, as qpdf's page selection into an empty
// file keeps it: form fields (a name used twice made distinct), page labels placed where the
// pages went, and the first document's information and language. Files by other programs;
// the merge and qpdf's are compared through qpdf's JSON and pdfinfo.
TEST_F(PdfOnAcrobat, ListMergeKeepsFormsLabelsAndInformation) {
  for (const char* name :
       {"11-pages-with-labels.pdf", "form-no-need-appearances.pdf", "field-resource-conflict.pdf"})
    fs::copy_file(fs::path(MERGE_INPUTS) / name, HostOf(name));
  const bool manual = std::system(("gzip -dc /usr/share/doc/valgrind/valgrind_manual.pdf.gz > '" +
                                   HostOf("valgrind.pdf").string() + "' 2>/dev/null")
                                      .c_str()) == 0;
  struct Case {
    const char* name;
    std::vector<std::string> files;
    const char* form;  // what pdfinfo says of the merge
  };
  std::vector<Case> cases = {
      {"one form", {"form-no-need-appearances.pdf"}, "AcroForm"},
      {"forms whose names collide",
       {"form-no-need-appearances.pdf", "field-resource-conflict.pdf",
        "form-no-need-appearances.pdf", "field-resource-conflict.pdf"},
       "AcroForm"},
      {"labels around a file without",
       {"11-pages-with-labels.pdf", "form-no-need-appearances.pdf", "11-pages-with-labels.pdf"},
       "AcroForm"},
      {"no labels first", {"field-resource-conflict.pdf", "11-pages-with-labels.pdf"}, "AcroForm"},
  };
  if (manual) cases.push_back({"a manual", {"valgrind.pdf", "11-pages-with-labels.pdf"}, "none"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Variant> list;
    std::vector<std::string> qpdf = {"qpdf", "--empty", "--pages"};
    for (const std::string& file : c.files) {
      list.emplace_back(Path(file));
      qpdf.push_back(HostOf(file).string());
    }
    qpdf.insert(qpdf.end(), {"--", HostOf("reference.pdf").string()});
    ASSERT_NE(fx::RunProgram(qpdf).exitCode, 2);
    Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"), plat::VArray(0, list));
    const fs::path merged = HostOf("merged.pdf"), reference = HostOf("reference.pdf");
    EXPECT_EQ(fx::PdfInfoField(merged, "Form"), c.form);
    EXPECT_EQ(FieldNames(merged), FieldNames(reference));
    EXPECT_EQ(QpdfJson(merged, "pagelabels"),
              DecimalWhereUnlabelled(QpdfJson(reference, "pagelabels")));
    // The first document's information and language.
    const fs::path first = HostOf(c.files.front());
    EXPECT_EQ(fx::PdfInfoField(merged, "Title"), fx::PdfInfoField(first, "Title"));
    EXPECT_EQ(fx::PdfInfoField(merged, "Creator"), fx::PdfInfoField(first, "Creator"));
    EXPECT_EQ(LangOf(merged), LangOf(first));
    EXPECT_NE(fx::RunProgram({"qpdf", "--check", merged.string()}).exitCode, 2);
  }
  // A folder merge: its base is the first file as it was opened, and every further match
  // brings its fields and labels. Two copies of one file each, so that any order compares.
  for (const char* name : {"form-no-need-appearances.pdf", "11-pages-with-labels.pdf"}) {
    SCOPED_TRACE(std::string("folder of ") + name);
    fs::remove_all(HostOf("folder"));
    fs::create_directories(HostOf("folder"));
    fs::copy_file(HostOf(name), HostOf("folder\\a.pdf"));
    fs::copy_file(HostOf(name), HostOf("folder\\b.pdf"));
    ASSERT_NE(fx::RunProgram({"qpdf", "--empty", "--pages", HostOf(name).string(),
                              HostOf(name).string(), "--", HostOf("reference.pdf").string()})
                  .exitCode,
              2);
    Client(*v).CreatePDFfromMultiPDFinDir(Path("folder.pdf"), Path("folder"));
    EXPECT_EQ(FieldNames(HostOf("folder.pdf")), FieldNames(HostOf("reference.pdf")));
    EXPECT_EQ(QpdfJson(HostOf("folder.pdf"), "pagelabels"),
              QpdfJson(HostOf("reference.pdf"), "pagelabels"));
  }
  if (manual) {
    // The manual's own figures, so that the comparisons above compared something.
    EXPECT_EQ(fx::PdfInfoField(HostOf("valgrind.pdf"), "Title"), "Valgrind Documentation");
    EXPECT_NE(LangOf(HostOf("valgrind.pdf")), "");
    EXPECT_GT(QpdfJson(HostOf("valgrind.pdf"), "pagelabels").size(), 100u);
  }
}

// Files that other programs made and that a merge must not lose: one damaged but readable
// (qpdf rebuilds it around a lost page object, and a linearized save of it fails), one whose
// page tree claims more pages than it holds, and one that leads by name, listed twice. Every
// page arrives, and every bookmark, named destination and link with it.
TEST_F(PdfOnAcrobat, ListMergeKeepsDamagedClaimingAndLinkedFiles) {
  fx::WriteLinkedManual(HostOf("manual.pdf"));
  fx::WriteLinkedManual(HostOf("damaged.pdf"));
  ASSERT_TRUE(
      fx::PatchFile(HostOf("damaged.pdf"), " 0 obj\n<</Type/Page/", " 0 4bj\n<</Type/Page/"));
  fx::WriteLinkedManual(HostOf("claims.pdf"));
  ASSERT_TRUE(fx::PatchFile(HostOf("claims.pdf"), "/Count 2", "/Count 5"));
  fx::WritePdf(HostOf("merged.pdf"), {{{"old"}}});
  Variant damaged(plat::MakeArray({Path("damaged.pdf"), Path("claims.pdf")}));
  Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"), damaged);
  // The page object lost in the damage leaves a kid that leads to no object: a blank page, as
  // the damaged file's /Count counts it and readers show it (pdfinfo and mutool: 2 pages).
  EXPECT_EQ(fx::PageCountOf(HostOf("merged.pdf")), 4);

  Variant list(plat::MakeArray({Path("manual.pdf"), Path("claims.pdf"), Path("manual.pdf")}));
  Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"), list);
  EXPECT_EQ(fx::PageCountOf(HostOf("merged.pdf")), 6);
  const fx::LinkFacts facts = fx::LinkFactsOf(HostOf("merged.pdf"));
  EXPECT_EQ(facts.bookmarks, 9);
  EXPECT_EQ(facts.namedDestinations, 6);
  EXPECT_EQ(facts.nameReferences, 12);
  EXPECT_EQ(facts.danglingReferences, 0);
}

// The manuals of the system's documentation (TeX, texinfo, DocBook and others), merged as
// they are: every bookmark and named destination of every manual is in the merge.
TEST_F(PdfOnAcrobat, ListMergeOfTheSystemsManualsKeepsTheirLinks) {
  std::vector<Variant> list;
  fx::LinkFacts expected;
  int pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(
           "/usr/share/doc", fs::directory_options::skip_permission_denied)) {
    const std::string file = entry.path().string();
    const std::string name = "manual" + std::to_string(list.size()) + ".pdf";
    if (file.ends_with(".pdf")) {
      fs::copy_file(entry.path(), HostOf(name));
    } else if (file.ends_with(".pdf.gz")) {
      const std::string command =
          "gzip -dc '" + file + "' > '" + HostOf(name).string() + "' 2>/dev/null";
      if (std::system(command.c_str()) != 0) continue;
    } else {
      continue;
    }
    try {
      const fx::LinkFacts facts = fx::LinkFactsOf(HostOf(name));
      pages += fx::PageCountOf(HostOf(name));
      expected.bookmarks += facts.bookmarks;
      expected.namedDestinations += facts.namedDestinations;
      expected.danglingReferences += facts.danglingReferences;
    } catch (const std::exception&) {
      continue;  // not a PDF that qpdf reads
    }
    list.emplace_back(Path(name));
    if (list.size() == 12) break;
  }
  if (list.empty()) GTEST_SKIP() << "no PDF manuals under /usr/share/doc";
  Client(*v).CreatePDFfromMultiPDF(Path("manuals.pdf"), plat::VArray(0, list));
  const fx::LinkFacts merged = fx::LinkFactsOf(HostOf("manuals.pdf"));
  EXPECT_EQ(fx::PageCountOf(HostOf("manuals.pdf")), pages);
  EXPECT_EQ(merged.bookmarks, expected.bookmarks);
  EXPECT_EQ(merged.namedDestinations, expected.namedDestinations);
  EXPECT_EQ(merged.danglingReferences, expected.danglingReferences);
  EXPECT_EQ(merged.namesNotFound, 0);
  EXPECT_EQ(merged.namesOutOfOrder, 0);
  EXPECT_EQ(merged.wrongLimits, 0);
}

// One real manual (DocBook, 393 names) merged many times: its names, renamed from the second
// copy on, make a tree of thousands of names that readers search by the nodes' limits; each
// copy's bookmarks and links lead into its own pages. The file is sound for qpdf.
TEST_F(PdfOnAcrobat, ManyCopiesOfAManualMakeANameTreeReadersSearch) {
  const fs::path manual = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
  if (!fs::exists(manual)) GTEST_SKIP() << "no " << manual;
  fs::copy_file(manual, HostOf("manual.pdf"));
  const fx::LinkFacts one = fx::LinkFactsOf(HostOf("manual.pdf"));
  const int pages = fx::PageCountOf(HostOf("manual.pdf"));
  struct Case {
    const char* name;
    int copies;
  } cases[] = {{"one copy", 1}, {"a few leaves", 3}, {"nodes over leaves", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Variant> list(size_t(c.copies), Variant(Path("manual.pdf")));
    Client(*v).CreatePDFfromMultiPDF(Path("copies.pdf"), plat::VArray(0, list));
    const fx::LinkFacts merged = fx::LinkFactsOf(HostOf("copies.pdf"));
    EXPECT_EQ(fx::PageCountOf(HostOf("copies.pdf")), pages * c.copies);
    EXPECT_EQ(merged.bookmarks, one.bookmarks * c.copies);
    EXPECT_EQ(merged.namedDestinations, one.namedDestinations * c.copies);
    EXPECT_EQ(merged.nameReferences, one.nameReferences * c.copies);
    EXPECT_EQ(merged.danglingReferences, 0);
    EXPECT_EQ(merged.namesNotFound, 0);
    EXPECT_EQ(merged.namesOutOfOrder, 0);
    EXPECT_EQ(merged.wrongLimits, 0);
    EXPECT_EQ(fx::RunProgram({"qpdf", "--check", HostOf("copies.pdf").string()}).exitCode, 0);
  }
}

// A target whose name is as long as names get: the merge and the image conversion write it.
TEST_F(PdfOnAcrobat, LongTargetNames) {
  fx::WritePdf(HostOf("a.pdf"), {{{"a1"}}});
  fx::WriteImage(HostOf("p.png"), "PNG", 60, 40);
  for (size_t length : {244u, 255u}) {
    const std::string name = std::string(length - 4, 'x') + ".pdf";
    Client(*v).CreatePDFfromMultiPDF(Path(name), plat::MakeArray({Path("a.pdf")}));
    EXPECT_EQ(fx::PageTextsOf(HostOf(name)), (Lines{"a1"})) << length;
    fs::remove(HostOf(name));
    Client(*v).CreatePDFfromImageFile(Path(name), Path("p.png"));
    EXPECT_EQ(fx::PageCountOf(HostOf(name)), 1) << length;
  }
}

TEST_F(PdfOnAcrobat, FolderMerge) {
  fs::create_directories(HostOf("in dir"));
  fx::WritePdf(HostOf("in dir\\x.pdf"), {{{"x1"}, {"x2"}}});
  fx::WritePdf(HostOf("in dir\\y.pdf"), {{{"y1"}}});
  std::ofstream(HostOf("in dir\\notes.txt")) << "not a pdf";
  for (const std::string& folder : {Path("in dir"), Path("in dir\\")}) {
    Client(*v).CreatePDFfromMultiPDFinDir(Path("folder.pdf"), folder);
    Lines pages = fx::PageTextsOf(HostOf("folder.pdf"));
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (Lines{"x1", "x2", "y1"})) << folder;
  }
  Client(*v).CreatePDFfromMultiPDFinDir(Path("folder.pdf"), Path("in dir"), std::string("y*.pdf"));
  EXPECT_EQ(fx::PageTextsOf(HostOf("folder.pdf")), (Lines{"y1"}));

  // The target inside the merged folder, the merge run again and again: the target is never
  // an input (neither the base nor a further match), so each run gives the same pages.
  for (int run = 0; run < 3; ++run) {
    Client(*v).CreatePDFfromMultiPDFinDir(Path("in dir\\All.pdf"), Path("in dir"));
    Lines pages = fx::PageTextsOf(HostOf("in dir\\all.pdf"));
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (Lines{"x1", "x2", "y1"})) << run;
  }
  // Manuals that lead by name keep their bookmarks, named destinations and links in a
  // folder merge too, the base's and each further match's.
  fs::create_directories(HostOf("manuals"));
  fx::WriteLinkedManual(HostOf("manuals\\a.pdf"));
  fx::WriteLinkedManual(HostOf("manuals\\b.pdf"));
  Client(*v).CreatePDFfromMultiPDFinDir(Path("manuals.pdf"), Path("manuals"));
  const fx::LinkFacts facts = fx::LinkFactsOf(HostOf("manuals.pdf"));
  EXPECT_EQ(facts.bookmarks, 6);
  EXPECT_EQ(facts.namedDestinations, 4);
  EXPECT_EQ(facts.nameReferences, 8);
  EXPECT_EQ(facts.danglingReferences, 0);

  // A folder whose only match is the target: nothing to merge, the target stays.
  fs::create_directories(HostOf("only"));
  fx::WritePdf(HostOf("only\\out.pdf"), {{{"kept"}}});
  Client(*v).CreatePDFfromMultiPDFinDir(Path("only\\out.pdf"), Path("only"));
  EXPECT_EQ(fx::PageTextsOf(HostOf("only\\out.pdf")), (Lines{"kept"}));
}

TEST_F(PdfOnAcrobat, ImagesToPdf) {
  const std::pair<const char*, const char*> images[] = {
      {"p.gif", "GIF"},  {"p.bmp", "BMP"},  {"p.jpg", "JPEG"},  {"p.jpeg", "JPEG"},
      {"p.jpe", "JPEG"}, {"p.tif", "TIFF"}, {"p.tiff", "TIFF"}, {"p.png", "PNG"},
      {"p.pcd", "PCD"},  {"p.pcx", "PCX"}};
  for (const auto& [name, format] : images) {
    fx::WriteImage(HostOf(name), format, 60, 40);
    Client(*v).CreatePDFfromImageFile(Path("img.pdf"), Path(name), std::string(" My picture "),
                                      std::string("Ann"), std::string("  "));
    ASSERT_TRUE(fs::exists(HostOf("img.pdf"))) << name;
    EXPECT_EQ(fx::PageCountOf(HostOf("img.pdf")), 1) << name;
    EXPECT_EQ(fx::InfoOf(HostOf("img.pdf"), "Title"), " My picture ") << name;
    EXPECT_EQ(fx::InfoOf(HostOf("img.pdf"), "Author"), "Ann") << name;
    EXPECT_EQ(fx::InfoOf(HostOf("img.pdf"), "Subject"), "") << name;
  }
  // Files Acrobat does not open as images give no PDF: an error that names the image, and
  // the older target byte for byte.
  std::ofstream(HostOf("fake.jpg")) << "GIF89a but not really";
  plat::CommandOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=eps2write -o '" +
                      HostOf("drawing.eps").string() +
                      "' -c '<< /PageSize [200 100] >> setpagedevice 10 10 moveto 190 90 lineto "
                      "stroke showpage' </dev/null >/dev/null 2>&1");
  ASSERT_TRUE(plat::FileText(HostOf("drawing.eps")).starts_with("%!PS-Adobe-3.0 EPSF"));
  {
    // A JPEG whose frame says 12 bits per sample (the precision byte of a baseline frame).
    plat::CommandOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -g16x16 -o '" +
                        HostOf("eight.jpg").string() +
                        "' -c '0.5 setgray 0 0 8 8 rectfill showpage' </dev/null >/dev/null 2>&1");
    std::string jpeg = plat::FileText(HostOf("eight.jpg"));
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    jpeg[frame + 4] = 12;
    std::ofstream(HostOf("twelve.jpg"), std::ios::binary) << jpeg;
  }
  // Pictures of other programs' test suites that do not decode whole: a JPEG cut short in its
  // scan, the IJG's test picture cut after its headers, a TIFF whose strip lies past the end.
  fs::copy_file(fs::path(PICTURES) / "truncated_jpeg.jpg", HostOf("truncated.jpg"));
  {
    const std::string whole = plat::FileText(fs::path(PICTURES) / "testorig.jpg");
    std::ofstream(HostOf("cut.jpg"), std::ios::binary) << whole.substr(0, whole.size() / 10);
  }
  fs::copy_file(fs::path(PICTURES) / "g4_orientation_2.tif", HostOf("past.tif"));
  ASSERT_TRUE(fx::PlaceTiffStripPastTheEnd(HostOf("past.tif")));
  // A fuzzed tiled TIFF of Pillow's suite whose tiles all begin past the end of the file.
  fs::copy_file(fs::path(PICTURES) / "crash-86214e58da443d2b80820cff9677a38a33dcbbca.tif",
                HostOf("tiles.tif"));
  const fs::path earlier = HostOf("earlier.pdf");
  fx::WritePdf(earlier, {{{"earlier"}}});
  for (const char* image : {"fake.jpg", "drawing.eps", "twelve.jpg", "truncated.jpg", "cut.jpg",
                            "past.tif", "tiles.tif"}) {
    SCOPED_TRACE(image);
    fs::copy_file(earlier, HostOf("older.pdf"), fs::copy_options::overwrite_existing);
    auto e = ErrorFrom([&] { Client(*v).CreatePDFfromImageFile(Path("older.pdf"), Path(image)); });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_NE(e.description().find("the image " + Path(image)), std::string::npos)
        << e.description();
    EXPECT_EQ(plat::CommandOutput("cmp -s '" + earlier.string() + "' '" +
                                  HostOf("older.pdf").string() + "'; echo $?"),
              "0\n");
    EXPECT_EQ(plat::CommandOutput("qpdf --check '" + HostOf("older.pdf").string() +
                                  "' >/dev/null 2>&1; echo $?"),
              "0\n");
  }

  // Several images: one page each, the missing one skipped, the parts deleted.
  v->put_TempFilePath("C:\\tmp");
  Variant list(plat::MakeArray({Path("p.gif"), Path("gone.png"), Path("p.png")}));
  Client(*v).CreatePDFfromMultiImage(Path("all images.pdf"), list);
  EXPECT_EQ(fx::PageCountOf(HostOf("all images.pdf")), 2);
  // Photos keep their colour profile and show upright in the merged file too: a JPEG with an
  // ICC profile, and a scan stored turned (590 x 88 shown, 88 x 590 stored) on a wide page.
  for (const char* photo : {"truncated_exif_dpi.jpg", "g4_orientation_6.tif"})
    fs::copy_file(fs::path(PICTURES) / photo, HostOf(photo));
  Variant photos(plat::MakeArray({Path("truncated_exif_dpi.jpg"), Path("g4_orientation_6.tif")}));
  Client(*v).CreatePDFfromMultiImage(Path("photos.pdf"), photos);
  const std::vector<plat::ListedImage> listed = plat::ListedImages(HostOf("photos.pdf").string());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].color, "icc");
  const std::string info =
      plat::CommandOutput("pdfinfo -f 2 -l 2 '" + HostOf("photos.pdf").string() + "'");
  double width = 0, height = 0;
  const size_t size = info.find("Page    2 size: ");
  ASSERT_NE(size, std::string::npos) << info;
  std::istringstream(info.substr(size + 16)) >> width;
  std::istringstream(info.substr(info.find(" x ", size) + 3)) >> height;
  EXPECT_NEAR(width, 590 * 72 / 96.0, 1) << info;
  EXPECT_NEAR(height, 88 * 72 / 96.0, 1) << info;
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\tmp"))) << "the call's part folder is gone";

  // An image that cannot be read: the others are merged, every part is deleted, and the
  // call fails naming the image that is missing from the target.
  Variant unreadable(plat::MakeArray({Path("p.gif"), Path("fake.jpg"), Path("p.png")}));
  auto e = ErrorFrom([&] { Client(*v).CreatePDFfromMultiImage(Path("some.pdf"), unreadable); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description(), "The image " + Path("fake.jpg") + " cannot be opened as an image; " +
                                 Path("some.pdf") + " was written without it.");
  EXPECT_EQ(fx::PageCountOf(HostOf("some.pdf")), 2);
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\tmp"))) << "no part is left";
  // Likewise the pictures that do not decode whole, each named.
  Variant damaged(plat::MakeArray(
      {Path("p.gif"), Path("truncated.jpg"), Path("p.png"), Path("past.tif"), Path("cut.jpg")}));
  e = ErrorFrom([&] { Client(*v).CreatePDFfromMultiImage(Path("some.pdf"), damaged); });
  EXPECT_EQ(e.number(), kLibraryError);
  EXPECT_NE(e.description().find("cannot be opened as images; " + Path("some.pdf") +
                                 " was written without them."),
            std::string::npos)
      << e.description();
  for (const char* image : {"truncated.jpg", "past.tif", "cut.jpg"})
    EXPECT_NE(e.description().find(Path(image)), std::string::npos) << e.description();
  EXPECT_EQ(fx::PageCountOf(HostOf("some.pdf")), 2);
  EXPECT_EQ(plat::CommandOutput("qpdf --check '" + HostOf("some.pdf").string() +
                                "' >/dev/null 2>&1; echo $?"),
            "0\n");
  EXPECT_TRUE(fs::is_empty(plat::ResolvePath("C:\\tmp"))) << "no part is left";

  // An image beyond the image engine's limits fails with an error that says so.
  fx::WritePlainBmp(HostOf("wide.bmp"), 20000, 10);
  e = ErrorFrom([&] { Client(*v).CreatePDFfromImageFile(Path("wide.pdf"), Path("wide.bmp")); });
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_NE(e.description().find("larger than the image engine allows"), std::string::npos)
      << e.description();
  EXPECT_FALSE(fs::exists(HostOf("wide.pdf")));
}

// After a list of images, which names its images to Acrobat ahead, a picture opens in the same
// process as it does without one: a JPEG (the format Acrobat prepares ahead) made into a PDF
// on its own, its data byte for byte, after each of two lists. The lists hold OS/2 bitmaps of
// image-rs's suite, each a page like the others.
TEST_F(PdfOnAcrobat, PicturesOpenAsBeforeAfterAList) {
  for (const char* picture :
       {"testorig.jpg", "truncated_exif_dpi.jpg", "pal8os2sp.bmp", "Core_1_Bit.bmp"})
    fs::copy_file(fs::path(PICTURES) / picture, HostOf(picture));
  v->put_TempFilePath("C:\\tmp");
  struct Round {
    std::vector<std::string> list;
    const char* alone;
  } rounds[] = {{{"testorig.jpg", "pal8os2sp.bmp", "truncated_exif_dpi.jpg"}, "testorig.jpg"},
                {{"Core_1_Bit.bmp", "testorig.jpg"}, "truncated_exif_dpi.jpg"}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.alone);
    std::vector<Variant> list;
    for (const std::string& name : r.list)
      list.emplace_back(Path(name));
    Variant images(plat::VArray(0, list));
    Client(*v).CreatePDFfromMultiImage(Path("list.pdf"), images);
    EXPECT_EQ(fx::PageCountOf(HostOf("list.pdf")), int(r.list.size()));
    Client(*v).CreatePDFfromImageFile(Path("alone.pdf"), Path(r.alone));
    const std::vector<plat::ListedImage> alone = plat::ListedImages(HostOf("alone.pdf").string());
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].encoding, "jpeg");
    EXPECT_TRUE(plat::CommandOutput("qpdf --show-object=" + std::to_string(alone[0].object) +
                                    " --raw-stream-data '" + HostOf("alone.pdf").string() + "'") ==
                plat::FileText(HostOf(r.alone)));
  }
}

// The client killed with SIGKILL at several moments of a merge, from inside: while it walks
// the list, while Acrobat writes the new file, after the call. The target is then the
// earlier file or the complete merge, and the next merge sweeps the dead client's half-
// written file.
TEST_F(PdfOnAcrobat, KilledMergeLeavesTheEarlierTargetOrTheNewOne) {
  fx::WriteManyPages(HostOf("many.pdf"), 3000);
  fx::WritePdf(HostOf("small.pdf"), {{{"small"}}});
  const fs::path earlier = Host("earlier.pdf");
  fx::WritePdf(earlier, {{{"earlier"}, {"target"}}});
  const fs::path target = HostOf("merged.pdf");
  const Variant list(plat::MakeArray({Path("many.pdf"), Path("small.pdf"), Path("many.pdf")}));
  struct Case {
    const char* name;
    int walkStep;  // dies at this step of the walk over the list (0: never)
    bool saving;   // dies as soon as the new file is being written beside the target
    enum { kEarlier, kNew, kEither } expect;
  } cases[] = {
      {"at the first entry", 1, false, Case::kEarlier},
      {"at the last entry", 3, false, Case::kEarlier},
      {"while the new file is written", 0, true, Case::kEither},
      {"after the call returned", 0, false, Case::kNew},
  };
  auto same = [&] {
    return plat::CommandOutput("cmp -s '" + earlier.string() + "' '" + target.string() +
                               "'; echo $?") == "0\n";
  };
  auto hidden = [&] {
    for (const auto& e : fs::directory_iterator(HostOf("")))
      if (e.path().filename().string().starts_with(".flvx-")) return true;
    return false;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(earlier, target, fs::copy_options::overwrite_existing);
    plat::LeftBehindByKilledProcess([&] {
      if (c.saving) {
        const fs::path folder = HostOf("");
        std::thread([folder] {
          for (;;)
            for (const auto& e : fs::directory_iterator(folder))
              if (e.path().filename().string().starts_with(".flvx-save-"))
                ::kill(::getpid(), SIGKILL);
        }).detach();
      }
      int step = 0;
      plat::SetMessagePump([&] {
        if (++step == c.walkStep) ::kill(::getpid(), SIGKILL);
      });
      Vornelle client;
      Client(client).CreatePDFfromMultiPDF(Path("merged.pdf"), list);
      return true;
    });
    const bool kept = same();
    const int pages = fx::PageCountOf(target);
    EXPECT_EQ(
        plat::CommandOutput("qpdf --check '" + target.string() + "' >/dev/null 2>&1; echo $?"),
        "0\n");
    EXPECT_TRUE(c.expect != Case::kEarlier || kept);
    EXPECT_TRUE(c.expect != Case::kNew || pages == 6001) << pages;
    EXPECT_TRUE(kept || pages == 6001) << pages;

    // The next merge sweeps what the dead client left and replaces the target.
    EXPECT_TRUE(!c.saving || hidden());
    Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"),
                                     Variant(plat::MakeArray({Path("small.pdf")})));
    EXPECT_EQ(fx::PageTextsOf(target), (Lines{"small"}));
    EXPECT_FALSE(hidden());
  }
}

}  // namespace
}  // namespace corvane
