#include "document.h"

#include <fcntl.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/stat.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

namespace acro {

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kReadWholeUpTo = 256ull << 20;

// poppler reports damaged content on stderr; a damaged page is no news to the caller.
void QuietPoppler() {
  static const bool once = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return true;
  }();
  (void)once;
}

std::shared_ptr<QPDF> NewQpdf() {
  auto pdf = std::make_shared<QPDF>();
  pdf->setSuppressWarnings(true);
  return pdf;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

QPDFObjectHandle CopyScalar(QPDFObjectHandle item) {
  if (item.isName()) return QPDFObjectHandle::newName(item.getName());
  if (item.isInteger()) return QPDFObjectHandle::newInteger(item.getIntValue());
  if (item.isNumber()) return QPDFObjectHandle::newReal(item.getNumericValue(), 4);
  return QPDFObjectHandle::newNull();
}

// Appends `item` as the last child of the outline node `parent`.
void AppendOutline(QPDFObjectHandle parent, QPDFObjectHandle item) {
  item.replaceKey("/Parent", parent);
  QPDFObjectHandle last = parent.getKey("/Last");
  if (last.isDictionary()) {
    last.replaceKey("/Next", item);
    item.replaceKey("/Prev", last);
  } else {
    parent.replaceKey("/First", item);
  }
  parent.replaceKey("/Last", item);
}

// A copy of a source bookmark in `target` when it, or one of its children, leads to one of
// the copied pages; null otherwise. Children come closed.
QPDFObjectHandle CopyOutline(QPDF& target, QPDFOutlineObjectHelper& source,
                             const std::map<QPDFObjGen, QPDFObjectHandle>& pageMap, int depth) {
  if (depth > 64) return QPDFObjectHandle::newNull();
  std::vector<QPDFObjectHandle> kids;
  for (QPDFOutlineObjectHelper& kid : source.getKids()) {
    QPDFObjectHandle copy = CopyOutline(target, kid, pageMap, depth + 1);
    if (!copy.isNull()) kids.push_back(copy);
  }
  QPDFObjectHandle dest = source.getDest();
  QPDFObjectHandle page = source.getDestPage();
  auto mapped = page.isIndirect() ? pageMap.find(page.getObjGen()) : pageMap.end();
  if (mapped == pageMap.end() && kids.empty()) return QPDFObjectHandle::newNull();

  QPDFObjectHandle item = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
  item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(source.getTitle()));
  if (mapped != pageMap.end()) {
    QPDFObjectHandle array = QPDFObjectHandle::newArray();
    array.appendItem(mapped->second);
    if (dest.isArray() && dest.getArrayNItems() > 1) {
      for (int i = 1; i < dest.getArrayNItems(); ++i)
        array.appendItem(CopyScalar(dest.getArrayItem(i)));
    } else {
      array.appendItem(QPDFObjectHandle::newName("/Fit"));
    }
    item.replaceKey("/Dest", array);
  }
  for (QPDFObjectHandle& kid : kids)
    AppendOutline(item, kid);
  if (!kids.empty()) item.replaceKey("/Count", QPDFObjectHandle::newInteger(-int(kids.size())));
  return item;
}

void CollectTitles(std::vector<QPDFOutlineObjectHelper> items, std::vector<std::string>& out,
                   int depth) {
  if (depth > 64) return;
  for (QPDFOutlineObjectHelper& item : items) {
    out.push_back(item.getTitle());
    CollectTitles(item.getKids(), out, depth + 1);
  }
}

}  // namespace

Document::Document() = default;
Document::~Document() = default;

std::shared_ptr<Document> Document::CreateEmpty() {
  std::shared_ptr<Document> doc(new Document());
  doc->pdf_ = NewQpdf();
  doc->pdf_->emptyPDF();
  doc->changed_ = true;
  return doc;
}

std::shared_ptr<Document> Document::FromQpdf(std::shared_ptr<QPDF> pdf,
                                             const std::string& shownPath) {
  std::shared_ptr<Document> doc(new Document());
  doc->pdf_ = std::move(pdf);
  doc->shownPath_ = shownPath;
  doc->changed_ = true;
  return doc;
}

OpenResult Document::OpenPdf(const fs::path& file, const std::string& shownPath,
                             const std::string& password) {
  OpenResult result;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    result.failure = OpenFailure::kMissing;
    result.why = "the file does not exist";
    return result;
  }
  std::shared_ptr<Document> doc(new Document());
  doc->pdf_ = NewQpdf();
  doc->file_ = file;
  doc->shownPath_ = shownPath;
  doc->password_ = password;
  try {
    std::error_code sizeError;
    const uintmax_t size = fs::file_size(file, sizeError);
    if (!sizeError && size <= kReadWholeUpTo) {
      // Read at once: qpdf then parses from memory instead of seeking in the file, and the
      // file may go (or be replaced) while the document is open.
      auto* buffer = new Buffer(static_cast<size_t>(size));
      auto source = std::make_shared<BufferInputSource>(file.string(), buffer, true);
      std::ifstream in(file, std::ios::binary);
      in.read(reinterpret_cast<char*>(buffer->getBuffer()), static_cast<std::streamsize>(size));
      if (in.gcount() != static_cast<std::streamsize>(size))
        throw std::runtime_error("the file cannot be read");
      doc->pdf_->processInputSource(source, password.c_str());
    } else {
      doc->pdf_->processFile(file.c_str(), password.c_str());
    }
    // The page tree's root must be there; its pages are read when they are needed.
    if (!doc->pdf_->getRoot().getKey("/Pages").isDictionary())
      throw std::runtime_error("the document has no page tree");
  } catch (const QPDFExc& e) {
    result.failure =
        e.getErrorCode() == qpdf_e_password ? OpenFailure::kNeedsPassword : OpenFailure::kDamaged;
    result.why =
        result.failure == OpenFailure::kNeedsPassword
            ? "the document needs a password"
            : "the file is damaged and could not be repaired (" + e.getMessageDetail() + ")";
    return result;
  } catch (const std::exception& e) {
    result.failure = OpenFailure::kDamaged;
    result.why = std::string("the file is damaged and could not be repaired (") + e.what() + ")";
    return result;
  }
  result.document = std::move(doc);
  return result;
}

int32_t Document::PageCount() {
  // A document read and not yet walked page by page says how many pages it has in its page
  // tree's root, as readers take it; once its pages were needed, they are counted.
  if (!changed_ && !walked_) {
    QPDFObjectHandle count = pdf_->getRoot().getKey("/Pages").getKey("/Count");
    if (count.isInteger() && count.getIntValue() >= 0 && count.getIntValue() <= INT32_MAX)
      return static_cast<int32_t>(count.getIntValue());
  }
  return static_cast<int32_t>(Pages().size());
}

const std::vector<QPDFObjectHandle>& Document::Pages() {
  walked_ = true;
  return pdf_->getAllPages();
}

std::pair<double, double> Document::PageSize(int32_t index) {
  const auto& pages = Pages();
  if (index < 0 || static_cast<size_t>(index) >= pages.size())
    throw std::out_of_range("no page " + std::to_string(index));
  QPDFPageObjectHelper page(pages[static_cast<size_t>(index)]);
  double width = 612, height = 792;
  QPDFObjectHandle box = page.getCropBox();
  if (box.isRectangle()) {
    auto r = box.getArrayAsRectangle();
    width = std::fabs(r.urx - r.llx);
    height = std::fabs(r.ury - r.lly);
  }
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  if (rotate.isInteger() && ((rotate.getIntValue() % 180) + 180) % 180 == 90)
    std::swap(width, height);
  return {width, height};
}

poppler::document* Document::TextEngine() {
  if (text_) return text_.get();
  QuietPoppler();
  poppler::document* doc = nullptr;
  if (!changed_ && !file_.empty()) {
    doc = poppler::document::load_from_file(file_.string(), password_, password_);
  } else {
    QPDFWriter writer(*pdf_);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    textBytes_.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    doc = poppler::document::load_from_raw_data(textBytes_.data(),
                                                static_cast<int>(textBytes_.size()));
  }
  if (!doc) throw std::runtime_error("the text of the document cannot be read");
  text_.reset(doc);
  return doc;
}

std::vector<std::string> Document::TextItems(int32_t index, const Box& area) {
  std::vector<std::string> items;
  if (index < 0 || index >= TextEngine()->pages()) return items;
  const double height = PageSize(index).second;
  // Inside the area when the word's centre is, in user space (y upwards).
  std::vector<const Word*> inside;
  for (const Word& word : Words(index)) {
    const ShownBox& r = word.shown;
    double cx = r.x + r.width / 2, cy = height - (r.y + r.height / 2);
    if (cx < area.left || cx > area.right || cy < area.bottom || cy > area.top) continue;
    inside.push_back(&word);
  }
  // The words in reading order, each with what stands between it and the next one inside.
  for (size_t i = 0; i < inside.size(); ++i) {
    std::string item = inside[i]->text;
    if (i + 1 < inside.size()) {
      switch (JointOf(*inside[i], *inside[i + 1])) {
        case Joint::kNewLine:
          item += "\r\n";
          break;
        case Joint::kBlank:
          item += " ";
          break;
        case Joint::kJoined:
          break;
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

void Document::InsertPages(int32_t after, Document& source, int32_t start, int32_t count,
                           bool bookmarks) {
  const std::vector<QPDFObjectHandle> from = source.Pages();
  const int32_t have = static_cast<int32_t>(Pages().size());
  if (after < -1 || after >= have)
    throw std::out_of_range("no page " + std::to_string(after) + " to insert after");
  if (start < 0 || count < 0 || start + static_cast<int64_t>(count) > int64_t(from.size()))
    throw std::out_of_range("the source has no pages " + std::to_string(start) + " to " +
                            std::to_string(start + count - 1));

  std::map<QPDFObjGen, QPDFObjectHandle> pageMap;
  for (int32_t k = 0; k < count; ++k) {
    QPDFObjectHandle page = from[static_cast<size_t>(start + k)];
    const size_t pos = static_cast<size_t>(after + 1 + k);
    const auto& now = pdf_->getAllPages();
    if (pos >= now.size())
      pdf_->addPage(page, false);
    else
      pdf_->addPageAt(page, true, now[pos]);
    pageMap.emplace(page.getObjGen(), pdf_->getAllPages()[pos]);
  }
  changed_ = true;
  dirty_ = true;
  text_.reset();
  words_.clear();
  if (source.pdf_ != pdf_) sources_.push_back(source.pdf_);
  sources_.insert(sources_.end(), source.sources_.begin(), source.sources_.end());

  if (!bookmarks) return;
  QPDFOutlineDocumentHelper outlines(*source.pdf_);
  if (!outlines.hasOutlines()) return;
  QPDFObjectHandle root = pdf_->getRoot();
  QPDFObjectHandle top = root.getKey("/Outlines");
  int32_t added = 0;
  for (QPDFOutlineObjectHelper& item : outlines.getTopLevelOutlines()) {
    QPDFObjectHandle copy = CopyOutline(*pdf_, item, pageMap, 0);
    if (copy.isNull()) continue;
    if (!top.isDictionary()) {
      top = pdf_->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
      root.replaceKey("/Outlines", top);
    }
    AppendOutline(top, copy);
    ++added;
  }
  if (added > 0) {
    int64_t before = top.getKey("/Count").isInteger() ? top.getKey("/Count").getIntValue() : 0;
    top.replaceKey("/Count", QPDFObjectHandle::newInteger(std::abs(before) + added));
  }
}

bool Document::Save(const fs::path& target, bool linearize, std::string& why) {
  std::error_code ec;
  if (PageCount() == 0) {
    why = "a document without pages cannot be saved";
    return false;
  }
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::is_directory(folder, ec)) {
    why = "the folder " + folder.string() + " does not exist";
    return false;
  }
  if (fs::is_directory(target, ec)) {
    why = target.string() + " is a folder";
    return false;
  }
  // A read-only file is never replaced: no write permission for anyone, or none for us.
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    why = target.string() + " is read-only";
    return false;
  }
  // Written aside, flushed to disk and then renamed over the target: the target is the old
  // file or the new one, never half of one.
  static std::atomic<unsigned> serial{0};
  fs::path temp = folder / (".~" + target.filename().string() + "." + std::to_string(getpid()) +
                            "." + std::to_string(++serial) + ".tmp");
  try {
    QPDFWriter writer(*pdf_, temp.c_str());
    writer.setLinearization(linearize);
    if (!openPassword_.empty()) {
      // AES-256 with every permission; the owner password is the open password, so that no
      // empty owner password opens the file.
      writer.setR6EncryptionParameters(openPassword_.c_str(), openPassword_.c_str(), true, true,
                                       true, true, true, true, qpdf_r3p_full, true);
    }
    writer.write();
    int fd = ::open(temp.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot flush " + temp.string());
    }
    ::close(fd);
    if (replacing) ::chmod(temp.c_str(), old.st_mode & 07777);
  } catch (const std::exception& e) {
    fs::remove(temp, ec);
    why = e.what();
    return false;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    why = "cannot write " + target.string() + ": " + ec.message();
    return false;
  }
  dirty_ = false;
  return true;
}

void Document::SetOpenPassword(const std::string& password) {
  openPassword_ = password;
  dirty_ = true;
}

void Document::SetInfo(const std::string& key, const std::string& value) {
  QPDFObjectHandle trailer = pdf_->getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = pdf_->makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
  changed_ = true;
  dirty_ = true;
}

std::string Document::GetInfo(const std::string& key) {
  QPDFObjectHandle info = pdf_->getTrailer().getKey("/Info");
  if (!info.isDictionary()) return "";
  QPDFObjectHandle value = info.getKey("/" + key);
  return value.isString() ? value.getUTF8Value() : "";
}

std::vector<std::string> Document::BookmarkTitles() {
  std::vector<std::string> titles;
  QPDFOutlineDocumentHelper outlines(*pdf_);
  CollectTitles(outlines.getTopLevelOutlines(), titles, 0);
  return titles;
}

std::string ImageFormatOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  static const std::map<std::string, std::string> formats = {
      {".gif", "GIF"},  {".bmp", "BMP"},   {".jpg", "JPEG"}, {".jpeg", "JPEG"}, {".jpe", "JPEG"},
      {".tif", "TIFF"}, {".tiff", "TIFF"}, {".png", "PNG"},  {".pcd", "PCD"},   {".pcx", "PCX"},
  };
  auto it = formats.find(Lower(name.substr(dot)));
  return it == formats.end() ? "" : it->second;
}

}  // namespace acro
