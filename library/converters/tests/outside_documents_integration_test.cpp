// The converters on documents that other programs wrote (documents/, origins and licences in
// its README), each checked against the office's own PDF export of the same file with
// poppler's tools: the words kept, the pages and their sizes, no page drawn as one picture;
// and the converters' options on such files (margins, page numbers, paper, header and footer
// margins, encryption, drawing layouts), judged from the PDF by the same tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "automation/class_registry.h"
#include "automation/object.h"
#include "automation/text.h"
#include "http_server.h"
#include "office_fixtures.h"
#include "office_root.h"
#include "vornelle_class.h"
#include "win/path.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = office_fixtures;

std::string Quote(const std::string& s) {
  return "'" + std::regex_replace(s, std::regex("'"), "'\\''") + "'";
}

// A workbook written by openpyxl at test time: `code` fills the workbook `wb`.
void WriteWithOpenpyxl(const std::string& host, const std::string& code) {
  const std::string script =
      "import openpyxl\nfrom openpyxl.worksheet.hyperlink import "
      "Hyperlink\nwb = openpyxl.Workbook()\n" +
      code + "wb.save(" + Quote(host) + ")\n";
  ASSERT_EQ(std::system(("/usr/bin/python3 -c " + Quote(script)).c_str()), 0) << script;
}

// Every word of the text with how often it occurs.
std::map<std::string, int> Words(const std::string& text) {
  std::map<std::string, int> words;
  std::istringstream in(text);
  for (std::string w; in >> w;)
    ++words[w];
  return words;
}

// The share of the reference's words (with their counts) that `text` has too.
double WordsKept(const std::string& reference, const std::string& text) {
  const auto want = Words(reference), have = Words(text);
  int total = 0, kept = 0;
  for (const auto& [w, n] : want) {
    total += n;
    const auto it = have.find(w);
    kept += std::min(n, it == have.end() ? 0 : it->second);
  }
  return total == 0 ? 1.0 : double(kept) / total;
}

struct PageBox {
  double width = 0, height = 0;
};

// Each page's size as pdfinfo gives it.
std::vector<PageBox> PageSizes(const std::string& pdf) {
  const std::string info = fx::Output("pdfinfo -f 1 -l 9999 " + Quote(pdf) + " 2>/dev/null");
  std::vector<PageBox> sizes;
  const std::regex size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+))");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator();
       ++it)
    sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  return sizes;
}

// The images pdfimages lists that cover most of their page (a page drawn as a picture).
int PageSizedImages(const std::string& pdf) {
  const auto sizes = PageSizes(pdf);
  int found = 0;
  for (const plat::ListedImage& image : plat::ListedImages(pdf)) {
    if (image.xppi <= 0 || image.page < 1 || image.page > int(sizes.size())) continue;
    if (image.width / image.xppi * 72 > 0.9 * sizes[image.page - 1].width) ++found;
  }
  return found;
}

class OutsideDocuments : public testing::OfficeRoot {
 protected:
  // The document copied into C:\docs; its host path.
  std::string Place(const std::string& name) {
    const std::string host = Host("C:\\docs\\" + name);
    fs::copy_file(fs::path(DOCUMENTS_DIR) / name, host);
    return host;
  }
  // The office's own PDF export of a placed document.
  std::string Reference(const std::string& host, const std::string& filter) {
    const std::string pdf = host + ".reference.pdf";
    fx::SaveAs(host, pdf, filter);
    return pdf;
  }
};

// A presentation of landscape slides printed without horizontal orientation: each slide on a
// portrait page, scaled to fit, so no word is cut off; with it, the slides' own pages.
TEST_F(OutsideDocuments, LandscapeSlidesFitPortraitPages) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"paragraphs across the slide", "paragraph-spacing.pptx"},
      {"tables with merged cells", "table-cells.pptx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Place(c.file);
    const std::string reference = Reference(source, "impress_pdf_Export");
    const auto referenceSizes = PageSizes(reference);
    ASSERT_FALSE(referenceSizes.empty());
    ASSERT_GT(referenceSizes[0].width, referenceSizes[0].height);
    for (bool horizontal : {false, true}) {
      SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
      const std::string out =
          std::string("C:\\out\\") + c.file + (horizontal ? ".h" : ".v") + ".pdf";
      v->CreatePDFfromPowerPoint(out, std::string("C:\\docs\\") + c.file, int32_t(-1), int32_t(-1),
                                 horizontal, std::string(), false, false, std::string(), false);
      const std::string pdf = Host(out);
      const auto sizes = PageSizes(pdf);
      ASSERT_EQ(sizes.size(), referenceSizes.size());
      for (size_t p = 0; p < sizes.size(); ++p) {
        // Vertical: the slide's page turned, width and height exchanged.
        const PageBox want = horizontal
                                 ? referenceSizes[p]
                                 : PageBox{referenceSizes[p].height, referenceSizes[p].width};
        EXPECT_NEAR(sizes[p].width, want.width, 1.0) << "page " << p + 1;
        EXPECT_NEAR(sizes[p].height, want.height, 1.0) << "page " << p + 1;
      }
      EXPECT_GE(WordsKept(fx::PdfText(reference), fx::PdfText(pdf)), 0.99);
      EXPECT_EQ(PageSizedImages(pdf), 0);
    }
  }
}

// Each word pdftotext -bbox finds, with its left edge in points.
std::vector<std::pair<std::string, double>> WordsWithLeftEdge(const std::string& pdf) {
  std::vector<std::pair<std::string, double>> words;
  for (const fx::WordBox& w : fx::WordBoxes(pdf))
    words.push_back({w.text, w.xMin});
  return words;
}

// Text files of East Asian and right-to-left scripts through Notepad: every character drawn
// (ink on its line), double-width characters over two columns, right-to-left lines in their
// visual order, and the text kept. The files are written by iconv in each encoding.
TEST_F(OutsideDocuments, NotepadDrawsEastAsianAndRightToLeftText) {
  // Line 1 Japanese, 2 Chinese, 3 Arabic, 4 Hebrew, 5 the double-width columns.
  const std::string utf8 =
      "日本語のテキスト\n"
      "中文文本测试\n"
      "مرحبا بالعالم 2024\n"
      "שלום עולם\n"
      "漢字ab\n";
  struct Case {
    const char* name;
    const char* encoding;
  } cases[] = {{"utf-8", "UTF-8"}, {"utf-16 with mark", "UTF-16"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Host("C:\\docs\\utf8.txt");
    { std::ofstream(source, std::ios::binary) << utf8; }
    const std::string file = Host(std::string("C:\\docs\\") + c.name + ".txt");
    ASSERT_EQ(std::system(("iconv -f UTF-8 -t " + std::string(c.encoding) + " " + Quote(source) +
                           " > " + Quote(file))
                              .c_str()),
              0);
    const std::string out = std::string("C:\\out\\") + c.name + ".pdf";
    v->CreatePDFfromTextFile3(out, std::string("C:\\docs\\") + c.name + ".txt", std::string(),
                              false);
    const std::string pdf = Host(out);
    ASSERT_EQ(fx::PdfPages(pdf), 1);
    const std::string text = fx::PdfText(pdf);
    for (const char* word :
         {"日本語のテキスト", "中文文本测试", "مرحبا", "بالعالم", "2024", "שלום", "עולם", "漢字ab"})
      EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
    // Ink on each line: the page's lines are 12 points apart, the first 64 points from the top.
    const int dpi = 144;
    const plat::RenderedPage page = plat::RenderPage(pdf, dpi);
    ASSERT_GT(page.width, 0);
    for (int line = 0; line < 5; ++line) {
      const double baseline = 64 + 12 * line;
      EXPECT_GT(page.InkBetween(baseline - 9, baseline + 2), 100) << "line " << line + 1;
    }
    // Visual order and columns: the number of the Arabic line stands left of its words, the
    // Hebrew words are swapped, and "ab" after two ideographs begins in column 5 (54 + 4 x 6).
    // pdftotext -bbox gives each word as drawn, from left to right.
    std::map<std::string, double> left;
    for (const auto& [word, x] : WordsWithLeftEdge(pdf))
      left[word] = x;
    for (const char* word : {"2024", "ابحرم", "ملاعلاب", "םולש", "םלוע", "漢字", "ab"})
      ASSERT_TRUE(left.count(word)) << word;
    EXPECT_LT(left["2024"], left["ملاعلاب"]);
    EXPECT_LT(left["ملاعلاب"], left["ابحرم"]);
    EXPECT_LT(left["םלוע"], left["םולש"]);
    EXPECT_NEAR(left["漢字"], 54, 1);
    EXPECT_NEAR(left["ab"], 78, 1);
  }
}

// Characters the printers' own fonts lack are drawn with an installed font that has them:
// apache/poi's mathematical Greek beyond the BMP (each letter ink in its own column), lines
// of Devanagari, Bengali, Tamil, Telugu, Kannada and Thai shaped, and a line of the Japanese
// Declaration of Human Rights (eric-muller/udhr) with full-width forms. A character no
// installed font has is a box in its column. The text stays the file's, line for line, and
// search finds a conjunct word and the Japanese words.
TEST_F(OutsideDocuments, NotepadDrawsEveryCharacterWithAnInstalledFontOrABox) {
  std::string greek = plat::FileText(DOCUMENTS_DIR "/greek-beyond-bmp.txt");
  while (!greek.empty() && (greek.back() == '\n' || greek.back() == '\r'))
    greek.pop_back();
  const std::vector<std::string> lines = {
      greek,
      "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",  // Devanagari
      "\u09B8\u09CD\u09AC\u09BE\u0997\u09A4\u09AE",                                 // Bengali
      "\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD",                                 // Tamil
      "\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C02",                           // Telugu
      "\u0CA8\u0CAE\u0CB8\u0CCD\u0C95\u0CBE\u0CB0",                                 // Kannada
      "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E0A\u0E32\u0E27\u0E42\u0E25\u0E01",   // Thai
      "（1948.12.10 第３回国連総会採択）",  // Japanese, full-width forms
      "x\U0010FFFDy",                       // a private character no font has, between two letters
  };
  {
    std::ofstream file(Host("C:\\docs\\scripts.txt"), std::ios::binary);
    for (const std::string& line : lines)
      file << line << "\r\n";
  }
  v->CreatePDFfromTextFile3(std::string("C:\\out\\scripts.pdf"),
                            std::string("C:\\docs\\scripts.txt"), std::string(), false);
  const std::string pdf = Host("C:\\out\\scripts.pdf");
  ASSERT_EQ(fx::PdfPages(pdf), 1);
  const std::string text = fx::PdfText(pdf);
  for (const std::string& line : lines)
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
  // Search finds them: the conjunct word (Devanagari "namaste") and the Japanese words.
  for (const char* word : {"\u0928\u092E\u0938\u094D\u0924\u0947", "第３回国連総会採択"}) {
    v->FindTextInPDF(std::string("C:\\out\\scripts.pdf"), std::string(word), false, false,
                     std::string());
    EXPECT_TRUE(plat::Call(plat::CreateObject("AcroExch.App"), "GetActiveDoc").ToObject()) << word;
    plat::Call(plat::CreateObject("AcroExch.App"), "Exit");
  }
  const int dpi = 144;
  const plat::RenderedPage page = plat::RenderPage(pdf, dpi);
  ASSERT_GT(page.width, 0);
  auto baseline = [](size_t line) { return 64.0 + 12.0 * double(line); };
  for (size_t line = 0; line < lines.size(); ++line)
    EXPECT_GT(page.InkBetween(baseline(line) - 9, baseline(line) + 2), 100) << "line " << line + 1;
  // Each of the 49 Greek letters (four bytes of UTF-8 each) with ink in its own column: 54
  // points from the left, 6 points a column.
  const size_t letters = greek.size() / 4;
  ASSERT_EQ(letters, 49u);
  for (size_t k = 0; k < letters; ++k)
    EXPECT_GT(page.InkBetween(baseline(0) - 9, baseline(0) + 2, 54 + 6.0 * double(k),
                              60 + 6.0 * double(k)),
              10)
        << "Greek letter " << k + 1;
  // The box: ink in the second column of the last line, as much above as on the baseline.
  const double last = baseline(lines.size() - 1);
  EXPECT_GT(page.InkBetween(last - 8, last + 1, 60.5, 65.5), 20);
}

// Text files laid out by the word processor, in the encodings other programs write them
// (iconv from UTF-8): without a byte-order mark and not valid UTF-8 they are Windows-1252.
TEST_F(OutsideDocuments, WordProcessorReadsTextInItsEncoding) {
  const std::string utf8 = "Informação não é Grüße, “quoted” – 5 €\n";
  struct Case {
    const char* name;
    const char* encoding;
    const char* expected;
  } cases[] = {
      {"utf-8", "UTF-8", "Informação não é Grüße, “quoted” – 5 €"},
      {"utf-8 with mark", "UTF-8-BOM", "Informação não é Grüße, “quoted” – 5 €"},
      {"utf-16 with mark", "UTF-16", "Informação não é Grüße, “quoted” – 5 €"},
      {"windows-1252", "WINDOWS-1252", "Informação não é Grüße, “quoted” – 5 €"},
      {"latin-1", "ISO-8859-1//TRANSLIT", "Informação não é Grüße,"},
  };
  const std::string source = Host("C:\\docs\\source.txt");
  { std::ofstream(source, std::ios::binary) << utf8; }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".txt";
    const std::string file = Host("C:\\docs\\" + name);
    const std::string encoding = c.encoding;
    if (encoding == "UTF-8-BOM") {
      std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF" << utf8;
    } else {
      ASSERT_EQ(
          std::system(("iconv -f UTF-8 -t " + encoding + " " + Quote(source) + " > " + Quote(file))
                          .c_str()),
          0);
    }
    const std::string out = "C:\\out\\" + std::string(c.name) + ".pdf";
    v->CreatePDFfromTextFile(out, "C:\\docs\\" + name, false, std::string(), false, int16_t(11),
                             int32_t(0), false, false, false, false, int32_t(0), 72.0f, 72.0f,
                             72.0f, 72.0f, false, std::string(), false, false, std::string(),
                             false);
    const std::string text = fx::PdfText(Host(out));
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;  // no U+FFFD
  }
}

// A document whose pictures are linked, one on a web server (on 127.0.0.1) and one in a
// local file, beside one stored in it: the PDF has the stored picture only, and the web
// server was never asked for its picture.
TEST_F(OutsideDocuments, LinkedPicturesAreNotFetched) {
  const fs::path served = Host("C:\\served");
  fs::create_directories(served);
  for (const char* name : {"remote.png", "local.png", "inside.png"})
    ASSERT_EQ(
        std::system(("ppmmake blue 60 40 | pnmtopng > " + Quote((served / name).string())).c_str()),
        0);
  browser::testing::HttpServer server(served);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string inside = fx::Output("base64 -w 0 " + Quote((served / "inside.png").string()));
  auto frame = [](const std::string& name, const std::string& image) {
    return "<text:p><draw:frame draw:name=\"" + name +
           "\" text:anchor-type=\"as-char\" svg:width=\"3cm\" svg:height=\"2cm\">" + image +
           "</draw:frame> " + name + "</text:p>";
  };
  auto linked = [](const std::string& url) {
    return "<draw:image xlink:href=\"" + url +
           "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>";
  };
  const std::string fodt =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>" +
      frame("RemotePicture", linked(server.Url("remote.png"))) +
      frame("LocalPicture", linked("file://" + (served / "local.png").string())) +
      frame("StoredPicture",
            "<draw:image><office:binary-data>" + inside + "</office:binary-data></draw:image>") +
      "</office:text></office:body></office:document>\n";
  std::ofstream(Host("C:\\docs\\linked.fodt"), std::ios::binary) << fodt;
  v->CreatePDFfromWord(std::string("C:\\out\\linked.pdf"), std::string("C:\\docs\\linked.fodt"),
                       std::string(), std::string(), std::string(), false, false, false, int32_t(1),
                       false, std::string(), false, false, std::string(), false);
  const std::string pdf = Host("C:\\out\\linked.pdf");
  const std::string text = fx::PdfText(pdf);
  for (const char* name : {"RemotePicture", "LocalPicture", "StoredPicture"})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  // One picture: a header line, a rule and one row.
  const std::string images = fx::Output("pdfimages -list " + Quote(pdf) + " 2>/dev/null");
  int rows = 0;
  std::istringstream lines(images);
  for (std::string line; std::getline(lines, line);)
    rows += std::regex_search(line, std::regex(R"(^\s*\d+\s+\d+\s+image)")) ? 1 : 0;
  EXPECT_EQ(rows, 1) << images;
}

// qpdf --json's outline of a PDF: each entry's title and target page, in order.
std::vector<std::string> Outline(const std::string& pdf) {
  const std::string json = fx::Output("qpdf --json=2 --json-key=outlines " + Quote(pdf));
  std::vector<std::string> entries;
  const std::regex entry(R"re("destpageposfrom1": (\d+)[\s\S]*?"title": "([^"]*)")re");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), entry);
       it != std::sregex_iterator(); ++it)
    entries.push_back((*it)[2].str() + " -> page " + (*it)[1].str());
  return entries;
}

// The link annotations of a PDF (qpdf --json's objects): all of them, and those to a place
// in the document.
std::pair<int, int> LinkAnnotations(const std::string& pdf) {
  const std::string json = fx::Output("qpdf --json=2 --json-key=qpdf " + Quote(pdf));
  auto count = [&](const std::string& what) {
    int n = 0;
    for (size_t at = json.find(what); at != std::string::npos; at = json.find(what, at + 1))
      ++n;
    return n;
  };
  const std::regex internal(R"re("/Dest": \[|"/S": "/GoTo")re");
  const int internalLinks = int(std::distance(
      std::sregex_iterator(json.begin(), json.end(), internal), std::sregex_iterator()));
  return {count("\"/Subtype\": \"/Link\""), internalLinks};
}

// Headings and links inside a document that the office wrote as .docx and .doc (from a web
// page): the PDF has the outline of the office's own export, entry for entry, and its links,
// internal ones included.
TEST_F(OutsideDocuments, OutlineAndInternalLinksAreKept) {
  const std::string html =
      "<html><body><h1>Chapter One</h1><p>See <a href=\"#second\">the second chapter</a> and "
      "<a href=\"#partb\">its part</a>.</p><h2>Part A</h2><p>Text of part A.</p>"
      "<h1 style=\"page-break-before: always\"><a name=\"second\"></a>Chapter Two</h1>"
      "<p>More text.</p><h2 style=\"page-break-before: always\"><a name=\"partb\"></a>Part B"
      "</h2><p>Back to <a href=\"#top\">the start</a> or <a href=\"https://example.com/x\">the "
      "web</a>.</p></body></html>\n";
  std::ofstream(Host("C:\\docs\\page.html"), std::ios::binary) << html;
  fx::SaveAs(Host("C:\\docs\\page.html"), Host("C:\\docs\\page.odt"), "writerweb8_writer");
  // The office writes two of them from the page; python-docx wrote the others.
  struct Case {
    const char* name;
    const char* file;
    const char* filter;  // nullptr: kept in documents/
    int internalLinks;
  } cases[] = {{"docx", "chapters.docx", "MS Word 2007 XML", 2},
               {"doc", "chapters.doc", "MS Word 97", 2},
               {"python-docx headings", "headings.docx", nullptr, 0},
               {"python-docx styles", "known-styles.docx", nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = c.filter ? Host(std::string("C:\\docs\\") + c.file) : Place(c.file);
    if (c.filter) fx::SaveAs(Host("C:\\docs\\page.odt"), source, c.filter);
    const std::string reference = Reference(source, "writer_pdf_Export");
    const std::string out = std::string("C:\\out\\") + c.file + ".pdf";
    v->CreatePDFfromWord(out, std::string("C:\\docs\\") + c.file, std::string(), std::string(),
                         std::string(), false, false, false, int32_t(1), false, std::string(),
                         false, false, std::string(), false);
    const std::string pdf = Host(out);
    EXPECT_EQ(fx::PdfPages(pdf), fx::PdfPages(reference));
    // The pages' sizes to the hundredth of a point, as the office exported them.
    const auto sizes = PageSizes(pdf), referenceSizes = PageSizes(reference);
    ASSERT_EQ(sizes.size(), referenceSizes.size());
    for (size_t p = 0; p < sizes.size(); ++p) {
      EXPECT_NEAR(sizes[p].width, referenceSizes[p].width, 0.011) << "page " << p + 1;
      EXPECT_NEAR(sizes[p].height, referenceSizes[p].height, 0.011) << "page " << p + 1;
    }
    const auto want = Outline(reference);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(Outline(pdf), want);
    const auto links = LinkAnnotations(reference);
    EXPECT_GE(links.second, c.internalLinks);
    EXPECT_EQ(LinkAnnotations(pdf).first, links.first);
    EXPECT_GE(LinkAnnotations(pdf).second, c.internalLinks);
    EXPECT_GE(WordsKept(fx::PdfText(reference), fx::PdfText(pdf)), 0.99);
  }
}

// A workbook's sheets as one list: every sheet's used area, in sheet order.
struct Workbook {
  const char* file;
  std::vector<std::pair<const char*, const char*>> sheets;  // name, range
};

const Workbook kLinkedSheets{"HyperlinksOnManySheets.xls",
                             {{"WebLinks", "A1:A9"}, {"Emails", "A1:A5"}, {"Internal", "A1:A5"}}};
const Workbook kFormattedSheets{"format_cell_import_xml_MSO15.ods",
                                {{"Font", "A1:G46"},
                                 {"Number_Format", "A1:F35"},
                                 {"Alignment", "A1:I51"},
                                 {"Protection", "A1:D7"},
                                 {"Border", "A1:M21"},
                                 {"Fill", "A1:R31"},
                                 {"Styles", "A1:Q36"}}};

// The list form on every sheet of a workbook (no landscape list: each sheet upright).
void PrintSheetList(Vornelle& v, const Workbook& book, const std::string& out) {
  std::vector<Variant> names, ranges;
  for (const auto& [name, range] : book.sheets) {
    names.push_back(Variant(name));
    ranges.push_back(Variant(range));
  }
  Variant sheets(plat::VArray(0, names)), areas(plat::VArray(0, ranges));
  Variant landscape = Variant::Missing();
  v.CreatePDFfromMultiExcel(out, std::string("C:\\docs\\") + book.file, sheets, areas,
                            std::string(), std::string(), false, landscape, std::string(),
                            int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                            Variant::Missing(), std::string(), false, false, false);
}

// Each sheet's bookmark points at the page where the sheet begins, as in the office's own
// export of the whole workbook, also when sheets run over several pages.
TEST_F(OutsideDocuments, SheetListBookmarksPointAtEachSheetsFirstPage) {
  for (const Workbook* book : {&kLinkedSheets, &kFormattedSheets}) {
    SCOPED_TRACE(book->file);
    const std::string source = Place(book->file);
    const std::string reference = Reference(source, "calc_pdf_Export");
    const std::string out = std::string("C:\\out\\") + book->file + ".pdf";
    PrintSheetList(*v, *book, out);
    const std::string pdf = Host(out);
    ASSERT_EQ(fx::PdfPages(pdf), fx::PdfPages(reference));
    const auto want = Outline(reference);
    ASSERT_EQ(want.size(), book->sheets.size());
    EXPECT_EQ(Outline(pdf), want);
  }
}

// A link from one sheet to another leads to the page where that sheet is printed, as in the
// office's own export, whether the sheet is printed before or after the link's; when that
// sheet is not printed, there is no link, and never a path of this machine.
TEST_F(OutsideDocuments, LinksBetweenSheetsLeadToThePrintedSheet) {
  const std::string source = Place(kLinkedSheets.file);
  const std::string reference = Reference(source, "calc_pdf_Export");
  const auto office = fx::LinkTargets(reference);
  ASSERT_NE(std::find(office.begin(), office.end(), "page 3 -> page 1"), office.end())
      << ::testing::PrintToString(office);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> sheets;
    std::vector<std::string> links;
  } cases[] = {
      {"every sheet, in order",
       kLinkedSheets.sheets,
       {"page 1 -> http://poi.apache.org/", "page 1 -> http://poi.apache.org/hssf/",
        "page 2 -> mailto:dev@poi.apache.org", "page 3 -> page 1"}},
      {"the linked sheet after the link",
       {{"Internal", "A1:A5"}, {"Emails", "A1:A5"}, {"WebLinks", "A1:A9"}},
       {"page 1 -> page 3", "page 2 -> mailto:dev@poi.apache.org",
        "page 3 -> http://poi.apache.org/", "page 3 -> http://poi.apache.org/hssf/"}},
      {"the linked sheet not printed",
       {{"Internal", "A1:A5"}, {"Emails", "A1:A5"}},
       {"page 2 -> mailto:dev@poi.apache.org"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("C:\\out\\links ") + c.name + ".pdf";
    PrintSheetList(*v, {kLinkedSheets.file, c.sheets}, out);
    const std::string pdf = Host(out);
    EXPECT_EQ(fx::LinkTargets(pdf), c.links);
    EXPECT_EQ(plat::FileText(pdf).find("file:"), std::string::npos);
  }
  // One sheet alone: its link into the other sheet is left out.
  v->CreatePDFfromExcel(std::string("C:\\out\\internal.pdf"),
                        std::string("C:\\docs\\") + kLinkedSheets.file, Variant("Internal"),
                        std::string("A1:A5"), std::string(), std::string(), false, false,
                        std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0,
                        0.0, 0.0, int32_t(1), std::string(), false, false, std::string(), false);
  EXPECT_TRUE(fx::LinkTargets(Host("C:\\out\\internal.pdf")).empty());
  EXPECT_EQ(plat::FileText(Host("C:\\out\\internal.pdf")).find("file:"), std::string::npos);
}

// Each word pdftotext -bbox finds, page by page, with its box in points from the page's
// top left corner.
using fx::WordBox;
std::vector<std::vector<WordBox>> WordBoxes(const std::string& pdf) {
  std::vector<std::vector<WordBox>> pages;
  for (const WordBox& w : fx::WordBoxes(pdf)) {
    if (w.page < 1) continue;
    if (pages.size() < size_t(w.page)) pages.resize(size_t(w.page));
    pages[size_t(w.page) - 1].push_back(w);
  }
  return pages;
}
// The first word of a page that reads `text`, or nullptr.
const WordBox* Find(const std::vector<WordBox>& page, const std::string& text) {
  for (const WordBox& w : page)
    if (w.text == text) return &w;
  return nullptr;
}
// The topmost and the bottommost word of a page.
std::pair<WordBox, WordBox> TopAndBottom(const std::vector<WordBox>& page) {
  WordBox top{"", 0, 1e9, 0, 1e9}, bottom{"", 0, -1, 0, -1};
  for (const WordBox& w : page) {
    if (w.yMin < top.yMin) top = w;
    if (w.yMax > bottom.yMax) bottom = w;
  }
  return {top, bottom};
}

// A text file another program wrote, long enough for several pages.
constexpr char kLongText[] = "/usr/share/common-licenses/GPL-3";

class ConverterOptions : public OutsideDocuments {
 protected:
  // The spreadsheet converter on a sheet of the workbook in C:\docs: margins in inches
  // (top, left, right, bottom, header, footer).
  void Excel(const std::string& out, const std::string& book, const std::string& range,
             std::array<double, 6> m = {}, bool landscape = false, const std::string& header = "",
             const std::string& footer = "") {
    v->CreatePDFfromExcel(out, "C:\\docs\\" + book, Variant(int16_t(1)), range, std::string(),
                          std::string(), false, landscape, header, int32_t(1), footer, int32_t(0),
                          m[0], m[1], m[2], m[3], m[4], m[5], int32_t(1), std::string(), false,
                          false, std::string(), false);
  }
  // The text-file converter (distilling) on C:\docs\long.txt: margins in points (top, left,
  // right, bottom), page numbers in footer and header, the first page numbered or not.
  void TextFile(const std::string& out, std::array<float, 4> m, bool footer = false,
                bool header = false, bool firstPage = true,
                const std::string& file = "C:\\docs\\long.txt") {
    v->CreatePDFfromTextFile(out, file, false, std::string(), false, int16_t(10), int32_t(0), false,
                             false, footer, header, int32_t(1), m[0], m[1], m[2], m[3], firstPage,
                             std::string(), false, false, std::string(), false);
  }
  void PlaceLongText() { fs::copy_file(kLongText, Host("C:\\docs\\long.txt")); }
};

// Margins that leave no room on the page are refused with a description of the values,
// before anything is printed: the earlier target stays, no print job was written. Margins
// that leave room print every word of the range or the file.
TEST_F(ConverterOptions, MarginsThatLeaveNoRoomAreRefusedBeforePrinting) {
  Place("formula-eval.xls");
  PlaceLongText();
  // The office's own layout without margins: the words every print must keep.
  Excel("C:\\out\\sheet.pdf", "formula-eval.xls", "A1:F150");
  const std::string sheetWords = fx::PdfText(Host("C:\\out\\sheet.pdf"));
  TextFile("C:\\out\\text.pdf", {0, 0, 0, 0});
  const std::string textWords = fx::PdfText(Host("C:\\out\\text.pdf"));
  ASSERT_GT(Words(sheetWords).size(), 100u);
  ASSERT_GT(Words(textWords).size(), 500u);
  const std::string brief = "One line of text";
  std::ofstream(Host("C:\\docs\\brief.txt"), std::ios::binary) << brief << "\r\n";
  struct Case {
    const char* name;
    bool sheet;
    // Top, left, right, bottom (and a sheet's header and footer): inches for a sheet, else
    // points.
    std::array<double, 6> margins;
    const char* why;     // in the description; nullptr: printed
    bool bands = false;  // a text file: page numbers in its header and footer
    bool brief = false;  // a text file of one line in place of the long one
  } cases[] = {
      {"sheet, top and left 20 in", true, {20, 20, 0, 0}, "top and bottom margins"},
      {"sheet, left 8 in", true, {0, 8, 0, 0}, "left and right margins"},
      {"sheet, left and right 4.3 in", true, {0, 4.3, 4.3, 0}, "left and right margins"},
      {"sheet, left and right 4.25 in, the width of Letter",
       true,
       {0, 4.25, 4.25, 0},
       "left and right margins"},
      {"sheet, top and bottom 6 in", true, {6, 0, 0, 6}, "top and bottom margins"},
      {"sheet, header margin 12 in on 11 in", true, {0, 0, 0, 0, 12, 0}, "header or footer margin"},
      {"sheet, footer margin 11 in, the height of Letter",
       true,
       {0, 0, 0, 0, 0, 11},
       "header or footer margin"},
      {"sheet, left 2 in", true, {0, 2, 0, 0}, nullptr},
      {"sheet, header margin 10 in", true, {0, 0, 0, 0, 10, 0}, nullptr},
      {"text, top and left 1000 pt", false, {1000, 1000, 0, 0}, "margins"},
      {"text, left and right 310 pt", false, {0, 310, 310, 0}, "left and right margins"},
      {"text, left and right 298 pt, past the width of A4",
       false,
       {0, 298, 298, 0},
       "left and right margins"},
      {"text, top and bottom 430 pt", false, {430, 0, 0, 430}, "top and bottom margins"},
      // On A4 (842 points high): room for a line without the header and footer (14 points
      // each), none with them.
      {"text, top and bottom 412 pt with header and footer",
       false,
       {412, 0, 0, 412},
       "with the header and footer",
       true,
       true},
      {"text, top and bottom 412 pt", false, {412, 0, 0, 412}, nullptr, false, true},
      {"text, top 300 pt", false, {300, 0, 0, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("C:\\out\\") + c.name + ".pdf";
    auto call = [&] {
      if (c.sheet) {
        Excel(out, "formula-eval.xls", "A1:F150", c.margins);
      } else {
        TextFile(
            out,
            {float(c.margins[0]), float(c.margins[1]), float(c.margins[2]), float(c.margins[3])},
            c.bands, c.bands, true, c.brief ? "C:\\docs\\brief.txt" : "C:\\docs\\long.txt");
      }
    };
    if (!c.why) {
      call();
      const std::string pdf = Host(out);
      EXPECT_GE(WordsKept(c.sheet   ? sheetWords
                          : c.brief ? brief
                                    : textWords,
                          fx::PdfText(pdf)),
                0.99);
      continue;
    }
    fs::copy_file(kShippedPdf, Host(out));
    const plat::AutomationError e = plat::testing::ErrorFrom(call);
    EXPECT_NE(e.description().find(c.why), std::string::npos) << e.description();
    const bool band = std::string(c.why) == "header or footer margin";
    EXPECT_NE(e.description().find(band ? "is off a page" : "leave no room"), std::string::npos)
        << e.description();
    ExpectFailsAndKeeps(call, out);
    EXPECT_TRUE(fs::is_empty(Host("C:\\tmp")));  // no print job was written
  }
}

// Page numbers in the footer, the header or both, with the first page left unnumbered or
// numbered: a document another program wrote (its pages numbered from 24, its footer on and
// empty) and a text file. The number is the page's bottommost word (footer) or topmost word
// (header).
TEST_F(ConverterOptions, FirstPageNumberedOnlyWhenAsked) {
  Place("budget-cases.docx");
  PlaceLongText();
  struct Case {
    const char* name;
    bool word, footer, header, firstPage;
  } cases[] = {
      {"document, both, first unnumbered", true, true, true, false},
      {"document, footer, first unnumbered", true, true, false, false},
      {"document, header, first unnumbered", true, false, true, false},
      {"document, both, first numbered", true, true, true, true},
      {"text, both, first unnumbered", false, true, true, false},
      {"text, header, first unnumbered", false, false, true, false},
      {"text, footer, first unnumbered", false, true, false, false},
      {"text, both, first numbered", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = std::string("C:\\out\\") + c.name + ".pdf";
    if (c.word) {
      v->CreatePDFfromWord(out, std::string("C:\\docs\\budget-cases.docx"), std::string(),
                           std::string(), std::string(), false, c.footer, c.header, int32_t(1),
                           c.firstPage, std::string(), false, false, std::string(), false);
    } else {
      TextFile(out, {0, 0, 0, 0}, c.footer, c.header, c.firstPage);
    }
    const auto pages = WordBoxes(Host(out));
    ASSERT_GE(pages.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const auto [top, bottom] = TopAndBottom(pages[p]);
      const std::string number = std::to_string((c.word ? 24 : 1) + p);
      const bool numbered = p > 0 || c.firstPage;
      EXPECT_EQ(top.text == number, numbered && c.header) << top.text;
      EXPECT_EQ(bottom.text == number, numbered && c.footer) << bottom.text;
    }
  }
}

// Whatever range is printed, the sheet's own paper (Letter in its page setup): ranges with
// content and ranges without, which print one blank page and nothing from elsewhere.
TEST_F(ConverterOptions, SheetKeepsItsPaperWhateverTheRange) {
  Place("formula-eval.xls");
  struct Case {
    const char* range;
    bool landscape;
    bool empty;
  } cases[] = {
      {"A1:C5", false, true}, {"A1:A1", false, true},   {"A1:F3", false, true},
      {"B2:C4", false, true}, {"A1:C6", false, false},  {"A1:F150", false, false},
      {"A1:C5", true, true},  {"A1:F150", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + (c.landscape ? " landscape" : " portrait"));
    const std::string out =
        std::string("C:\\out\\") + c.range + (c.landscape ? "-l" : "-p") + ".pdf";
    Excel(out, "formula-eval.xls", c.range, {}, c.landscape);
    const std::string pdf = Host(out);
    const auto sizes = PageSizes(pdf);
    ASSERT_FALSE(sizes.empty());
    for (const PageBox& size : sizes) {
      EXPECT_NEAR(size.width, c.landscape ? 792 : 612, 0.5);
      EXPECT_NEAR(size.height, c.landscape ? 612 : 792, 0.5);
    }
    const auto words = Words(fx::PdfText(pdf));
    if (c.empty) {
      EXPECT_EQ(sizes.size(), 1u);
      EXPECT_TRUE(words.empty()) << fx::PdfText(pdf);
    } else {
      EXPECT_TRUE(words.count("INTEGRAL"));
    }
  }
}

// Header and footer margins: the header's text begins at the header margin from the top
// edge, the footer's ends at the footer margin from the bottom edge, and the cells begin at
// the top margin, each within 2 points.
TEST_F(ConverterOptions, HeaderAndFooterWhereTheMarginsSay) {
  Place("formula-eval.xls");
  struct Case {
    double top, bottom, header, footer;  // inches
    bool twoLines;                       // a header of two lines
  } cases[] = {
      {1.2, 1.2, 0.3, 0.3, false}, {1.2, 1.2, 0.5, 0.6, false}, {1.2, 1.2, 0.8, 0.8, false},
      {2, 1.5, 0.25, 1, false},    {1.2, 1.2, 0.3, 0.5, true},
  };
  for (const Case& c : cases) {
    const std::string name = "t" + std::to_string(c.top) + " h" + std::to_string(c.header) + " b" +
                             std::to_string(c.bottom) + " f" + std::to_string(c.footer) +
                             (c.twoLines ? " two lines" : "");
    SCOPED_TRACE(name);
    const std::string out = "C:\\out\\" + name + ".pdf";
    Excel(out, "formula-eval.xls", "A1:F150", {c.top, 0, 0, c.bottom, c.header, c.footer}, false,
          c.twoLines ? "Head &P\nSecond" : "Head &P", "Foot &P");
    const std::string pdf = Host(out);
    const auto pages = WordBoxes(pdf);
    const auto sizes = PageSizes(pdf);
    ASSERT_GE(pages.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      const WordBox* head = Find(pages[p], "Head");
      const WordBox* foot = Find(pages[p], "Foot");
      ASSERT_TRUE(head && foot);
      EXPECT_NEAR(head->yMin, c.header * 72, 2);
      EXPECT_NEAR(sizes[p].height - foot->yMax, c.footer * 72, 2);
      if (c.twoLines) {  // the second line under the first, above the cells
        const WordBox* second = Find(pages[p], "Second");
        ASSERT_TRUE(second);
        EXPECT_GT(second->yMin, head->yMax - 1);
        EXPECT_LT(second->yMax, c.top * 72);
      }
      // The cells: no word between the header and the top margin.
      for (const WordBox& w : pages[p]) {
        if (w.yMin > head->yMax && w.text != "Second" && w.yMax < sizes[p].height - c.bottom * 72) {
          EXPECT_GE(w.yMin, c.top * 72 - 1) << w.text;
        }
      }
    }
  }
}

// A header or footer given without margins (the desktop program's call: "Page &P" and no
// margins) prints at the margin the sheet has for it, and the cells stay where they print
// without it: a SheetJS workbook (1 in top, 0.5 in header, no header of its own) and sheets
// openpyxl wrote with other margins, with and without a header of their own.
TEST_F(ConverterOptions, HeaderWithoutMarginsAtTheSheetsHeaderMargin) {
  Place("formula_stress_test.xlsx");
  WriteWithOpenpyxl(
      Host("C:\\docs\\margins.xlsx"),
      "from openpyxl.worksheet.page import PageMargins\n"
      "for k, (top, header, own) in enumerate([(3, 1, False), (1, 0.3, True), (1, 0.5, True)]):\n"
      "    ws = wb.active if k == 0 else wb.create_sheet()\n"
      "    ws.title = 'S%d' % (k + 1)\n"
      "    ws.page_margins = PageMargins(top=top, bottom=1, header=header, footer=0.5)\n"
      "    if own: ws.oddHeader.left.text = 'Own'\n"
      "    for r in range(1, 80): ws.cell(row=r, column=1, value='Row%d' % r)\n");
  struct Case {
    const char* name;
    const char* book;
    Variant sheet;
    const char* range;
    const char* firstCell;  // the range's first cell's word
    double header;          // where the header's text begins, in points from the top
    double top;             // the top margin in points
    bool own;               // the sheet has a header of its own
  } cases[] = {
      {"SheetJS Statistical", "formula_stress_test.xlsx", Variant("Statistical"), "A1:J144",
       "Distributions", 36, 72, false},
      {"top 3 in, header 1 in", "margins.xlsx", Variant("S1"), "A1:A79", "Row1", 72, 216, false},
      {"top 1 in, header 0.3 in of its own", "margins.xlsx", Variant("S2"), "A1:A79", "Row1", 21.6,
       72, true},
      {"top 1 in, header 0.5 in of its own", "margins.xlsx", Variant("S3"), "A1:A79", "Row1", 36,
       72, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto print = [&](const std::string& out, const std::string& header, const std::string& footer) {
      v->CreatePDFfromExcel(out, std::string("C:\\docs\\") + c.book, Variant(c.sheet),
                            std::string(c.range), std::string(), std::string(), false, false,
                            header, int32_t(1), footer, int32_t(0), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                            int32_t(1), std::string(), false, false, std::string(), false);
      return WordBoxes(Host(out));
    };
    const auto plain = print(std::string("C:\\out\\") + c.name + " plain.pdf", "", "");
    const auto headed = print(std::string("C:\\out\\") + c.name + ".pdf", "Page &P", "Foot &P");
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(headed.size(), plain.size());
    const double height = PageSizes(Host(std::string("C:\\out\\") + c.name + ".pdf"))[0].height;
    const WordBox* page = Find(headed[0], "Page");
    const WordBox* foot = Find(headed[0], "Foot");
    const WordBox* cell = Find(headed[0], c.firstCell);
    const WordBox* cellBefore = Find(plain[0], c.firstCell);
    ASSERT_TRUE(page && foot && cell && cellBefore);
    EXPECT_NEAR(page->yMin, c.header, 2.5);
    EXPECT_NEAR(height - foot->yMax, 36, 2.5);  // every footer margin here is 0.5 in
    // The cells' first line at the top margin (its text a few points below), and where it
    // prints without a header given when the sheet has none.
    EXPECT_GE(cell->yMin, c.top - 0.5);
    EXPECT_LE(cell->yMin, c.top + 4);
    if (!c.own) {
      EXPECT_NEAR(cell->yMin, cellBefore->yMin, 0.5);
    }
  }
}

// Encrypted .docx files another program wrote, with the right password: agile encryption with
// AES-128 and SHA-1 opens; with AES-256 and SHA-1, which the office does not decrypt, the call
// is refused saying that the encryption is not supported, and the earlier target stays.
TEST_F(ConverterOptions, AgileEncryptedDocuments) {
  Place("agile-aes128.docx");
  Place("agile-encrypted.docx");
  auto word = [&](const std::string& out, const std::string& file, const std::string& password) {
    v->CreatePDFfromWord(out, "C:\\docs\\" + file, password, std::string(), std::string(), false,
                         false, false, int32_t(1), false, std::string(), false, false,
                         std::string(), false);
  };
  word("C:\\out\\aes128.pdf", "agile-aes128.docx", "VelvetSweatshop");
  EXPECT_GE(fx::PdfPages(Host("C:\\out\\aes128.pdf")), 1);
  EXPECT_FALSE(Words(fx::PdfText(Host("C:\\out\\aes128.pdf"))).empty());
  struct Case {
    const char* name;
    const char* password;
  } cases[] = {{"the right password", "pass"}, {"a wrong password", "wrong"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(kShippedPdf, Host("C:\\out\\aes256.pdf"), fs::copy_options::overwrite_existing);
    auto call = [&] { word("C:\\out\\aes256.pdf", "agile-encrypted.docx", c.password); };
    const plat::AutomationError e = plat::testing::ErrorFrom(call);
    EXPECT_NE(e.description().find("encryption is not supported"), std::string::npos)
        << e.description();
    EXPECT_NE(e.description().find("AES-256 and SHA1"), std::string::npos) << e.description();
    ExpectFailsAndKeeps(call, "C:\\out\\aes256.pdf");
  }
}

// Drawings with paper-space layouts that other programs wrote, in three versions (DXF 2013
// with lines ending in LF; 2004 with lines ending in CR LF; 2000 from dxflib): naming one of their layouts, by name or
// number, is refused saying that paper-space layouts are not plotted here; model space plots;
// a layout the drawing does not have is not found.
TEST_F(ConverterOptions, PaperSpaceLayoutsAreNotPlotted) {
  struct Drawing {
    const char* file;
    std::vector<const char*> layouts;  // its paper-space layouts, in tab order
  } drawings[] = {
      {"viewports.dxf", {"Layout1"}},
      {"crlf-layouts.dxf", {"Layout1", "Layout2"}},
      {"r2000-layouts.dxf", {"Layout1", "Layout2"}},
  };
  for (const Drawing& d : drawings) {
    SCOPED_TRACE(d.file);
    Place(d.file);
    struct Case {
      std::string name;
      Variant layout;
      const char* said;  // nullptr: plotted
    };
    std::vector<Case> cases = {
        {"a layout the drawing lacks", Variant("Layout9"), "Key not found"},
        {"model space by name", Variant("Model"), nullptr},
        {"model space by number", Variant(int16_t(0)), nullptr},
    };
    for (size_t k = 0; k < d.layouts.size(); ++k) {
      const std::string name = d.layouts[k];
      cases.push_back({name + " by name", Variant(name), "Paper-space layouts are not plotted"});
      if (k == 0)
        cases.push_back({name + " in lower case", Variant(plat::LCase(name)),
                         "Paper-space layouts are not plotted"});
      cases.push_back({"layout " + std::to_string(k + 1) + " by number", Variant(int16_t(k + 1)),
                       "Paper-space layouts are not plotted"});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string out = "C:\\out\\" + std::string(d.file) + " " + c.name + ".pdf";
      Variant layout = c.layout;
      auto call = [&] {
        v->CreatePDFfromAutoCAD(out, "C:\\docs\\" + std::string(d.file), layout,
                                std::string("Acrobat PDFWriter"), false);
      };
      if (!c.said) {
        call();
        EXPECT_EQ(fx::PdfPages(Host(out)), 1);
        continue;
      }
      const plat::AutomationError e = plat::testing::ErrorFrom(call);
      EXPECT_NE(e.description().find(c.said), std::string::npos) << e.description();
      EXPECT_FALSE(fs::exists(Host(out)));
    }
  }
}

// The four spreadsheet members that write a PDF, each on a list of sheets and their ranges
// (the single-sheet members on its first).
enum class SheetMember { kExcel, kExcel2, kMultiExcel, kMultiExcel2 };
const std::pair<const char*, SheetMember> kSheetMembers[] = {
    {"CreatePDFfromExcel", SheetMember::kExcel},
    {"CreatePDFfromExcel2", SheetMember::kExcel2},
    {"CreatePDFfromMultiExcel", SheetMember::kMultiExcel},
    {"CreatePDFfromMultiExcel2", SheetMember::kMultiExcel2},
};

void PrintSheets(Vornelle& v, SheetMember member, const std::string& out, const Workbook& book) {
  const std::string file = std::string("C:\\docs\\") + book.file;
  std::vector<Variant> names, ranges;
  for (const auto& [name, range] : book.sheets) {
    names.push_back(Variant(name));
    ranges.push_back(Variant(range));
  }
  Variant sheet(names.front());
  Variant sheets(plat::VArray(0, names)), areas(plat::VArray(0, ranges));
  Variant landscape = Variant::Missing();
  const std::string range = book.sheets.front().second;
  switch (member) {
    case SheetMember::kExcel:
      v.CreatePDFfromExcel(out, file, sheet, range, std::string(), std::string(), false, false,
                           std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0, 0.0,
                           0.0, 0.0, int32_t(1), std::string(), false, false, std::string(), false);
      break;
    case SheetMember::kExcel2:
      v.CreatePDFfromExcel2(out, file, sheet, range, std::string(), std::string(), false, false,
                            std::string(), int32_t(1), std::string(), int32_t(0), 0.0, 0.0, 0.0,
                            0.0, 0.0, 0.0, int32_t(1), std::string(), true);
      break;
    case SheetMember::kMultiExcel:
      PrintSheetList(v, book, out);
      break;
    case SheetMember::kMultiExcel2:
      v.CreatePDFfromMultiExcel2(out, file, sheets, areas, std::string(), std::string(), false,
                                 landscape, std::string(), int32_t(1), std::string(), int32_t(0),
                                 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, Variant::Missing(), std::string(),
                                 true);
      break;
  }
}

// The words of a text in order.
std::vector<std::string> WordList(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// Whether `part` is a run of consecutive words of `whole`.
bool IsRunOf(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return !part.empty() &&
         std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// Logical values and the formulas on them print as the office prints them: a .xlsx that the
// spreadsheet wrote (SheetJS) and one that openpyxl wrote (no results stored), each range's
// words a run of the words of the office's own export of the workbook.
TEST_F(OutsideDocuments, SheetValuesPrintAsTheOfficePrintsThem) {
  const std::string stress = Place("formula_stress_test.xlsx");
  WriteWithOpenpyxl(Host("C:\\docs\\five.xlsx"),
                    "ws = wb.active\nws.title = 'Five'\nws['A1'] = True\nws['B1'] = False\n"
                    "ws['C1'] = '=ISLOGICAL(A1)'\nws['D1'] = '=NOT(A1)'\nws['E1'] = '=A1=TRUE'\n");
  const Workbook books[] = {
      {"formula_stress_test.xlsx", {{"Logical", "A1:D12"}, {"Information", "A1:C17"}}},
      {"formula_stress_test.xlsx", {{"Information", "A1:C17"}}},
      {"five.xlsx", {{"Five", "A1:E1"}}},
  };
  std::map<std::string, std::vector<std::string>> office;
  for (const Workbook& book : books) {
    if (office.count(book.file)) continue;
    office[book.file] = WordList(fx::PdfText(
        Reference(Host(std::string("C:\\docs\\") + book.file), "calc_pdf_Export"), true));
  }
  // What the office prints for the logical cells, where the file's stored numbers would not.
  const std::vector<std::string> logical = WordList("FALSE FALSE TRUE TRUE");
  ASSERT_TRUE(IsRunOf(logical, office["formula_stress_test.xlsx"]));
  ASSERT_TRUE(IsRunOf(WordList("ISLOGICAL 1 TRUE"), office["formula_stress_test.xlsx"]));
  for (const auto& [name, member] : kSheetMembers) {
    for (const Workbook& book : books) {
      const bool list = member == SheetMember::kMultiExcel || member == SheetMember::kMultiExcel2;
      if (!list && book.sheets.size() > 1) continue;  // one sheet at a time
      SCOPED_TRACE(std::string(name) + " on " + book.file + " " + book.sheets.front().first);
      const std::string out = std::string("C:\\out\\") + name + "-" + book.sheets.front().first +
                              std::to_string(book.sheets.size()) + ".pdf";
      PrintSheets(*v, member, out, book);
      ASSERT_EQ(fx::PdfPages(Host(out)), int(book.sheets.size()));
      for (size_t p = 1; p <= book.sheets.size(); ++p) {
        const auto words =
            WordList(fx::Output("pdftotext -layout -f " + std::to_string(p) + " -l " +
                                std::to_string(p) + " " + Quote(Host(out)) + " - 2>/dev/null"));
        EXPECT_TRUE(IsRunOf(words, office[book.file]))
            << "page " << p << ": " << ::testing::PrintToString(words);
      }
    }
  }
}

// A link the sheet holds relative to the workbook's folder stays relative, as in the
// office's export (SheetJS hyperlink_stress_test_2011), through every spreadsheet member: the
// same link targets as the office, and no path of this machine in the file.
TEST_F(OutsideDocuments, SheetLinksKeepTheirTargetsAndNoPathOfThisMachine) {
  const std::string source = Place("hyperlink_stress_test_2011.xlsx");
  const auto office = fx::LinkTargets(Reference(source, "calc_pdf_Export"));
  ASSERT_NE(std::find(office.begin(), office.end(), "page 1 -> ../../sheetjs/Documents/Test.xlsx"),
            office.end())
      << ::testing::PrintToString(office);
  for (const auto& [name, member] : kSheetMembers) {
    SCOPED_TRACE(name);
    const std::string out = std::string("C:\\out\\") + name + ".pdf";
    PrintSheets(*v, member, out, {"hyperlink_stress_test_2011.xlsx", {{"Sheet1", "A1:A7"}}});
    EXPECT_EQ(fx::LinkTargets(Host(out)), office);
    const std::string plain = Host("C:\\out\\plain.pdf");
    fx::Output("qpdf --qdf --object-streams=disable " + Quote(Host(out)) + " " + Quote(plain));
    EXPECT_EQ(plat::FileText(plain).find(fs::weakly_canonical(root.path()).string()),
              std::string::npos);
    fs::remove(plain);
  }
}

// Links from one sheet to another that openpyxl wrote both ways (a place in the workbook, and
// "#Sheet!A1" as the link's target), to sheets of plain and quoted names: each leads to the
// page where its sheet is printed through both list members, in either order; a sheet not
// printed leaves no link to a page.
TEST_F(OutsideDocuments, LinksBetweenSheetsOpenpyxlWroteLeadToTheirPages) {
  WriteWithOpenpyxl(Host("C:\\docs\\linked.xlsx"),
                    "a = wb.active\na.title = 'Index'\nb = wb.create_sheet('Details')\n"
                    "c = wb.create_sheet('Sum mary')\n"
                    "a['A1'] = 'target details'\na['A1'].hyperlink = '#Details!A1'\n"
                    "a['A2'] = 'target summary'\na['A2'].hyperlink = \"#'Sum mary'!A1\"\n"
                    "a['A3'] = 'place details'\n"
                    "a['A3'].hyperlink = Hyperlink(ref='A3', location='Details!A1')\n"
                    "b['A1'] = 'Details here'\nb['A2'] = 'back'\n"
                    "b['A2'].hyperlink = Hyperlink(ref='A2', location='Index!A1')\n"
                    "c['A1'] = 'Summary here'\n");
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> sheets;
    std::vector<std::string> links;
  } cases[] = {
      {"in order",
       {{"Index", "A1:A3"}, {"Details", "A1:A2"}, {"Sum mary", "A1:A1"}},
       {"page 1 -> page 2", "page 1 -> page 3", "page 1 -> page 2", "page 2 -> page 1"}},
      {"the linked sheets first",
       {{"Sum mary", "A1:A1"}, {"Details", "A1:A2"}, {"Index", "A1:A3"}},
       {"page 2 -> page 3", "page 3 -> page 2", "page 3 -> page 1", "page 3 -> page 2"}},
      {"the summary not printed",
       {{"Index", "A1:A3"}, {"Details", "A1:A2"}},
       {"page 1 -> page 2", "page 1 -> page 2", "page 2 -> page 1"}},
  };
  for (const auto& [name, member] : kSheetMembers) {
    if (member != SheetMember::kMultiExcel && member != SheetMember::kMultiExcel2) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.name);
      const std::string out = std::string("C:\\out\\") + name + " " + c.name + ".pdf";
      PrintSheets(*v, member, out, {"linked.xlsx", c.sheets});
      auto links = fx::LinkTargets(Host(out));
      // The "2" member's parts are distilled alone and merged: a link to a sheet no part
      // prints has no page to lead to (a named destination the merge lacks).
      if (member == SheetMember::kMultiExcel2)
        std::erase_if(links, [](const std::string& l) { return l.ends_with("-> "); });
      auto want = c.links;
      std::sort(links.begin(), links.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(links, want);
    }
  }
}

// A range without content in a list prints its blank page with its sheet's bookmark, where
// the sheet's bookmarks of the office lead: each sheet's entry on its own first page.
TEST_F(OutsideDocuments, EmptyRangeInAListKeepsItsBookmark) {
  Place("formula_stress_test.xlsx");
  const Workbook book{"formula_stress_test.xlsx",
                      {{"Math", "Z900:Z901"}, {"Text", "A1:C5"}, {"Logical", "A1:D12"}}};
  for (const auto& [name, member] : kSheetMembers) {
    if (member != SheetMember::kMultiExcel && member != SheetMember::kMultiExcel2) continue;
    SCOPED_TRACE(name);
    const std::string out = std::string("C:\\out\\") + name + ".pdf";
    PrintSheets(*v, member, out, book);
    ASSERT_EQ(fx::PdfPages(Host(out)), 3);
    EXPECT_TRUE(WordList(fx::Output("pdftotext -f 1 -l 1 " + Quote(Host(out)) + " -")).empty());
    EXPECT_EQ(Outline(Host(out)),
              (std::vector<std::string>{"Math -> page 1", "Text -> page 2", "Logical -> page 3"}));
  }
}

// A picture in a sheet (a photograph openpyxl placed, stored as PNG): every spreadsheet
// member stores it as the office's own export does, a JPEG of the same pixels (its quality
// 90), decoded by netpbm.
TEST_F(OutsideDocuments, SheetPicturesKeepTheOfficesJpeg) {
  const std::string png = Host("C:\\docs\\photo.png");
  ASSERT_EQ(std::system(("/usr/bin/python3 -c " +
                         Quote("from PIL import Image\nimport random\nrandom.seed(1)\n"
                               "im = Image.new('RGB', (400, 300))\npx = im.load()\n"
                               "for y in range(300):\n    for x in range(400):\n"
                               "        px[x, y] = (x * 255 // 400, y * 255 // 300, "
                               "(x * y + random.randint(0, 60)) % 256)\n"
                               "im.save(" +
                               Quote(png) + ")\n"))
                            .c_str()),
            0);
  WriteWithOpenpyxl(Host("C:\\docs\\picture.xlsx"),
                    "from openpyxl.drawing.image import Image\nws = wb.active\n"
                    "ws.title = 'Pic'\nws['A1'] = 'Picture below'\nws.add_image(Image(" +
                        Quote(png) + "), 'A3')\n");
  const std::string reference = Reference(Host("C:\\docs\\picture.xlsx"), "calc_pdf_Export");
  // The pictures' JPEGs, as pdfimages -j writes them into a folder of their own, decoded.
  auto jpegs = [&](const std::string& pdf, const std::string& folder) {
    fs::create_directories(folder);
    fx::Output("pdfimages -j " + Quote(pdf) + " " + Quote(folder + "/img"));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
      EXPECT_EQ(e.path().extension(), ".jpg");
      files.push_back(fx::Output("jpegtopnm " + Quote(e.path().string()) + " 2>/dev/null"));
    }
    return files;
  };
  const auto want = jpegs(reference, Host("C:\\out\\reference"));
  ASSERT_EQ(want.size(), 1u);
  ASSERT_GT(want[0].size(), 400u * 300u * 3u);
  for (const auto& [name, member] : kSheetMembers) {
    SCOPED_TRACE(name);
    const std::string out = std::string("C:\\out\\") + name + ".pdf";
    PrintSheets(*v, member, out, {"picture.xlsx", {{"Pic", "A1:H20"}}});
    const auto got = jpegs(Host(out), Host(std::string("C:\\out\\") + name));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == want[0]) << got[0].size() << " bytes, the office's " << want[0].size();
  }
}

}  // namespace
}  // namespace corvane
