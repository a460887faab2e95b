// Acrobat's documents over real engines: qpdf holds the structure (pages, information,
// bookmarks, saving), poppler reads the text with its positions (in a module loaded when
// first needed, engine_module.h), and images are turned into one-page documents
// (image_pdf.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine_module.h"

class Buffer;
class QPDF;

namespace plat::acrobat {

// A rectangle in the page's user space (points, origin at the lower left).
struct Box {
  double left = 0, bottom = 0, right = 0, top = 0;
};

// A rectangle of a page as shown: rotation applied, y downwards from the top of the crop box.
struct ShownBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// A word of a page as the text engine finds it, with its place on the page in user space:
// its characters (code points) each with its own box, so that a part of the word can be
// marked or linked.
// Its text and boxes lie in its page's words (Document::Words) and last as long as those.
struct Word {
  std::string_view text;           // UTF-8
  std::u32string_view chars;       // the same as code points
  std::span<const Box> charBoxes;  // one per character
  Box box;                         // the whole word
  ShownBox shown;                  // the whole word as shown
  // The whole word in the frame where its line reads from left to right (the page as the text
  // engine read it, turned by the word's own direction): its line and its neighbours are
  // found there.
  ShownBox upright;
  int turn = 0;             // that direction on the page as read, in quarter turns clockwise
  bool spaceAfter = false;  // the text has a blank after it
  bool blankAfter = false;  // it stands apart from the next word of its line
  bool lineEnd = false;     // the last word of its line (or of the page)
};

// How a word meets the word read after it: on one line, apart or not; or on the next line.
// The next word begins a new line when it runs in another direction, when it does not share
// the height of this one or when it starts before it (each as its line reads). On one line, words
// stand apart when the text says so or when the page shows a gap between them (table columns, a
// running head and its page number): the text engine marks a blank only where the text has one.
enum class Joint { kJoined, kBlank, kNewLine };
Joint JointOf(const Word& word, const Word& next);

// A bookmark (outline item) of a document, by its object number; 0 for none.
struct OutlineRef {
  int objectId = 0;
  int generation = 0;
  explicit operator bool() const { return objectId != 0; }
};

// Why a file could not be opened.
// kTooLarge: an image beyond the image engine's limits.
enum class OpenFailure {
  kNone,
  kMissing,
  kNeedsPassword,
  kDamaged,
  kUnknownSecurity,  // encrypted in a way that cannot be opened here
  kNotAnImage,
  kTooLarge
};

// Named destinations by name, and per name a number (documents' name tables).
using NameTable = std::unordered_map<std::string, QPDFObjectHandle>;
using NameNumbers = std::unordered_map<std::string, int>;

// The one error convention of Document: an operation that fails throws. DocumentError
// carries a reason for the user (what()) and, from opening, the cause; what the engines
// throw (qpdf, poppler) passes as it comes.
class DocumentError : public std::runtime_error {
 public:
  explicit DocumentError(const std::string& why, OpenFailure failure = OpenFailure::kNone)
      : std::runtime_error(why), failure_(failure) {}
  OpenFailure failure() const { return failure_; }

 private:
  OpenFailure failure_;
};

// A page whose text, or the content read for it, goes beyond the bound in force
// (`[acrobat] page_text_chars`, `page_operators`, `page_text_s`): the reason names the file
// and the page.
class PageBeyondBound : public DocumentError {
 public:
  using DocumentError::DocumentError;
};

// What reading the text of one page may take, from the root's settings `[acrobat]
// page_text_chars`, `page_operators` and `page_text_s`, else the defaults below.
inline constexpr uint64_t kPageTextChars = 1000000;
inline constexpr uint64_t kPageOperators = 20000000;
inline constexpr double kPageTextSeconds = 30;
TextBounds PageTextBounds();

class Document {
 public:
  ~Document();

  // A new document without pages.
  static std::shared_ptr<Document> CreateEmpty();
  // Opens a PDF file (a host path); `shownPath` is the path as the caller gave it. Throws
  // DocumentError with the cause when it cannot be opened.
  static std::shared_ptr<Document> OpenPdf(const std::filesystem::path& file,
                                           const std::string& shownPath,
                                           const std::string& password);
  // A document built in memory (images are turned into documents this way).
  static std::shared_ptr<Document> FromQpdf(std::shared_ptr<QPDF> pdf,
                                            const std::string& shownPath);

  const std::string& shownPath() const { return shownPath_; }
  const std::filesystem::path& file() const { return file_; }

  // The pages its page tree holds (whatever the tree's root claims).
  int32_t PageCount();
  // Width and height of a page as shown (rotation applied), in points.
  std::pair<double, double> PageSize(int32_t index);
  // The text of a page inside `area`, in reading order: one item per word with the blank
  // that follows it; the last word of each line but the page's last ends in CR LF.
  std::vector<std::string> TextItems(int32_t index, const Box& area);

  // Inserts `count` pages of `source`, from its page `start`, after page `after` of this
  // document (-1: in front); with `bookmarks`, the source's bookmarks that lead to those
  // pages are added at the end of this document's bookmarks. The source's named
  // destinations that lead to those pages come along (renamed where this document uses the
  // name already), and the links of the copied pages lead where they led. Throws on failure.
  void InsertPages(int32_t after, Document& source, int32_t start, int32_t count, bool bookmarks);

  // Writes the document to `target` (a host path) through a temporary file beside it (a short
  // hidden name). kWhole and kLinearized write the whole document (a document that cannot be
  // linearized is written as it is). kUpdate keeps the file the document was read from byte
  // for byte and appends what changed since (an incremental update); a document for which
  // that cannot be done soundly is written whole instead: one not read from a file, an
  // encrypted one or one given a password, one that qpdf repaired, one changed in ways not
  // tracked object by object, one already saved whole. Throws DocumentError when nothing could
  // be written.
  enum class SaveKind { kWhole, kLinearized, kUpdate };
  void Save(const std::filesystem::path& target, SaveKind kind);

  void SetInfo(const std::string& key, const std::string& value);
  std::string GetInfo(const std::string& key);

  // The titles of all bookmarks, depth first.
  std::vector<std::string> BookmarkTitles();

  // Printing and reading aloud (document_view.cpp).
  // Writes pages `first` to `last` (indexes, both in the document) as a new PDF at `target`
  // (a host path), unencrypted. Throws on failure.
  void WritePages(int32_t first, int32_t last, const std::filesystem::path& target);
  // The words of a page in reading order, as one text.
  std::string PageText(int32_t index);

  // The words of a page in reading order, with their boxes in user space (document_words.cpp).
  // The last page asked for is kept while the document's text does not change; the words
  // given stay valid until the words of another page are asked for.
  const std::vector<Word>& Words(int32_t index);

  // Bookmarks (document_outline.cpp). A new bookmark goes last among the top-level ones and
  // leads to page `index` at `top` (user space; the page's top when nullopt).
  OutlineRef AddBookmark(const std::string& title, int32_t index, std::optional<double> top);
  // The first bookmark with exactly that title, depth first; none when there is none.
  OutlineRef FindBookmark(const std::string& title);
  // False when the bookmark is no longer part of the document's outline.
  bool BookmarkValid(const OutlineRef& ref);
  std::string BookmarkTitle(const OutlineRef& ref);
  bool SetBookmarkTitle(const OutlineRef& ref, const std::string& title);
  // The page a bookmark leads to (named destinations and go-to actions included).
  std::optional<int32_t> BookmarkPage(const OutlineRef& ref);

  // Web links (document_links.cpp): a link annotation with a URI action over every web
  // address that stands as text on a page, unless a link covers it already. Returns how
  // many links were added.
  int32_t CreateWebLinks();

  // The open password the next save encrypts the document with (AES-256); "" for none.
  void SetOpenPassword(const std::string& password);
  // Its security may be changed: it has none, or it was opened with its owner password (a
  // document whose permissions restrict changes keeps them).
  bool MayChangeSecurity() const;
  // Changed since it was opened or last saved.
  bool NeedsSave() const { return dirty_; }

 private:
  Document();
  const TextSource* TextEngine();
  // qpdf's reading of the file: `bytes` (the whole file), or the file itself when null. Throws
  // DocumentError with the cause when it cannot be read.
  void Process(std::unique_ptr<Buffer> bytes);
  // The document as qpdf holds it; a file whose pages were counted from its text alone is
  // read by qpdf now, from what Open read.
  const std::shared_ptr<QPDF>& Qpdf();
  // The document is the file as Open read it (in memory, or still to be read whole),
  // unchanged, and qpdf has not walked its pages: its count from its bytes holds.
  bool AsRead() const;
  // Every page, in order (reads the page tree, mended first as readers read it: only
  // dictionaries are pages, a node reached again is passed over, a catalogue that leads to a
  // page has that page).
  const std::vector<QPDFObjectHandle>& Pages();
  // The pages of the tree as qpdf's walk finds them, without reading each page object where
  // the file's text shows it is a page.
  int32_t CountPages();
  // Writes the named destinations that insertions carried, when some wait to be written.
  void WriteNames();
  // The page object of page `index` (null when there is none), without reading every page
  // where the file's text shows the tree's pages (CountPages keeps their numbers).
  QPDFObjectHandle PageObject(int32_t index);

  // What a change did to the objects, for an incremental update: `object` (new or changed)
  // is written again; a change of a direct object belongs to `owner`, the indirect object
  // that holds it. A change that is not told this way makes the next save a whole one.
  void Touch(QPDFObjectHandle object, QPDFObjectHandle owner = {});
  void ChangedUntracked() { untracked_ = true; }
  // `direct` made an indirect object of the document under a number nothing in the file
  // uses. Unlike qpdf's makeIndirectObject, this does not make qpdf hold a placeholder for
  // every object of the file.
  QPDFObjectHandle NewObject(QPDFObjectHandle direct);
  // The first object number above every number the file's cross-reference sections and its
  // trailer's /Size give; `highest` is the highest in its sections when known.
  int FirstNumberAfterFile(int highest = -1);
  // Whether the changes can go into an incremental update of the file read; writes it into
  // `out` when so (false: nothing written).
  bool WriteUpdate(std::FILE* out);

  std::shared_ptr<QPDF> pdf_;  // null while the file is not read by qpdf yet (`unread_`)
  // What Open read of a file whose pages were counted from its text, until qpdf reads it.
  struct Unread;
  std::unique_ptr<Unread> unread_;
  // Documents whose pages were copied in: their stream data is read when this one is saved.
  std::vector<std::shared_ptr<QPDF>> sources_;
  std::filesystem::path file_;  // the file read; empty for a document made in memory
  std::string shownPath_;
  std::string password_;
  bool changed_ = false;      // the pages changed: the text engine reads the document anew
  bool dirty_ = false;        // changed in any way since opened or saved
  std::string openPassword_;  // security to apply when saved
  std::unique_ptr<TextSource> text_;
  std::string textBytes_;           // what the text engine reads when the document was changed
  const Buffer* bytes_ = nullptr;   // the file as read into memory, which qpdf reads
  bool walked_ = false;             // qpdf has read the page tree page by page
  bool mended_ = false;             // the page tree was read as readers read it
  bool reshaped_ = false;           // and that changed it
  int32_t counted_ = -1;            // the pages counted before that, -1 for not yet
  std::vector<QPDFObjGen> leaves_;  // and their objects, when counted so
  // The named destinations' tree as insertions made it: written into the document (one flat
  // node, its names sorted then) when it is read or saved; kept while the document holds that
  // node. Looked up by name for every name a merge carries, so hashed.
  NameTable names_;
  QPDFObjGen namesNode_;
  NameNumbers nextFree_;  // per name, the first number a renaming may try
  bool namesPending_ = false;
  // The objects new or changed since the file was read, and whether some change was not
  // told object by object (then only a whole save writes it).
  std::set<QPDFObjGen> touched_;
  bool untracked_ = false;
  int afterFile_ = 0;   // FirstNumberAfterFile, 0 until asked
  int nextNumber_ = 0;  // the next number NewObject tries
  // The file read when it was not read into memory: which file it was, so that an update
  // copies the bytes that qpdf read.
  struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0;  // nanoseconds
  };
  std::optional<FileIdentity> readFrom_;
  TextPageWords pageText_;      // the text engine's words of the last page read
  std::u32string pageChars_;    // its characters as code points
  std::vector<Box> pageBoxes_;  // their boxes in user space
  int32_t wordsPage_ = -1;      // the page `words_` belongs to; -1 for none
  std::vector<Word> words_;
};

// `value` in fixed notation with `places` decimals, trailing zeroes and a bare point cut: the
// text qpdf gives a real made with that many places (QUtil::double_to_string).
std::string FixedDecimals(double value, int places);
// Whether a number written as `text` reads exactly so after FixedDecimals with four places:
// it may then be copied as it is.
bool WrittenWithFourPlaces(std::string_view text);

// The image formats opened as images, by extension (lower case, with the dot); "" for a
// file that is no image by name.
std::string ImageFormatOf(const std::string& path);

}  // namespace plat::acrobat
