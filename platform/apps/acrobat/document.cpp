#include "document.h"

#include <fcntl.h>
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
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "automation/text.h"
#include "win/fsutil.h"

namespace plat::acrobat {

namespace fs = std::filesystem;

namespace {

constexpr uintmax_t kReadWholeUpTo = 256ull << 20;

std::shared_ptr<QPDF> NewQpdf() {
  auto pdf = std::make_shared<QPDF>();
  pdf->setSuppressWarnings(true);
  return pdf;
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

// The destination an outline item or a link leads to: its /Dest, or the /D of its GoTo
// action; null when it has neither.
QPDFObjectHandle RawDest(QPDFObjectHandle holder) {
  QPDFObjectHandle dest = holder.getKey("/Dest");
  if (!dest.isNull()) return dest;
  QPDFObjectHandle action = holder.getKey("/A");
  if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
    return action.getKey("/D");
  return QPDFObjectHandle::newNull();
}

// The text of a destination's name (a string or, in old files, a name); "" for an explicit one.
std::string DestName(QPDFObjectHandle dest) {
  if (dest.isString()) return dest.getStringValue();
  if (dest.isName()) return dest.getName().substr(1);
  return "";
}

// The named destinations of a document: the name tree under /Names /Dests and the older
// /Dests dictionary of the catalogue; each value as stored (an array or a dictionary with /D).
void CollectNameTree(QPDFObjectHandle node, std::map<std::string, QPDFObjectHandle>& out,
                     std::set<QPDFObjGen>& seen, int depth) {
  if (!node.isDictionary() || depth > 32) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  QPDFObjectHandle names = node.getKey("/Names");
  if (names.isArray()) {
    const int n = names.getArrayNItems();
    for (int i = 0; i + 1 < n; i += 2) {
      QPDFObjectHandle key = names.getArrayItem(i);
      if (key.isString()) out.emplace(key.getStringValue(), names.getArrayItem(i + 1));
    }
  }
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (kids.isArray())
    for (QPDFObjectHandle kid : kids.aitems())
      CollectNameTree(kid, out, seen, depth + 1);
}

std::map<std::string, QPDFObjectHandle> NamedDestinations(QPDF& pdf, bool treeOnly = false) {
  std::map<std::string, QPDFObjectHandle> out;
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle root = pdf.getRoot();
  CollectNameTree(root.getKey("/Names").getKey("/Dests"), out, seen, 0);
  QPDFObjectHandle old = root.getKey("/Dests");
  if (!treeOnly && old.isDictionary())
    for (const std::string& key : old.getKeys())
      out.emplace(key.substr(1), old.getKey(key));
  return out;
}

// The array of an explicit destination (directly, or the /D of a dictionary); null else.
QPDFObjectHandle DestArray(QPDFObjectHandle dest) {
  if (dest.isDictionary()) dest = dest.getKey("/D");
  return dest.isArray() && dest.getArrayNItems() >= 1 ? dest : QPDFObjectHandle::newNull();
}

// A copy of an explicit destination leading to the copied page `page`.
QPDFObjectHandle MappedDest(QPDFObjectHandle array, QPDFObjectHandle page) {
  QPDFObjectHandle copy = QPDFObjectHandle::newArray();
  copy.appendItem(page);
  if (array.isArray() && array.getArrayNItems() > 1) {
    for (int i = 1; i < array.getArrayNItems(); ++i)
      copy.appendItem(CopyScalar(array.getArrayItem(i)));
  } else {
    copy.appendItem(QPDFObjectHandle::newName("/Fit"));
  }
  return copy;
}

// What one insertion carries over: the copied pages (source page to its copy) and the names
// of the source's destinations under which the target now holds them.
struct Carried {
  std::map<QPDFObjGen, QPDFObjectHandle> pages;
  std::map<std::string, std::string> names;  // source name -> name in the target
  std::map<std::string, QPDFObjectHandle> sourceNames;
};

// The copied page an explicit destination leads to; null when its page was not copied.
QPDFObjectHandle CopiedPage(const Carried& carried, QPDFObjectHandle array) {
  if (!array.isArray() || array.getArrayNItems() < 1) return QPDFObjectHandle::newNull();
  QPDFObjectHandle page = array.getArrayItem(0);
  auto it = page.isIndirect() ? carried.pages.find(page.getObjGen()) : carried.pages.end();
  return it == carried.pages.end() ? QPDFObjectHandle::newNull() : it->second;
}

// A copy of a source bookmark in `target` when it, or one of its children, leads to one of
// the copied pages; null otherwise. A bookmark that leads to a named destination keeps
// leading to it by name. Children come closed.
QPDFObjectHandle CopyOutline(QPDF& target, QPDFOutlineObjectHelper& source, const Carried& carried,
                             int depth) {
  if (depth > 64) return QPDFObjectHandle::newNull();
  std::vector<QPDFObjectHandle> kids;
  for (QPDFOutlineObjectHelper& kid : source.getKids()) {
    QPDFObjectHandle copy = CopyOutline(target, kid, carried, depth + 1);
    if (!copy.isNull()) kids.push_back(copy);
  }
  QPDFObjectHandle raw = RawDest(source.getObjectHandle());
  const std::string name = DestName(raw);
  QPDFObjectHandle dest = raw;
  if (!name.empty()) {
    auto found = carried.sourceNames.find(name);
    dest = found == carried.sourceNames.end() ? QPDFObjectHandle::newNull() : found->second;
  }
  QPDFObjectHandle array = DestArray(dest);
  QPDFObjectHandle page = CopiedPage(carried, array);
  auto renamed = name.empty() ? carried.names.end() : carried.names.find(name);
  const bool leads = !page.isNull() || renamed != carried.names.end();
  if (!leads && kids.empty()) return QPDFObjectHandle::newNull();

  QPDFObjectHandle item = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
  item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(source.getTitle()));
  if (renamed != carried.names.end())
    item.replaceKey("/Dest", QPDFObjectHandle::newString(renamed->second));
  else if (!page.isNull())
    item.replaceKey("/Dest", MappedDest(array, page));
  for (QPDFObjectHandle& kid : kids)
    AppendOutline(item, kid);
  if (!kids.empty()) item.replaceKey("/Count", QPDFObjectHandle::newInteger(-int(kids.size())));
  return item;
}

// A name for `name` that the target does not use yet: the name itself, else the name with
// "-1", "-2", ... appended.
std::string FreeName(const std::string& name, const std::set<std::string>& taken) {
  if (!taken.count(name)) return name;
  for (int n = 1;; ++n) {
    std::string candidate = name + "-" + std::to_string(n);
    if (!taken.count(candidate)) return candidate;
  }
}

// Carries the source's named destinations that lead to copied pages into the target's name
// tree, renamed where the target uses the name already (a document merged twice, or two
// documents with the same section names).
void CarryNamedDestinations(QPDF& target, Carried& carried) {
  std::map<std::string, QPDFObjectHandle> targetTree = NamedDestinations(target, true);
  std::set<std::string> taken;
  for (const auto& [name, value] : NamedDestinations(target))
    taken.insert(name);
  // A new name avoids the target's names and the source's own.
  std::set<std::string> avoid = taken;
  for (const auto& [name, value] : carried.sourceNames)
    avoid.insert(name);
  bool added = false;
  for (const auto& [name, value] : carried.sourceNames) {
    QPDFObjectHandle array = DestArray(value);
    QPDFObjectHandle page = CopiedPage(carried, array);
    if (page.isNull()) continue;
    const std::string as = taken.count(name) ? FreeName(name, avoid) : name;
    taken.insert(as);
    avoid.insert(as);
    carried.names[name] = as;
    targetTree[as] = MappedDest(array, page);
    added = true;
  }
  if (!added) return;
  // One flat node, its names in byte order as the tree needs them.
  QPDFObjectHandle pairs = QPDFObjectHandle::newArray();
  for (const auto& [name, value] : targetTree) {
    pairs.appendItem(QPDFObjectHandle::newString(name));
    pairs.appendItem(value);
  }
  QPDFObjectHandle tree = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
  tree.replaceKey("/Names", pairs);
  QPDFObjectHandle root = target.getRoot();
  QPDFObjectHandle names = root.getKey("/Names");
  if (!names.isDictionary()) {
    names = QPDFObjectHandle::newDictionary();
    root.replaceKey("/Names", names);
  }
  names.replaceKey("/Dests", tree);
}

// The links of a copied page lead where they led in the source: a named destination under
// its name in the target, an explicit one to the copy of its page. A link whose page was not
// copied is left as the copy made it.
void RelinkAnnotations(QPDF& target, QPDFObjectHandle sourcePage, QPDFObjectHandle copy,
                       const Carried& carried) {
  QPDFObjectHandle from = sourcePage.getKey("/Annots");
  QPDFObjectHandle to = copy.getKey("/Annots");
  if (!from.isArray() || !to.isArray() || from.getArrayNItems() != to.getArrayNItems()) return;
  QPDFObjectHandle annots = QPDFObjectHandle::newArray();
  bool changed = false;
  for (int i = 0; i < to.getArrayNItems(); ++i) {
    QPDFObjectHandle original = from.getArrayItem(i);
    QPDFObjectHandle annot = to.getArrayItem(i);
    QPDFObjectHandle raw = original.isDictionary() ? RawDest(original) : QPDFObjectHandle();
    QPDFObjectHandle replacement;
    if (raw.isInitialized() && !raw.isNull()) {
      const std::string name = DestName(raw);
      if (!name.empty()) {
        auto renamed = carried.names.find(name);
        // Renamed, or named by a name object (the old dictionary's form): now a string of
        // the name tree.
        if (renamed != carried.names.end() && (renamed->second != name || raw.isName()))
          replacement = QPDFObjectHandle::newString(renamed->second);
      } else {
        QPDFObjectHandle page = CopiedPage(carried, DestArray(raw));
        if (!page.isNull()) replacement = MappedDest(DestArray(raw), page);
      }
    }
    if (replacement.isInitialized() && annot.isDictionary()) {
      annot = target.makeIndirectObject(annot.shallowCopy());
      if (annot.hasKey("/Dest")) {
        annot.replaceKey("/Dest", replacement);
      } else {
        QPDFObjectHandle action = annot.getKey("/A").shallowCopy();
        action.replaceKey("/D", replacement);
        annot.replaceKey("/A", action);
      }
      changed = true;
    }
    annots.appendItem(annot);
  }
  if (changed) copy.replaceKey("/Annots", annots);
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

std::shared_ptr<Document> Document::OpenPdf(const fs::path& file, const std::string& shownPath,
                                            const std::string& password) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    throw DocumentError("the file does not exist", OpenFailure::kMissing);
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
    if (e.getErrorCode() == qpdf_e_password)
      throw DocumentError("the document needs a password", OpenFailure::kNeedsPassword);
    throw DocumentError(
        "the file is damaged and could not be repaired (" + e.getMessageDetail() + ")",
        OpenFailure::kDamaged);
  } catch (const std::exception& e) {
    throw DocumentError(
        std::string("the file is damaged and could not be repaired (") + e.what() + ")",
        OpenFailure::kDamaged);
  }
  return doc;
}

int32_t Document::PageCount() {
  // A document read and not yet walked page by page says how many pages it has in its page
  // tree's root, as readers take it; once its pages were needed, they are counted.
  if (!changed_ && !walked_) {
    const int32_t claimed = ClaimedPageCount();
    if (claimed >= 0) return claimed;
  }
  return static_cast<int32_t>(Pages().size());
}

int32_t Document::ClaimedPageCount() {
  if (changed_) return static_cast<int32_t>(Pages().size());
  QPDFObjectHandle count = pdf_->getRoot().getKey("/Pages").getKey("/Count");
  if (count.isInteger() && count.getIntValue() >= 0 && count.getIntValue() <= INT32_MAX)
    return static_cast<int32_t>(count.getIntValue());
  return -1;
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

const TextSource* Document::TextEngine() {
  if (text_) return text_.get();
  const auto open = reinterpret_cast<TextOpenEntry>(EngineEntry("text", kTextOpenEntry));
  TextOpenCall call;
  call.password = &password_;
  if (!changed_ && !file_.empty()) {
    call.file = &file_;
  } else {
    QPDFWriter writer(*pdf_);
    writer.setOutputMemory();
    writer.setPreserveEncryption(false);
    writer.write();
    std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
    textBytes_.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    call.bytes = &textBytes_;
  }
  open(&call);
  if (!call.source) throw std::runtime_error("the text of the document cannot be read");
  text_ = std::move(call.source);
  return text_.get();
}

std::vector<std::string> Document::TextItems(int32_t index, const Box& area) {
  std::vector<std::string> items;
  if (index < 0 || index >= TextEngine()->Pages()) return items;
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
  // A page tree may claim more pages than it holds (its /Count, which GetNumPages reports
  // before the pages are read): a range within the claim means the pages that are there.
  const int32_t claimed = std::max(have, ClaimedPageCount());
  if (after < -1 || after >= claimed)
    throw std::out_of_range("no page " + std::to_string(after) + " to insert after");
  after = std::min(after, have - 1);
  // The tree is corrected before pages go in, so that it tells the truth from now on.
  QPDFObjectHandle tree = pdf_->getRoot().getKey("/Pages");
  if (!tree.getKey("/Count").isInteger() || tree.getKey("/Count").getIntValue() != have)
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(have));
  const int32_t sourceClaimed =
      std::max(static_cast<int32_t>(from.size()), source.ClaimedPageCount());
  if (start < 0 || count < 0 || start + static_cast<int64_t>(count) > int64_t(sourceClaimed))
    throw std::out_of_range("the source has no pages " + std::to_string(start) + " to " +
                            std::to_string(start + count - 1));
  count = static_cast<int32_t>(
      std::clamp<int64_t>(int64_t(from.size()) - start, 0, static_cast<int64_t>(count)));

  Carried carried;
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> copies;  // source page, copy
  for (int32_t k = 0; k < count; ++k) {
    QPDFObjectHandle page = from[static_cast<size_t>(start + k)];
    const size_t pos = static_cast<size_t>(after + 1 + k);
    const auto& now = pdf_->getAllPages();
    if (pos >= now.size())
      pdf_->addPage(page, false);
    else
      pdf_->addPageAt(page, true, now[pos]);
    QPDFObjectHandle copy = pdf_->getAllPages()[pos];
    carried.pages.emplace(page.getObjGen(), copy);
    copies.emplace_back(page, copy);
  }
  changed_ = true;
  dirty_ = true;
  text_.reset();
  words_.clear();
  if (source.pdf_ != pdf_) sources_.push_back(source.pdf_);
  sources_.insert(sources_.end(), source.sources_.begin(), source.sources_.end());

  // Named destinations and links travel with their pages; outlines when asked for.
  carried.sourceNames = NamedDestinations(*source.pdf_);
  if (source.pdf_ != pdf_) CarryNamedDestinations(*pdf_, carried);
  for (auto& [page, copy] : copies)
    RelinkAnnotations(*pdf_, page, copy, carried);

  if (!bookmarks) return;
  QPDFOutlineDocumentHelper outlines(*source.pdf_);
  if (!outlines.hasOutlines()) return;
  QPDFObjectHandle root = pdf_->getRoot();
  QPDFObjectHandle top = root.getKey("/Outlines");
  int32_t added = 0;
  for (QPDFOutlineObjectHelper& item : outlines.getTopLevelOutlines()) {
    QPDFObjectHandle copy = CopyOutline(*pdf_, item, carried, 0);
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

void Document::Save(const fs::path& target, bool linearize) {
  std::error_code ec;
  if (PageCount() == 0) {
    throw DocumentError("a document without pages cannot be saved");
  }
  fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::is_directory(folder, ec)) {
    throw DocumentError("the folder " + folder.string() + " does not exist");
  }
  if (fs::is_directory(target, ec)) {
    throw DocumentError(target.string() + " is a folder");
  }
  // A read-only file is never replaced: no write permission for anyone, or none for us.
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
    throw DocumentError(target.string() + " is read-only");
  }
  // Written aside under a short hidden name that carries this process as its owner (what a
  // killed save left goes with the next save in that folder), flushed to disk when it
  // replaces a file, and then renamed over the target: the target is the old file or the
  // new one, never half of one.
  detail::AsideFile aside(target, ".flvx-save-");
  const int made = aside.path().empty() ? -1 : ::open(aside.path().c_str(), O_RDWR | O_CLOEXEC);
  if (made < 0) {
    throw DocumentError("cannot write in " + folder.string() + ": " + std::strerror(errno));
  }
  const fs::path temp = aside.path();
  // The writer gets the new, empty file as it is, never opened again with truncation: a file
  // cut to nothing is written to disk when it is closed (the file system takes that for a
  // file being replaced), and every part of a merge would wait for that.
  auto write = [&](bool linearized, bool again) {
    if (again && (::ftruncate(made, 0) != 0 || ::lseek(made, 0, SEEK_SET) != 0))
      throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
    const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 0);
    struct Closer {
      void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file(fd < 0 ? nullptr : ::fdopen(fd, "wb"));
    if (!file) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
    }
    QPDFWriter writer(*pdf_);
    writer.setOutputFile(temp.c_str(), file.get(), false);
    writer.setLinearization(linearized);
    if (!openPassword_.empty()) {
      // AES-256 with every permission; the owner password is the open password, so that no
      // empty owner password opens the file. This security keeps the first 127 bytes of the
      // UTF-8 password, and readers cut a longer typed password so: the writer is given those
      // bytes, as it does not cut a longer one itself.
      const std::string kept = openPassword_.substr(0, 127);
      writer.setR6EncryptionParameters(kept.c_str(), kept.c_str(), true, true, true, true, true,
                                       true, qpdf_r3p_full, true);
    }
    writer.write();
    // Closed here, so that an error of the last write (a full disk) is seen.
    if (std::fclose(file.release()) != 0)
      throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
  };
  bool closed = false;
  try {
    try {
      write(linearize, false);
    } catch (const std::exception&) {
      // Linearizing fails on some repaired documents that write well as they are: the
      // document is saved without it rather than not at all.
      if (!linearize) throw;
      write(false, true);
    }
    if (::close(made) != 0)
      throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
    closed = true;
  } catch (const std::exception& e) {
    if (!closed) ::close(made);
    throw DocumentError(e.what());
  }
  // Replacing a file, the new one is on disk before the old one goes (a new file needs no
  // flush: no old data is at stake), with the old file's permissions or the usual ones.
  if (!aside.Commit()) {
    throw DocumentError("cannot write " + target.string() + ": " + std::strerror(errno));
  }
  dirty_ = false;
}

bool Document::MayChangeSecurity() const {
  return !pdf_->isEncrypted() || pdf_->ownerPasswordMatched();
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
  auto it = formats.find(plat::LCase(name.substr(dot)));
  return it == formats.end() ? "" : it->second;
}

}  // namespace plat::acrobat
