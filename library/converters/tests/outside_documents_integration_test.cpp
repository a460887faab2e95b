// The converters on documents that other programs wrote (documents/, origins and licences in
// its README), each checked against the office's own PDF export of the same file with
// poppler's tools: the words kept, the pages and their sizes, no page drawn as one picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "office_fixtures.h"
#include "office_root.h"
#include "vornelle_class.h"
#include "win/path.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace fx = office_fixtures;

std::string Quote(const std::string& s) {
  return "'" + std::regex_replace(s, std::regex("'"), "'\\''") + "'";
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
  const std::string list = fx::Output("pdfimages -list " + Quote(pdf) + " 2>/dev/null");
  const auto sizes = PageSizes(pdf);
  std::istringstream in(list);
  std::string line;
  int found = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    int page = 0, num = 0, width = 0, height = 0;
    std::string type, skip;
    double xppi = 0;
    if (!(fields >> page >> num >> type >> width >> height)) continue;
    for (int i = 0; i < 7; ++i)
      fields >> skip;
    if (!(fields >> xppi) || xppi <= 0 || page < 1 || page > int(sizes.size())) continue;
    const double inches = width / xppi;
    if (inches * 72 > 0.9 * sizes[page - 1].width) ++found;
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

}  // namespace
}  // namespace corvane
