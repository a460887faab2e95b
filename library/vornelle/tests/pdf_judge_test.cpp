// Members that change a PDF in place keep every page, every page's content and every bookmark
// it had, and merges keep every page of what they merge; otherwise the call raises and the
// earlier file stays. Run as clients meet them (the object the server hands out, with its
// write contract), on files of other programs, judged with qpdf and poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "library_error.h"
#include "pdf_fixtures.h"
#include "pdf_tools.h"
#include "setup.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/dialog.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = plat::acrobat::testing;
using plat::Variant;
using plat::testing::ErrorFrom;

// What tools not ours read in a PDF: qpdf writes it out unencrypted, and poppler reads that.
struct Facts {
  int pages = -1;                   // pdfinfo
  std::vector<std::string> texts;   // pdftotext, page by page
  std::vector<std::string> titles;  // every bookmark, as qpdf lists them
  bool decodes = false;             // qpdf --check finds no stream it cannot decode
};

Facts FactsOf(const fs::path& file, const std::string& password = "") {
  Facts facts;
  const fs::path plain = file.string() + ".plain";
  const fx::ProgramResult written = fx::RunProgram(
      {"qpdf", "--decrypt", "--password=" + password, file.string(), plain.string()});
  if (written.exitCode != 0 && written.exitCode != 3) return facts;
  const std::string pages = fx::PdfInfoField(plain, "Pages");
  facts.pages = pages.empty() ? -1 : std::stoi(pages);
  std::string page;
  for (char c : fx::RunProgram({"pdftotext", "-q", plain.string(), "-"}).output) {
    if (c != '\f') {
      page += c;
      continue;
    }
    facts.texts.push_back(page);
    page.clear();
  }
  const std::string outlines =
      fx::RunProgram({"qpdf", "--json", "--json-key=outlines", plain.string()}).output;
  static const std::regex title(R"re("title": "((?:[^"\\]|\\.)*)")re");
  for (std::sregex_iterator it(outlines.begin(), outlines.end(), title), end; it != end; ++it)
    facts.titles.push_back((*it)[1]);
  const std::string check =
      fx::RunProgram({"qpdf", "--check", "--password=" + password, file.string()}).output;
  facts.decodes =
      check.find("error decoding") == std::string::npos && check.find("ERROR") == std::string::npos;
  fs::remove(plain);
  return facts;
}

// Whether every title of `before` is among `after`, as often.
bool Kept(std::vector<std::string> before, std::vector<std::string> after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  return std::includes(after.begin(), after.end(), before.begin(), before.end());
}

std::string FirstWord(const Facts& facts) {
  static const std::regex word("[A-Za-z]{4,}");
  for (const std::string& text : facts.texts) {
    std::smatch m;
    if (std::regex_search(text, m, word)) return m.str();
  }
  return "page";
}

// A one-page PDF of our own hand (Helvetica, the line `text`), with `extra` in its page
// dictionary.
std::string OnePage(const std::string& text, const std::string& extra = "") {
  const std::string content = "BT /F1 18 Tf 72 700 Td (" + text + ") Tj ET";
  return fx::WrittenPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << "
       "/Font << /F1 5 0 R >> >> /Contents 4 0 R " +
           extra + " >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

class PdfsKeptWhole : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  std::unique_ptr<plat::ScopedClock> scoped;
  plat::ObjectRef object;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER})) << error;
    plat::SetRootSetting("windows", "dialog_timeout_ms", "20000");
    plat::SetRootSetting("keyrelay", "timeout_ms", "20000");
    // The system's fixed pauses pass at once; a dialog's polls pass in real time, so that
    // keyrelay, a process of its own, answers whatever the machine's load.
    clock.OnSleep([](uint32_t ms) {
      if (ms <= plat::kDialogPollMaxMs) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    scoped = std::make_unique<plat::ScopedClock>(clock);
    object = NewVornelle();
    for (const char* folder : {"C:\\docs", "C:\\out", "C:\\dir"})
      fs::create_directories(plat::ResolvePath(folder));
  }
  void TearDown() override { plat::Call(plat::CreateObject("AcroExch.App"), "Exit"); }
  _Vornelle& v() { return static_cast<_Vornelle&>(*object); }
  static fs::path HostOf(const std::string& path) { return plat::ResolvePath(path); }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(HostOf(path), std::ios::binary) << bytes;
  }
};

// A member that changes a PDF or merges PDFs, and how it is called on `file` (merges: with
// `second` after it).
struct Member {
  const char* name;
  std::function<void(_Vornelle&, const std::string& file, const std::string& second,
                     const std::string& word)>
      call;
  bool inPlace = true;
  std::string password = "";  // what opens the result
};

const Member kMembers[] = {
    {"SetOpenPassword",
     [](_Vornelle& v, const std::string& f, const std::string&, const std::string&) {
       v.SetOpenPassword(f, std::string("pw"));
     },
     true, "pw"},
    {"CreateBookmarkInPDF", [](_Vornelle& v, const std::string& f, const std::string&,
                               const std::string& word) { v.CreateBookmarkInPDF(f, word); }},
    {"CreateBookmarksInPDF",
     [](_Vornelle& v, const std::string& f, const std::string&, const std::string& word) {
       Variant titles(plat::MakeArray({word, std::string("absent words")}));
       v.CreateBookmarksInPDF(f, titles);
     }},
    {"CreateLinksInPDF", [](_Vornelle& v, const std::string& f, const std::string&,
                            const std::string&) { v.CreateLinksInPDF(f); }},
    {"CreatePDFfromMultiPDF",
     [](_Vornelle& v, const std::string& f, const std::string& second, const std::string&) {
       Variant list(plat::MakeArray({f, second}));
       v.CreatePDFfromMultiPDF(std::string("C:\\out\\merged.pdf"), list);
     },
     false},
    {"CreatePDFfromMultiPDFinDir",
     [](_Vornelle& v, const std::string& f, const std::string& second, const std::string&) {
       fs::remove_all(plat::ResolvePath("C:\\dir"));
       fs::create_directories(plat::ResolvePath("C:\\dir"));
       fs::copy_file(plat::ResolvePath(f), plat::ResolvePath("C:\\dir\\a.pdf"));
       fs::copy_file(plat::ResolvePath(second), plat::ResolvePath("C:\\dir\\b.pdf"));
       v.CreatePDFfromMultiPDFinDir(std::string("C:\\out\\merged.pdf"), std::string("C:\\dir"));
     },
     false},
};

// Every member over files of other programs: the pages, each page's text and content decoding
// and the bookmarks are there afterwards as before (a merge: those of both files). The files:
// qpdf's and PDFBox's test files (kept_inputs/README.md), qpdf's file whose encryption has no
// usable key length (written again, its streams must still decode), and two of Ghostscript's.
TEST_F(PdfsKeptWhole, EveryMemberThatChangesOrMergesAPdfKeepsWhatItHad) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(KEPT_INPUTS))
    if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  files.push_back(fs::path(HOSTILE_CORPUS) / "bad-encryption-length.pdf");
  const fs::path made = root.path() / "made";
  fs::create_directories(made);
  fx::WriteLinesWithGhostscript(
      made / "addresses.pdf",
      {{"Contents", "See https://example.com/one"}, {"Second page", "and www.example.org/two"}});
  fx::WriteLinkedManual(made / "manual.pdf");
  files.push_back(made / "addresses.pdf");
  files.push_back(made / "manual.pdf");
  fx::WriteLinesWithGhostscript(HostOf("C:\\docs\\second.pdf"), {{"Second one"}, {"Second two"}});
  const Facts second = FactsOf(HostOf("C:\\docs\\second.pdf"));
  ASSERT_EQ(second.pages, 2);

  for (const fs::path& source : files) {
    const std::string file = "C:\\docs\\" + source.filename().string();
    fs::copy_file(source, HostOf(file), fs::copy_options::overwrite_existing);
    const Facts before = FactsOf(HostOf(file));
    ASSERT_GT(before.pages, 0) << source;
    const bool encrypted =
        fx::ShowEncryption(HostOf(file)).output.find("File is not encrypted") == std::string::npos;
    for (const Member& m : kMembers) {
      SCOPED_TRACE(source.filename().string() + " " + m.name);
      fs::copy_file(source, HostOf(file), fs::copy_options::overwrite_existing);
      fs::remove(HostOf("C:\\out\\merged.pdf"));
      const plat::AutomationError e =
          ErrorFrom([&] { m.call(v(), file, "C:\\docs\\second.pdf", FirstWord(before)); });
      // The security of an encrypted file opened without its owner password stays as it is:
      // the open password is refused, and the file left byte for byte.
      if (std::string(m.name) == "SetOpenPassword" && encrypted) {
        EXPECT_EQ(e.number(), kLibraryError);
        EXPECT_TRUE(plat::FileText(HostOf(file)) == plat::FileText(source));
        continue;
      }
      ASSERT_EQ(e.number(), 0) << e.description();
      const fs::path result = m.inPlace ? HostOf(file) : HostOf("C:\\out\\merged.pdf");
      const Facts after = FactsOf(result, m.password);
      EXPECT_TRUE(after.decodes || !before.decodes);
      if (m.inPlace) {
        EXPECT_EQ(after.pages, before.pages);
        EXPECT_EQ(after.texts, before.texts);
        EXPECT_TRUE(Kept(before.titles, after.titles))
            << ::testing::PrintToString(before.titles) << " -> "
            << ::testing::PrintToString(after.titles);
        continue;
      }
      EXPECT_EQ(after.pages, before.pages + second.pages);
      std::vector<std::string> both = before.texts;
      both.insert(both.end(), second.texts.begin(), second.texts.end());
      std::vector<std::string> texts = after.texts;
      if (std::string(m.name) == "CreatePDFfromMultiPDFinDir") {
        // The folder's files come in the order the file system lists them.
        std::sort(both.begin(), both.end());
        std::sort(texts.begin(), texts.end());
      }
      EXPECT_EQ(texts, both);
    }
  }
}

// A page whose dictionary holds one value qpdf cannot parse, while poppler and this library
// read the page and its text: any write through qpdf would leave the page a null. Each member
// that changes the file raises naming it, and the file stays byte for byte; none crashes (the
// web links took the page from qpdf's list by the text engine's number: SIGSEGV). A merge that
// would leave its page out raises naming it before anything is written.
TEST_F(PdfsKeptWhole, APageQpdfCannotReadIsNeverLost) {
  const struct {
    const char* name;
    std::string value;
  } values[] = {
      {"a number beyond 64 bits", "/Foo 99999999999999999999999999999"},
      {"arrays nested 500 deep", "/Foo " + std::string(500, '[') + std::string(500, ']')},
      {"arrays nested 5000 deep", "/Foo " + std::string(5000, '[') + std::string(5000, ']')},
      {"a string without its end", "/Foo (abc"},
  };
  fx::WriteLinesWithGhostscript(HostOf("C:\\docs\\good.pdf"),
                                {{"One"}, {"Two"}, {"Three"}, {"Four"}});
  const std::string odd = "C:\\docs\\odd.pdf";
  for (const auto& value : values) {
    SCOPED_TRACE(value.name);
    const std::string bytes = OnePage("Odd page at https://example.com/odd", value.value);
    Write(odd, bytes);
    // What readers read in it.
    ASSERT_EQ(FactsOf(HostOf(odd)).pages, 1);
    ASSERT_NE(fx::PdfToText(HostOf(odd)).output.find("Odd page"), std::string::npos);
    ASSERT_EQ(v().GetNumPagesPDF(odd), 1);
    v().CreateTextfileFromPDF(odd, std::string("C:\\out\\odd.txt"));
    ASSERT_NE(plat::FileText(HostOf("C:\\out\\odd.txt")).find("Odd page"), std::string::npos);

    const std::pair<const char*, std::function<void()>> calls[] = {
        {"SetOpenPassword", [&] { v().SetOpenPassword(odd, std::string("pw")); }},
        {"CreateBookmarkInPDF", [&] { v().CreateBookmarkInPDF(odd, std::string("Odd")); }},
        {"CreateLinksInPDF", [&] { v().CreateLinksInPDF(odd); }},
    };
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name);
      Write(odd, bytes);
      const plat::AutomationError e = ErrorFrom(call);
      EXPECT_EQ(e.number(), kLibraryError);
      EXPECT_NE(e.description().find(odd), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("page 1 cannot be read here"), std::string::npos)
          << e.description();
      EXPECT_EQ(plat::FileText(HostOf(odd)), bytes);
    }
    Write(odd, bytes);
    for (const auto& list : {plat::MakeArray({"C:\\docs\\good.pdf", odd.c_str()}),
                             plat::MakeArray({odd.c_str(), "C:\\docs\\good.pdf"})}) {
      Variant files(list);
      const plat::AutomationError e =
          ErrorFrom([&] { v().CreatePDFfromMultiPDF(std::string("C:\\out\\merged.pdf"), files); });
      EXPECT_EQ(e.number(), kLibraryError);
      EXPECT_NE(e.description().find("page 1 of " + odd + " cannot be read here"),
                std::string::npos)
          << e.description();
      EXPECT_FALSE(fs::exists(HostOf("C:\\out\\merged.pdf")));
    }
  }
}

// An outline whose /Last names its second item of seven, readers walking /First along /Next
// (as a file of another library's merge tests has it): a new bookmark goes after the seventh,
// and a merge onto it after the seventh too; all seven stay.
TEST_F(PdfsKeptWhole, BookmarksGoAfterTheLastItemReadersReach) {
  const std::vector<std::string> names = {"first page", "second page", "third page",  "forth page",
                                          "fifth page", "sixth page",  "seventh page"};
  // 1 catalogue, 2 outline root, 3 page tree, 4.. pages and their contents, then the font and
  // the seven items.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 3 0 R /Outlines 2 0 R >>", "", ""};
  const int font = 4 + 2 * int(names.size()), items = font + 1;
  std::string kids;
  for (size_t i = 0; i < names.size(); ++i) {
    const int page = 4 + 2 * int(i);
    kids += std::to_string(page) + " 0 R ";
    const std::string content = "BT /F1 18 Tf 72 700 Td (" + names[i] + ") Tj ET";
    bodies.push_back(
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Resources << /Font << "
        "/F1 " +
        std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    bodies.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                     "\nendstream");
  }
  bodies[1] = "<< /Type /Outlines /First " + std::to_string(items) + " 0 R /Last " +
              std::to_string(items + 1) + " 0 R /Count 7 >>";
  bodies[2] = "<< /Type /Pages /Kids [" + kids + "] /Count 7 >>";
  bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < names.size(); ++i) {
    std::string item = "<< /Title (" + names[i] + ") /Parent 2 0 R /Dest [" +
                       std::to_string(4 + 2 * i) + " 0 R /Fit]";
    if (i > 0) item += " /Prev " + std::to_string(items + int(i) - 1) + " 0 R";
    if (i + 1 < names.size()) item += " /Next " + std::to_string(items + int(i) + 1) + " 0 R";
    bodies.push_back(item + " >>");
  }
  const std::string bytes = fx::WrittenPdf(bodies);
  const std::string file = "C:\\docs\\outlines.pdf";
  Write(file, bytes);
  ASSERT_EQ(FactsOf(HostOf(file)).titles, names);  // qpdf walks the chain as readers do

  v().CreateBookmarkInPDF(file, std::string("forth"));
  std::vector<std::string> expected = names;
  expected.push_back("forth");
  const Facts after = FactsOf(HostOf(file));
  EXPECT_EQ(after.titles, expected);
  EXPECT_EQ(after.pages, 7);

  // The folder's first match is the base, whose outline the second's bookmarks follow.
  Write("C:\\dir\\a.pdf", bytes);
  v().CreatePDFfromMultiPDFinDir(std::string("C:\\out\\merged.pdf"), std::string("C:\\dir"));
  Write("C:\\dir\\b.pdf", bytes);
  fs::remove(HostOf("C:\\out\\merged.pdf"));
  v().CreatePDFfromMultiPDFinDir(std::string("C:\\out\\merged.pdf"), std::string("C:\\dir"));
  std::vector<std::string> twice = names;
  twice.insert(twice.end(), names.begin(), names.end());
  EXPECT_EQ(FactsOf(HostOf("C:\\out\\merged.pdf")).titles, twice);
}

// A document whose page tree's root qpdf cannot read (its /Count beyond 64 bits), while this
// library counts its one page: a merge with it raises naming it, wherever it stands in the
// list and alone, and the earlier target stays.
TEST_F(PdfsKeptWhole, AMergeNamesADocumentItCountsButCannotRead) {
  const std::string content = "BT /F1 18 Tf 72 700 Td (Hello World) Tj ET";
  Write("C:\\docs\\huge.pdf",
        fx::WrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                        "<< /Type /Pages /Kids [3 0 R] /Count 18446744073709551615 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
                        "<< /F1 5 0 R >> >> /Contents 4 0 R >>",
                        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                            "\nendstream",
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  ASSERT_EQ(v().GetNumPagesPDF(std::string("C:\\docs\\huge.pdf")), 1);
  fx::WriteLinesWithGhostscript(HostOf("C:\\docs\\good.pdf"),
                                {{"One"}, {"Two"}, {"Three"}, {"Four"}});
  fx::WriteLinesWithGhostscript(HostOf("C:\\out\\merged.pdf"), {{"Earlier"}});
  const std::string earlier = plat::FileText(HostOf("C:\\out\\merged.pdf"));
  for (const auto& list : {plat::MakeArray({"C:\\docs\\good.pdf", "C:\\docs\\huge.pdf"}),
                           plat::MakeArray({"C:\\docs\\huge.pdf", "C:\\docs\\good.pdf"}),
                           plat::MakeArray({"C:\\docs\\huge.pdf"})}) {
    Variant files(list);
    const plat::AutomationError e =
        ErrorFrom([&] { v().CreatePDFfromMultiPDF(std::string("C:\\out\\merged.pdf"), files); });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_NE(e.description().find("the page tree of C:\\docs\\huge.pdf cannot be read here"),
              std::string::npos)
        << e.description();
    EXPECT_EQ(plat::FileText(HostOf("C:\\out\\merged.pdf")), earlier);
  }
}

// A trailer without /Size (qpdf repairs such a file as it reads it): the members that change
// the file write it whole, and what they write has its /Size and passes qpdf's check.
TEST_F(PdfsKeptWhole, AFileWithoutSizeInItsTrailerIsWrittenWhole) {
  std::string bytes = OnePage("Sizeless at https://example.com/size");
  const size_t size = bytes.rfind("/Size 6 ");
  ASSERT_NE(size, std::string::npos);
  bytes.erase(size, 8);
  const std::string file = "C:\\docs\\sizeless.pdf";
  Write(file, bytes);
  ASSERT_NE(fx::CheckWithQpdf(HostOf(file)).output.find("lacks /Size"), std::string::npos);
  for (const Member& m : kMembers) {
    if (!m.inPlace) continue;
    SCOPED_TRACE(m.name);
    Write(file, bytes);
    const plat::AutomationError e = ErrorFrom([&] { m.call(v(), file, "", "Sizeless"); });
    EXPECT_EQ(e.number(), 0) << e.description();
    const fx::ProgramResult check = fx::CheckWithQpdf(HostOf(file), m.password);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const Facts after = FactsOf(HostOf(file), m.password);
    EXPECT_EQ(after.pages, 1);
    ASSERT_EQ(after.texts.size(), 1u);
    EXPECT_NE(after.texts[0].find("Sizeless"), std::string::npos);
  }
}

// A list that names only files that do not exist has nothing to merge: the call says so, and
// an earlier target stays as it was (no target: none is written).
TEST_F(PdfsKeptWhole, AListOfMissingFilesFailsAndKeepsTheEarlierTarget) {
  for (bool earlier : {true, false}) {
    SCOPED_TRACE(earlier ? "an earlier target" : "no earlier target");
    fs::remove(HostOf("C:\\out\\merged.pdf"));
    if (earlier) fx::WriteLinesWithGhostscript(HostOf("C:\\out\\merged.pdf"), {{"Earlier"}});
    const std::string was = earlier ? plat::FileText(HostOf("C:\\out\\merged.pdf")) : "";
    Variant files(plat::MakeArray({"C:\\docs\\none.pdf", "C:\\docs\\neither.pdf"}));
    const plat::AutomationError e =
        ErrorFrom([&] { v().CreatePDFfromMultiPDF(std::string("C:\\out\\merged.pdf"), files); });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.description(),
              "Unable to create the PDF file C:\\out\\merged.pdf: no PDF file of the list exists.");
    EXPECT_EQ(fs::exists(HostOf("C:\\out\\merged.pdf")), earlier);
    if (earlier) {
      EXPECT_EQ(plat::FileText(HostOf("C:\\out\\merged.pdf")), was);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(HostOf("C:\\out")), fs::directory_iterator()),
              earlier ? 1 : 0);
  }
}

}  // namespace
}  // namespace corvane
