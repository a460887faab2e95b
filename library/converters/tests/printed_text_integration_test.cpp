// Text and fonts of what the converters print by way of the office, judged from the PDF with
// tools that are not ours (pdftotext, pdffonts, qpdf) and with our own text engine: text files
// of the Universal Declaration of Human Rights (excerpts in ten scripts, origins in
// platform/apps/office/testing/udhr) read back with every character of the file; a document
// of symbols, and a list of sheets printed one by one, keep each font once, as the office's
// own export does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/object.h"
#include "automation/text.h"
#include "office_fixtures.h"
#include "office_root.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = office_fixtures;
using plat::Variant;

// The characters of a text without white space and the marks of direction pdftotext sets
// around right-to-left lines, sorted: a cluster pdftotext reads in the order its glyphs are
// drawn (as it reads the office's own export) has the same characters.
std::u32string Characters(const std::string& utf8) {
  std::u32string out;
  for (char32_t c : plat::ToCodePoints(utf8))
    if (c > 0x20 && c != 0x0C && !(c >= 0x202A && c <= 0x202E)) out += c;
  std::sort(out.begin(), out.end());
  return out;
}

// The text without white space and marks of direction, in its order.
std::string Unblanked(const std::string& utf8) {
  std::vector<char32_t> out;
  for (char32_t c : plat::ToCodePoints(utf8))
    if (c > 0x20 && c != 0x0C && !(c >= 0x202A && c <= 0x202E)) out.push_back(c);
  return plat::FromCodePoints(out);
}

class TextInEveryScript : public testing::OfficeRoot {
 protected:
  // A file of the excerpts copied into C:\docs; its platform path.
  std::string Place(const std::string& name) {
    fs::copy_file(fs::path(UDHR_TEXTS) / name, Host("C:\\docs\\" + name));
    return "C:\\docs\\" + name;
  }
  // The text our own text engine writes for a PDF.
  std::string EngineText(const std::string& pdf) {
    const std::string txt = pdf.substr(0, pdf.size() - 4) + ".engine.txt";
    testing::Client(*v).CreateTextfileFromPDF(pdf, txt);
    return plat::FileText(Host(txt));
  }
  // Whether FindTextInPDF finds `text` in a PDF (Acrobat is left showing it then).
  bool Found(const std::string& pdf, const std::string& text) {
    testing::Client(*v).FindTextInPDF(pdf, text);
    plat::ObjectRef acrobat = plat::CreateObject("AcroExch.App");
    const bool found = static_cast<bool>(plat::Call(acrobat, "GetActiveDoc").ToObject());
    plat::Call(acrobat, "Exit");
    return found;
  }
};

// Each excerpt through CreatePDFfromTextFile: pdftotext and our own text engine read every
// character of the file and nothing more (clusters of complex scripts their characters, boxes
// of characters no font has their characters), and the words the issue of clusters broke
// are found, also by FindTextInPDF.
TEST_F(TextInEveryScript, TextFilesReadBackWithEveryCharacter) {
  struct Case {
    const char* file;
    const char* word;  // a word of shaped clusters, "" for none
  } cases[] = {
      {"hin.txt", "\u0926\u093F\u0938\u092E\u094D\u092C\u0930"},  // दिसम्बर
      {"ben.txt", "\u09B8\u09BE\u09B0\u09CD\u09AC\u099C\u09A8\u09C0\u09A8"},  // সার্বজনীন
      {"tam.txt", "\u0BAA\u0BBF\u0BB0\u0B95\u0B9F\u0BA9\u0BAE\u0BCD"},  // பிரகடனம்
      {"khm.txt", "\u1794\u17D2\u179A\u1780\u17B6\u179F"},              // ប្រកាស
      {"mya.txt", "\u1000\u103C\u1031\u100A\u102C\u1005\u102C\u1010\u1019\u103A\u1038"},
      {"tha.txt", "\u0E2A\u0E21\u0E32\u0E0A\u0E34\u0E01"},  // สมาชิก
      {"jpn.txt", "\u3008\u524D\u6587\u3009"},              // 〈前文〉
      {"arb.txt", ""},
      {"heb.txt", ""},
      {"vie.txt", "Tuy\u00EAn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string source = Place(c.file);
    const std::string pdf = "C:\\out\\" + fs::path(c.file).stem().string() + ".pdf";
    v->CreatePDFfromTextFile(pdf, source, false, std::string(), false, int16_t(10), int32_t(0),
                             false, false, false, false, int32_t(1), 0.0f, 0.0f, 0.0f, 0.0f, false,
                             std::string(), false, false, std::string(), false);
    const std::u32string written = Characters(plat::FileText(Host(source)));
    const std::string text = fx::PdfText(Host(pdf));
    EXPECT_EQ(Characters(text), written);
    const std::string engine = EngineText(pdf);
    EXPECT_EQ(Characters(engine), written);
    if (*c.word) {
      EXPECT_NE(Unblanked(text).find(c.word), std::string::npos) << c.word;
      EXPECT_TRUE(Found(pdf, c.word)) << c.word;
    }
  }
}

// The other members that print a text file through the office: CreatePDFfromTextFile2 on the
// Distiller printer, and CreatePSfromTextFile (PostScript that any interpreter draws, with
// the texts of the clusters for a distiller) distilled by CreatePDFfromPS.
TEST_F(TextInEveryScript, EveryMemberOfTheWordProcessorKeepsTheClusters) {
  struct Case {
    const char* member;
    const char* file;
  } cases[] = {
      {"CreatePDFfromTextFile2", "hin.txt"},
      {"CreatePSfromTextFile", "hin.txt"},
      {"CreatePSfromTextFile", "khm.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " " + c.file);
    const std::string source = Place(c.file);
    const std::string stem =
        "C:\\out\\" + std::string(c.member) + "-" + fs::path(c.file).stem().string();
    const std::string pdf = stem + ".pdf";
    if (std::string(c.member) == "CreatePDFfromTextFile2") {
      testing::Client(*v).CreatePDFfromTextFile2(pdf, source);
    } else {
      testing::Client(*v).CreatePSfromTextFile(stem + ".ps", source);
      const std::string head = plat::FileText(Host(stem + ".ps")).substr(0, 4);
      EXPECT_EQ(head, "%!PS");
      testing::Client(*v).CreatePDFfromPS(pdf, stem + ".ps");
    }
    fs::remove(Host(source));
    EXPECT_EQ(Characters(fx::PdfText(Host(pdf))),
              Characters(plat::FileText((fs::path(UDHR_TEXTS) / c.file).string())));
  }
}

// docx4j's Symbols.docx (symbols of many fonts, most drawn as one font's fallback glyph with
// their own text): as many fonts as the office's own export, each font program once, no
// bigger than that export by much, and the same text.
TEST_F(TextInEveryScript, SymbolsKeepEachFontOnce) {
  fs::copy_file(fs::path(DOCUMENTS_DIR) / "Symbols.docx", Host("C:\\docs\\Symbols.docx"));
  const std::string reference = Host("C:\\docs\\Symbols.reference.pdf");
  fx::SaveAs(Host("C:\\docs\\Symbols.docx"), reference, "writer_pdf_Export");
  v->CreatePDFfromWord(std::string("C:\\out\\Symbols.pdf"), std::string("C:\\docs\\Symbols.docx"),
                       std::string(), std::string(), std::string(), false, false, false, int32_t(1),
                       false, std::string(), false, false, std::string(), false);
  const std::string pdf = Host("C:\\out\\Symbols.pdf");
  const std::vector<fx::ListedFont> fonts = fx::Fonts(pdf);
  EXPECT_EQ(fonts.size(), fx::Fonts(reference).size());
  // Each embedded font program once (qpdf lists the objects with their dictionaries).
  const std::string objects = fx::Output("qpdf --json=2 --json-key=qpdf '" + pdf + "'");
  std::map<std::string, int> programs;
  const std::regex file(R"re("/FontFile[23]?": "(\d+ \d+ R)")re");
  for (auto it = std::sregex_iterator(objects.begin(), objects.end(), file);
       it != std::sregex_iterator(); ++it)
    ++programs[(*it)[1]];
  EXPECT_EQ(programs.size(), fonts.size());
  EXPECT_LT(fs::file_size(pdf), fs::file_size(reference) * 6 / 5);
  EXPECT_EQ(Unblanked(fx::PdfText(pdf)), Unblanked(fx::PdfText(reference)));
}

// A list of sheets (each printed into a file of its own, distilled in one job): each font
// once, as in the office's own export of the workbook, and the file not much bigger than that
// export; the text of every sheet kept.
TEST_F(TextInEveryScript, SheetsOfAListShareTheirFonts) {
  const int count = 8;
  const std::string book = Host("C:\\docs\\book.xlsx");
  ASSERT_EQ(std::system(("/usr/bin/python3 '" MAKE_OFFICE_FILES "' xlsx '" + book + "' --sheets " +
                         std::to_string(count))
                            .c_str()),
            0);
  const std::string reference = Host("C:\\docs\\book.reference.pdf");
  fx::SaveAs(book, reference, "calc_pdf_Export");
  std::vector<Variant> sheets, ranges, landscape;
  for (int i = 1; i <= count; ++i) {
    sheets.push_back(Variant(int16_t(i)));
    ranges.push_back(Variant("A1:F60"));
    landscape.push_back(Variant(false));
  }
  v->CreatePDFfromMultiExcel(std::string("C:\\out\\book.pdf"), std::string("C:\\docs\\book.xlsx"),
                             Variant(plat::VArray(0, sheets)), Variant(plat::VArray(0, ranges)),
                             std::string(), std::string(), false,
                             Variant(plat::VArray(0, landscape)), std::string(), int32_t(1),
                             std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                             Variant::Missing(), std::string(), false, false, false);
  const std::string pdf = Host("C:\\out\\book.pdf");
  EXPECT_EQ(fx::Fonts(pdf).size(), fx::Fonts(reference).size());
  EXPECT_LT(fs::file_size(pdf), fs::file_size(reference) * 3 / 2);
  const std::string text = fx::PdfText(pdf);
  for (int i = 1; i <= count; ++i)
    for (const std::string cell : {"R1C1", "R60C6"})
      EXPECT_NE(text.find("S" + std::to_string(i) + cell), std::string::npos) << i << cell;
}

}  // namespace
}  // namespace corvane
