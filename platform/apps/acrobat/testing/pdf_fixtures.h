// Test files made on the spot: PDFs with text lines, bookmarks, a password or many pages,
// and images of every format the viewer opens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace plat::acrobat::testing {

struct PdfSpec {
  PdfSpec(std::vector<std::vector<std::string>> pageLines = {},
          std::vector<std::string> bookmarkTitles = {}, std::string password = {})
      : pages(std::move(pageLines)),
        bookmarks(std::move(bookmarkTitles)),
        userPassword(std::move(password)) {}
  // The text lines of each page (Helvetica 12 pt, one line every 20 pt from the top).
  std::vector<std::vector<std::string>> pages;
  // One bookmark per title, leading to the page of the same index.
  std::vector<std::string> bookmarks;
  std::string userPassword;  // not empty: encrypted, opening needs it
  std::string title;         // document information
};

void WritePdf(const std::filesystem::path& file, const PdfSpec& spec);
// A PDF written out by hand, object by object, with a correct cross-reference table: bodies[i]
// is object i+1, object 1 the catalogue; `trailerExtra` goes into the trailer, `afterHeader`
// between the header and the first object (the offsets are then counted from after it).
std::string WrittenPdf(const std::vector<std::string>& bodies, const std::string& trailerExtra = "",
                       const std::string& afterHeader = "");
// A font for WrittenPdf whose text readers take from its ToUnicode map alone: not embedded,
// two-byte codes, each glyph standing for the text it was given. A glyph is 600 thousandths
// of the font size wide, one whose text begins with a combining mark none.
class UnicodeFont {
 public:
  // The hex string (angle brackets included) that draws `glyphs`, one glyph each.
  std::string Show(const std::vector<std::string>& glyphs);
  // The same, one glyph for each character of the UTF-8 `text`.
  std::string Show(const std::string& text);
  // The bodies of a one-page document (612 x 792) whose content `content` draws with this
  // font as /F1, written vertically (Identity-V, each glyph 1000 high) when asked.
  std::vector<std::string> PageBodies(const std::string& content, bool vertical = false) const;

 private:
  std::vector<std::string> glyphs_;  // the text of code i + 1
};
// The bodies of a small picture with a soft edge, for WrittenPdf: a 3 x 4 RGB image of one
// grey (`level`) whose /SMask is object `maskObject`, then that mask (gray, pixels opaque,
// clear and one half clear).
std::vector<std::string> SoftEdgedPictureBodies(int maskObject, unsigned char level);
// A document of `count` pages that share one content stream (made fast).
void WriteManyPages(const std::filesystem::path& file, int count);
// An image `format` ("GIF", "BMP", "JPEG", "TIFF", "PNG", "PCD", "PCX") of that size.
void WriteImage(const std::filesystem::path& file, const std::string& format, int width, int height,
                double dpi = 72);

// A PDF made by Ghostscript (pdfwrite) from PostScript text, as other programs make them;
// pdfmark operators in the text give bookmarks, named destinations and links.
void WriteWithGhostscript(const std::filesystem::path& file, const std::string& postScript);

// A small manual as TeX-like tools make them, by Ghostscript: two pages ("Introduction",
// "Details"), named destinations "intro" and "details", a link on each page to the other by
// name, and three bookmarks (two by name, one to page 2 directly).
void WriteLinkedManual(const std::filesystem::path& file);

// Changes `from` into `to` (the same length, so the cross-reference table stays right) at
// the first place the file holds it; false when it does not.
bool PatchFile(const std::filesystem::path& file, const std::string& from, const std::string& to);

// What ties the parts of a PDF together, counted with qpdf: bookmarks at every depth, named
// destinations (the name tree and the old dictionary), references by name from bookmarks
// and links, and the references whose name the document does not define. The name tree is
// also searched by name, as readers search it (by its nodes' limits, without repairing it):
// the names it lists that such a search does not find, or finds leading elsewhere, the
// names that stand out of order, and the nodes whose limits are not their first and last
// names, are counted too.
struct LinkFacts {
  int bookmarks = 0;
  int namedDestinations = 0;
  int nameReferences = 0;
  int danglingReferences = 0;
  int namesNotFound = 0;
  int namesOutOfOrder = 0;
  int wrongLimits = 0;
};
LinkFacts LinkFactsOf(const std::filesystem::path& file);

// A little-endian TIFF of one strip (as the test pictures' are) changed so that its strip
// lies past the end of the file, as in a file cut short; false when it is no such TIFF.
bool PlaceTiffStripPastTheEnd(const std::filesystem::path& file);

// A multi-page TIFF written by ImageMagick, one page per size given.
void WriteTiffPages(const std::filesystem::path& file,
                    const std::vector<std::pair<int, int>>& sizes);
// A PNG of one colour written byte by byte (any size, without decoding anything), gray or
// RGB; `extraChunk` (type and data, CRC added) goes before the image data when given, and
// `badCrc` spoils the CRC of that chunk.
void WritePlainPng(const std::filesystem::path& file, uint32_t width, uint32_t height, bool gray,
                   const std::string& extraChunkType = {}, const std::string& extraChunkData = {},
                   bool badCrc = false);

// A 24-bit BMP of one colour written byte by byte (any size).
void WritePlainBmp(const std::filesystem::path& file, uint32_t width, uint32_t height);

// The page count, information entry and bookmark titles of a PDF, read with qpdf.
int PageCountOf(const std::filesystem::path& file);
std::string InfoOf(const std::filesystem::path& file, const std::string& key);
std::vector<std::string> BookmarksOf(const std::filesystem::path& file);
// The text of every page, with the words of each line joined by blanks, read with poppler.
std::vector<std::string> PageTextsOf(const std::filesystem::path& file);

}  // namespace plat::acrobat::testing
