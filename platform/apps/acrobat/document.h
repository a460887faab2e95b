// Acrobat's documents over real engines: qpdf holds the structure (pages, information,
// bookmarks, saving), poppler reads the text with its positions, and images are turned into
// one-page documents (image_pdf.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class QPDF;
class QPDFObjectHandle;
namespace poppler {
class document;
}

namespace acro {

// A rectangle in the page's user space (points, origin at the lower left).
struct Box {
  double left = 0, bottom = 0, right = 0, top = 0;
};

// Why a file could not be opened.
enum class OpenFailure { kNone, kMissing, kNeedsPassword, kDamaged, kNotAnImage };

struct OpenResult;

class Document {
 public:
  ~Document();

  // A new document without pages.
  static std::shared_ptr<Document> CreateEmpty();
  // Opens a PDF file (a host path); `shownPath` is the path as the caller gave it.
  static OpenResult OpenPdf(const std::filesystem::path& file, const std::string& shownPath,
                            const std::string& password);
  // A document built in memory (images are turned into documents this way).
  static std::shared_ptr<Document> FromQpdf(std::shared_ptr<QPDF> pdf,
                                            const std::string& shownPath);

  const std::string& shownPath() const { return shownPath_; }
  const std::filesystem::path& file() const { return file_; }

  int32_t PageCount();
  // What the page tree's root claims (its /Count) for a document as read, -1 when it says
  // nothing usable; the pages counted once the document was changed.
  int32_t ClaimedPageCount();
  // Width and height of a page as shown (rotation applied), in points.
  std::pair<double, double> PageSize(int32_t index);
  // The text of a page inside `area`, in reading order: one item per word with the blank
  // that follows it; the last word of each line but the page's last ends in CR LF.
  std::vector<std::string> TextItems(int32_t index, const Box& area);

  // Inserts `count` pages of `source`, from its page `start`, after page `after` of this
  // document (-1: in front); with `bookmarks`, the source's bookmarks that lead to those
  // pages are added at the end of this document's bookmarks. The source's named
  // destinations that lead to those pages come along (renamed where this document uses the
  // name already), and the links of the copied pages lead where they led. Pages that a page
  // tree claims (its /Count) but does not hold count as absent: a range within the claim
  // inserts the pages that are there. Throws on failure.
  void InsertPages(int32_t after, Document& source, int32_t start, int32_t count, bool bookmarks);

  // Writes the whole document to `target` (a host path) through a temporary file beside it
  // (a short hidden name), linearized when asked; a document that cannot be linearized is
  // written as it is. False when nothing could be written; `why` says why.
  bool Save(const std::filesystem::path& target, bool linearize, std::string& why);

  void SetInfo(const std::string& key, const std::string& value);
  std::string GetInfo(const std::string& key);

  // The titles of all bookmarks, depth first.
  std::vector<std::string> BookmarkTitles();

 private:
  Document();
  poppler::document* TextEngine();
  // Every page, in order (reads the page tree).
  const std::vector<QPDFObjectHandle>& Pages();

  std::shared_ptr<QPDF> pdf_;
  // Documents whose pages were copied in: their stream data is read when this one is saved.
  std::vector<std::shared_ptr<QPDF>> sources_;
  std::filesystem::path file_;  // the file read; empty for a document made in memory
  std::string shownPath_;
  std::string password_;
  bool changed_ = false;
  bool walked_ = false;  // the page tree was read
  std::unique_ptr<poppler::document> text_;
  std::string textBytes_;  // what the text engine reads when the document was changed
};

struct OpenResult {
  std::shared_ptr<Document> document;  // null on failure
  OpenFailure failure = OpenFailure::kNone;
  std::string why;
};

// The image formats opened as images, by extension (lower case, with the dot); "" for a
// file that is no image by name.
std::string ImageFormatOf(const std::string& path);

}  // namespace acro
