#include "document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageLabelDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QPDFXRefEntry.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>

#include "automation/text.h"
#include "incremental_update.h"
#include "outline_tree.h"
#include "plain_pages.h"
#include "win/fsutil.h"
#include "win/root.h"

namespace plat::acrobat {

namespace fs = std::filesystem;

namespace {

// Files up to this size are read into memory when opened; larger ones are read from the file
// as needed. [acrobat] read_whole_up_to (bytes) sets it otherwise.
constexpr uintmax_t kReadWholeUpTo = 256ull << 20;

uintmax_t ReadWholeUpTo() {
  const double set = plat::Val(plat::RootSetting("acrobat", "read_whole_up_to", ""));
  return set >= 1 ? static_cast<uintmax_t>(set) : kReadWholeUpTo;
}

std::shared_ptr<QPDF> NewQpdf() {
  auto pdf = std::make_shared<QPDF>();
  pdf->setSuppressWarnings(true);
  return pdf;
}

// Times a file that another program changes while Open reads it is read, before Open gives up.
constexpr int kReadsWhileChanged = 3;

// Files from this size on are copied aside at Open; smaller ones are read into memory, where
// they take less than making a file and freeing it again costs the filesystem (a merge of
// many small files opens each).
constexpr uint64_t kCopiedFrom = uint64_t(1) << 20;

DocumentError CannotBeRead() {
  return DocumentError("the file is damaged and could not be repaired (the file cannot be read)",
                       OpenFailure::kDamaged);
}

// All of `file`'s bytes in memory; null when it cannot be read, or ends before its size.
std::unique_ptr<Buffer> ReadWhole(const FileBytes& file) {
  auto buffer = std::make_unique<Buffer>(static_cast<size_t>(file.Size()));
  try {
    if (file.Read(0, reinterpret_cast<char*>(buffer->getBuffer()), buffer->getSize()) ==
        buffer->getSize())
      return buffer;
  } catch (const std::runtime_error&) {
  }
  return nullptr;
}

}  // namespace

bool WrittenWithFourPlaces(std::string_view text) {
  // A sign, a whole part without leading zeroes (at most nine digits, so that the value reads
  // back exactly) and one to four places, the last not a zero; and never a negative zero.
  size_t at = text.starts_with('-') ? 1 : 0;
  const size_t whole = at;
  while (at < text.size() && at - whole < 10 && text[at] >= '0' && text[at] <= '9')
    ++at;
  const size_t digits = at - whole;
  if (digits == 0 || digits > 9 || (digits > 1 && text[whole] == '0')) return false;
  if (at == text.size() || text[at] != '.') return false;
  const size_t places = text.size() - at - 1;
  if (places < 1 || places > 4 || text.back() == '0') return false;
  for (size_t i = at + 1; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  if (whole == 1 && text.find_first_not_of("0.", 1) == std::string_view::npos) return false;
  return true;
}

std::string FixedDecimals(double value, int places) {
  // qpdf's own formatting goes through a string stream with the classic locale per number,
  // which costs a merge of many destinations more than copying them.
  char text[512];
  const auto [end, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, places);
  if (error != std::errc()) return QUtil::double_to_string(value, places, true);
  std::string_view shown(text, size_t(end - text));
  while (shown.size() > 1 && shown.back() == '0')
    shown.remove_suffix(1);
  if (shown.size() > 1 && shown.back() == '.') shown.remove_suffix(1);
  return std::string(shown);
}

namespace {

// The parts of destinations that insertions copy. Names and nulls never change once made, so
// one object of each serves every destination of an insertion; a number written as it would
// be written anyway keeps its text instead of being read and formatted again.
struct DestParts {
  QPDFObjectHandle null = QPDFObjectHandle::newNull();
  std::map<std::string, QPDFObjectHandle, std::less<>> names;

  QPDFObjectHandle Name(const std::string& name) {
    auto at = names.lower_bound(name);
    if (at == names.end() || at->first != name)
      at = names.emplace_hint(at, name, QPDFObjectHandle::newName(name));
    return at->second;
  }

  QPDFObjectHandle Scalar(QPDFObjectHandle item) {
    switch (item.getTypeCode()) {
      case ::ot_name:
        return Name(item.getName());
      case ::ot_integer:
        return QPDFObjectHandle::newInteger(item.getIntValue());
      case ::ot_real: {
        std::string text = item.getRealValue();
        if (WrittenWithFourPlaces(text)) return QPDFObjectHandle::newReal(text);
        return QPDFObjectHandle::newReal(FixedDecimals(item.getNumericValue(), 4));
      }
      default:
        return null;
    }
  }
};

// Appends `item` as the last child of the outline node `parent`, after `last` (its last child
// now, null while it has none), which then becomes `item`.
void AppendOutline(QPDFObjectHandle parent, QPDFObjectHandle item, QPDFObjectHandle& last) {
  item.replaceKey("/Parent", parent);
  if (last.isDictionary()) {
    last.replaceKey("/Next", item);
    item.replaceKey("/Prev", last);
  } else {
    parent.replaceKey("/First", item);
  }
  parent.replaceKey("/Last", item);
  last = item;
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

// The array of an explicit destination (directly, or the /D of a dictionary); null else.
QPDFObjectHandle DestArray(QPDFObjectHandle dest) {
  if (dest.isDictionary()) dest = dest.getKey("/D");
  return dest.isArray() && dest.getArrayNItems() >= 1 ? dest : QPDFObjectHandle::newNull();
}

// A copy of an explicit destination leading to the copied page `page`.
QPDFObjectHandle MappedDest(QPDFObjectHandle array, QPDFObjectHandle page, DestParts& parts) {
  std::vector<QPDFObjectHandle> items =
      array.isArray() ? array.getArrayAsVector() : std::vector<QPDFObjectHandle>();
  if (items.size() > 1) {
    items[0] = page;
    for (size_t i = 1; i < items.size(); ++i)
      items[i] = parts.Scalar(items[i]);
  } else {
    items = {page, parts.Name("/Fit")};
  }
  return QPDFObjectHandle::newArray(items);
}

// What one insertion carries over: the copied pages (source page to its copy) and the names
// of the source's destinations under which the target now holds them.
struct Carried {
  std::map<QPDFObjGen, QPDFObjectHandle> pages;
  std::map<std::string, std::string> names;  // source name -> name in the target
  std::map<std::string, QPDFObjectHandle> sourceNames;
  mutable DestParts parts;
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
QPDFObjectHandle CopyOutline(QPDF& target, const OutlineNode& source, const Carried& carried) {
  std::vector<QPDFObjectHandle> kids;
  for (const OutlineNode& kid : source.kids) {
    QPDFObjectHandle copy = CopyOutline(target, kid, carried);
    if (!copy.isNull()) kids.push_back(copy);
  }
  QPDFObjectHandle raw = RawDest(source.item);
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
  item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(OutlineTitle(source.item)));
  if (renamed != carried.names.end())
    item.replaceKey("/Dest", QPDFObjectHandle::newString(renamed->second));
  else if (!page.isNull())
    item.replaceKey("/Dest", MappedDest(array, page, carried.parts));
  QPDFObjectHandle last = QPDFObjectHandle::newNull();
  for (QPDFObjectHandle& kid : kids)
    AppendOutline(item, kid, last);
  if (!kids.empty()) item.replaceKey("/Count", QPDFObjectHandle::newInteger(-int(kids.size())));
  return item;
}

// Enters `dest` into `tree` under a name made of `name` that the tree does not hold yet nor
// `avoid` refuses: the name with "-1", "-2", ... appended. `next` remembers, per name, where
// the search for a free one goes on, so that the same name carried again and again does not
// try every number before. Returns the name given.
template <typename Avoid>
const std::string& EnterRenamed(const std::string& name, QPDFObjectHandle dest, NameTable& tree,
                                NameNumbers& next, const Avoid& avoid) {
  int& n = next.emplace(name, 1).first->second;
  for (;; ++n) {
    std::string candidate = name + "-" + std::to_string(n);
    if (avoid(candidate)) continue;
    const auto [at, entered] = tree.try_emplace(std::move(candidate), dest);
    if (entered) {
      ++n;
      return at->first;
    }
  }
}

// Carries the source's named destinations that lead to copied pages into the target's name
// tree `tree` (its entries as the target will hold them), renamed where the target uses the
// name already (a document merged twice, or two documents with the same section names).
// Names of the target's old /Dests dictionary count as used. True when a name was added.
bool CarryNamedDestinations(QPDF& target, Carried& carried, NameTable& tree, NameNumbers& next) {
  QPDFObjectHandle old = target.getRoot().getKey("/Dests");
  const bool hasOld = old.isDictionary();
  auto inOld = [&](const std::string& name) { return hasOld && old.hasKey("/" + name); };
  // A new name avoids the target's names and the source's own.
  auto avoid = [&](const std::string& name) {
    return inOld(name) || carried.sourceNames.count(name) > 0;
  };
  bool added = false;
  for (const auto& [name, value] : carried.sourceNames) {
    QPDFObjectHandle array = DestArray(value);
    QPDFObjectHandle page = CopiedPage(carried, array);
    if (page.isNull()) continue;
    QPDFObjectHandle dest = MappedDest(array, page, carried.parts);
    // The source's names come in order: each goes last among the names carried. A name
    // renamed before is taken (the tree only grows while it is kept): the small table of
    // renamed names says so without a search of the whole tree.
    if (!next.contains(name) && !inOld(name) && tree.try_emplace(name, dest).second)
      carried.names.emplace_hint(carried.names.end(), name, name);
    else
      carried.names.emplace_hint(carried.names.end(), name,
                                 EnterRenamed(name, dest, tree, next, avoid));
    added = true;
  }
  return added;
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
        if (!page.isNull()) replacement = MappedDest(DestArray(raw), page, carried.parts);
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

// A page label dictionary made anew of its three entries, so that nothing of the file it came
// from (an indirect object, a stray key) goes with it.
QPDFObjectHandle CleanLabel(QPDFObjectHandle label) {
  QPDFObjectHandle clean = QPDFObjectHandle::newDictionary();
  if (!label.isDictionary()) return clean;
  if (label.getKey("/S").isName())
    clean.replaceKey("/S", QPDFObjectHandle::newName(label.getKey("/S").getName()));
  if (label.getKey("/P").isString())
    clean.replaceKey("/P", QPDFObjectHandle::newString(label.getKey("/P").getStringValue()));
  if (label.getKey("/St").isInteger())
    clean.replaceKey("/St", QPDFObjectHandle::newInteger(label.getKey("/St").getIntValue()));
  return clean;
}

// Whether the label `label` for the page at `at` only continues the last range of `out`: the
// same style and prefix, its start that range's start moved on by the pages between.
bool ContinuesLastRange(const std::vector<QPDFObjectHandle>& out, int64_t at,
                        QPDFObjectHandle label) {
  if (out.size() < 2) return false;
  QPDFObjectHandle from = out[out.size() - 2], last = out.back();
  if (!from.isInteger() || !last.isDictionary()) return false;
  auto start = [](QPDFObjectHandle l) {
    return l.getKey("/St").isInteger() ? l.getKey("/St").getIntValue() : 1;
  };
  return label.getKey("/S").unparse() == last.getKey("/S").unparse() &&
         label.getKey("/P").unparse() == last.getKey("/P").unparse() &&
         start(label) - start(last) == at - from.getIntValue();
}

// The labels of pages `first` to `last` of `labels`' document, as they read when those pages
// begin at `at`, appended to `out`. Page by page, as qpdf's merge does: an entry that only
// continues the range before it is left out. Pages that no range of their document labels (a
// document without labels, or pages before its first range) number on in decimal, as a reader
// shows a page without a label: their number in the document they now stand in.
void LabelsOfRange(QPDFPageLabelDocumentHelper& labels, int64_t first, int64_t last, int64_t at,
                   std::vector<QPDFObjectHandle>& out) {
  const bool has = labels.hasPageLabels();
  for (int64_t page = first; page <= last; ++page) {
    const int64_t to = at + (page - first);
    if (has && !labels.getLabelForPage(page).isNull()) {
      labels.getLabelsForPageRange(page, page, to, out);
      continue;
    }
    QPDFObjectHandle decimal = QPDFObjectHandle::newDictionary();
    decimal.replaceKey("/S", QPDFObjectHandle::newName("/D"));
    decimal.replaceKey("/St", QPDFObjectHandle::newInteger(to + 1));
    if (!ContinuesLastRange(out, to, decimal)) {
      out.push_back(QPDFObjectHandle::newInteger(to));
      out.push_back(decimal);
    }
    // The pages after it continue that range, up to the first that a range labels.
    if (!has) break;
  }
}

// Gives the target's pages after insertion their labels: the target's own around the source's,
// placed where the source's pages now stand. Nothing changes when neither has labels. A
// target built by appending keeps its one flat /Nums array and only grows it.
void CarryPageLabels(QPDF& target, int32_t have, int32_t after, QPDF& source, int32_t start,
                     int32_t count) {
  QPDFPageLabelDocumentHelper targetLabels(target), sourceLabels(source);
  if (!targetLabels.hasPageLabels() && !sourceLabels.hasPageLabels()) return;
  QPDFObjectHandle root = target.getRoot();
  QPDFObjectHandle flat = root.getKey("/PageLabels").getKey("/Nums");
  const bool appending = after == have - 1 && have > 0 && flat.isArray() &&
                         !root.getKey("/PageLabels").hasKey("/Kids") && !flat.isIndirect() &&
                         flat.getArrayNItems() >= 2;
  std::vector<QPDFObjectHandle> labels;
  if (appending) {
    // The last range decides whether the source's first label continues it.
    labels.push_back(flat.getArrayItem(flat.getArrayNItems() - 2));
    labels.push_back(flat.getArrayItem(flat.getArrayNItems() - 1));
  } else {
    LabelsOfRange(targetLabels, 0, after, 0, labels);
  }
  const size_t kept = labels.size();
  LabelsOfRange(sourceLabels, start, int64_t(start) + count - 1, after + 1, labels);
  if (!appending)
    LabelsOfRange(targetLabels, after + 1, have - 1, int64_t(after) + 1 + count, labels);
  QPDFObjectHandle nums = appending ? flat : QPDFObjectHandle::newArray();
  for (size_t i = appending ? kept : 0; i < labels.size(); ++i)
    nums.appendItem(labels[i].isInteger() ? labels[i] : CleanLabel(labels[i]));
  if (!appending) {
    QPDFObjectHandle tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Nums", nums);
    root.replaceKey("/PageLabels", tree);
  }
}

// The document information and the language of the source, for a target that had no pages
// yet: the first document of a merge gives them. Keys the target has already stay.
void CarryDocumentInfo(QPDF& target, QPDF& source) {
  QPDFObjectHandle from = source.getTrailer().getKey("/Info");
  if (from.isDictionary()) {
    QPDFObjectHandle trailer = target.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
      info = target.makeIndirectObject(QPDFObjectHandle::newDictionary());
      trailer.replaceKey("/Info", info);
    }
    for (const std::string& key : from.getKeys()) {
      QPDFObjectHandle value = from.getKey(key);
      if (info.hasKey(key)) continue;
      if (value.isString())
        info.replaceKey(key, QPDFObjectHandle::newString(value.getStringValue()));
      else if (value.isName())
        info.replaceKey(key, QPDFObjectHandle::newName(value.getName()));
    }
  }
  QPDFObjectHandle lang = source.getRoot().getKey("/Lang");
  if (lang.isString() && !target.getRoot().hasKey("/Lang"))
    target.getRoot().replaceKey("/Lang", QPDFObjectHandle::newString(lang.getStringValue()));
}

// The form fields of the copied pages' widgets, into the target's form (qpdf's own way: the
// fields and their resources are copied, a field whose name the target uses already is renamed).
// A source without a form has nothing to carry; a page whose annotations qpdf cannot fix keeps
// them as they were copied.
void CarryFormFields(QPDF& target, QPDF& source,
                     const std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>& copies) {
  QPDFAcroFormDocumentHelper sourceForm(source);
  if (!sourceForm.hasAcroForm()) return;
  QPDFAcroFormDocumentHelper targetForm(target);
  for (const auto& [page, copy] : copies) {
    try {
      targetForm.fixCopiedAnnotations(copy, page, sourceForm);
    } catch (const std::exception&) {
    }
  }
}

// What a file that qpdf read (and repaired) needs so that qpdf writes it whole and sound: qpdf
// writes the trailer's /Size only where the trailer has one (its value then computed anew),
// and copies the encryption of the file with the key length its /Length gives, where reading
// took 128 bits for a missing or impossible one (RC4, V 2 and 3): its streams would be written
// with a key of no length, and no reader could decode them.
void MendForWriting(QPDF& pdf) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  if (!trailer.getKey("/Size").isInteger())
    trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
  if (!encrypt.isDictionary() || !encrypt.getKey("/V").isInteger()) return;
  const long long v = encrypt.getKey("/V").getIntValue();
  QPDFObjectHandle length = encrypt.getKey("/Length");
  const long long bits = length.isInteger() ? length.getIntValue() : 0;
  if ((v == 2 || v == 3) && (bits % 8 != 0 || bits < 40 || bits > 128))
    encrypt.replaceKey("/Length", QPDFObjectHandle::newInteger(128));
}

void CollectTitles(const std::vector<OutlineNode>& items, std::vector<std::string>& out) {
  for (const OutlineNode& node : items) {
    out.push_back(OutlineTitle(node.item));
    CollectTitles(node.kids, out);
  }
}

}  // namespace

// What Open read of a file: a copy of it on disk, made aside under no name (beside the file,
// else in the temporary folder), or the file's bytes in memory: a small file's, or where no
// copy can be made.
struct Document::Unread {
  std::unique_ptr<BytesOnDisk> copy;
  std::unique_ptr<Buffer> whole;
  std::optional<BytesInMemory> inMemory;  // `whole` read as a file's bytes

  static std::unique_ptr<Unread> Of(const BytesOnDisk& file, std::span<const fs::path> folders) {
    auto unread = std::make_unique<Unread>();
    if (file.Size() >= kCopiedFrom) unread->copy = file.Copy(folders);
    if (unread->copy) return unread;
    unread->whole = ReadWhole(file);
    if (!unread->whole) throw CannotBeRead();
    unread->inMemory.emplace(std::string_view(
        reinterpret_cast<const char*>(unread->whole->getBuffer()), unread->whole->getSize()));
    return unread;
  }
  const FileBytes& bytes() const { return copy ? static_cast<const FileBytes&>(*copy) : *inMemory; }
  // All of it in memory, for qpdf; null when the copy cannot be read.
  std::unique_ptr<Buffer> Whole() { return whole ? std::move(whole) : ReadWhole(*copy); }
};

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
  doc->file_ = file;
  doc->shownPath_ = shownPath;
  doc->password_ = password;
  // What Open reads is the document for as long as it is open, whatever becomes of the file
  // (deleted, replaced, rewritten, cut short): a copy aside (Unread), which qpdf reads whole
  // when more than the page count is wanted.
  std::unique_ptr<BytesOnDisk> opened = BytesOnDisk::Open(file);
  const fs::path folders[] = {file.parent_path(), fs::temp_directory_path(ec)};
  for (int reads = 1;; ++reads) {
    if (!opened) throw CannotBeRead();
    if (opened->Size() > ReadWholeUpTo()) {
      doc->Process(nullptr);
      return doc;
    }
    std::unique_ptr<Unread> unread = Unread::Of(*opened, folders);
    // A plain file has its pages counted from those bytes, read in pieces; anything else is
    // opened through qpdf now, which says what is wrong.
    std::vector<std::pair<int64_t, int64_t>> leaves;
    CountedPieces counted;
    const std::optional<int64_t> pages = PlainPageCount(unread->bytes(), &leaves, &counted);
    // The count is the file's while the file still holds what the count read: one that
    // another program changed while it was read is read again.
    if (pages && !counted.Holds(*opened)) {
      if (reads == kReadsWhileChanged)
        throw DocumentError("the file is changed by another program while it is read",
                            OpenFailure::kDamaged);
      opened = BytesOnDisk::Open(file);
      continue;
    }
    if (pages && *pages <= INT32_MAX) {
      doc->counted_ = static_cast<int32_t>(*pages);
      // The pages by number (8 bytes each), for a bookmark that leads to one.
      doc->leaves_.reserve(leaves.size());
      for (const auto& [number, generation] : leaves) {
        if (number > INT32_MAX || generation > INT32_MAX) {
          doc->leaves_.clear();  // found through qpdf's page list instead
          break;
        }
        doc->leaves_.emplace_back(static_cast<int>(number), static_cast<int>(generation));
      }
      doc->unread_ = std::move(unread);
      return doc;
    }
    std::unique_ptr<Buffer> whole = unread->Whole();
    if (!whole) throw CannotBeRead();
    doc->bytes_ = whole.get();
    doc->Process(std::move(whole));
    return doc;
  }
}

void Document::Process(std::unique_ptr<Buffer> bytes) {
  pdf_ = NewQpdf();
  try {
    if (bytes) {
      // The input source owns the bytes from here on: qpdf reads stream data from them for as
      // long as it lives (also as the source of pages copied into another document).
      auto source = std::make_shared<BufferInputSource>(file_.string(), bytes.release(), true);
      pdf_->processInputSource(source, password_.c_str());
    } else {
      // What the file is as qpdf reads it: an update copies these bytes only while it is so.
      struct stat before {};
      if (::stat(file_.c_str(), &before) == 0)
        readFrom_ =
            FileIdentity{uint64_t(before.st_dev), uint64_t(before.st_ino), uint64_t(before.st_size),
                         int64_t(before.st_mtim.tv_sec) * 1000000000 + before.st_mtim.tv_nsec};
      pdf_->processFile(file_.c_str(), password_.c_str());
    }
    // The page tree's root must be there; its pages are read when they are needed.
    if (!pdf_->getRoot().getKey("/Pages").isDictionary())
      throw std::runtime_error("the document has no page tree");
  } catch (const QPDFExc& e) {
    pdf_.reset();
    if (e.getErrorCode() == qpdf_e_password)
      throw DocumentError("the document needs a password", OpenFailure::kNeedsPassword);
    // Security that qpdf does not handle (a certificate's, or a revision after its time) is
    // no damage: the document is whole, but cannot be opened here.
    const std::string detail = e.getMessageDetail();
    if (e.getErrorCode() == qpdf_e_unsupported &&
        (e.getObject().find("encryption") != std::string::npos ||
         detail.find("encryption") != std::string::npos))
      throw DocumentError(
          std::string("the document is encrypted in a way that cannot be opened here (") +
              (detail.find("filter") != std::string::npos
                   ? "public-key security, for the holders of certain certificates"
                   : "a revision of the password security that is not known here") +
              ")",
          OpenFailure::kUnknownSecurity);
    throw DocumentError(
        "the file is damaged and could not be repaired (" + e.getMessageDetail() + ")",
        OpenFailure::kDamaged);
  } catch (const std::exception& e) {
    pdf_.reset();
    throw DocumentError(
        std::string("the file is damaged and could not be repaired (") + e.what() + ")",
        OpenFailure::kDamaged);
  }
}

const std::shared_ptr<QPDF>& Document::Qpdf() {
  if (!pdf_) {
    if (!unread_) throw DocumentError("the document is not open", OpenFailure::kDamaged);
    std::unique_ptr<Buffer> whole = unread_->Whole();
    if (!whole) throw CannotBeRead();
    unread_.reset();
    bytes_ = whole.get();
    try {
      Process(std::move(whole));
    } catch (...) {
      bytes_ = nullptr;
      throw;
    }
  }
  return pdf_;
}

bool Document::AsRead() const {
  return !changed_ && !walked_ && (bytes_ || unread_);
}

int32_t Document::PageCount() {
  // The pages the page tree holds, never what its root claims (its /Count may say anything).
  if (!AsRead()) return static_cast<int32_t>(Pages().size());
  if (counted_ < 0) counted_ = CountPages();
  return counted_;
}

namespace {

// Whether the object that `entry` places in `bytes` is surely a page and not a node of the
// page tree, read as text: its header names it, and up to its end (or its stream) it has no
// "Kids" and no escaped name. Anything else is left to qpdf (false).
bool SurelyALeaf(const Buffer& bytes, const QPDFObjGen& og, const QPDFXRefEntry& entry) {
  if (entry.getType() != 1) return false;
  const qpdf_offset_t at = entry.getOffset();
  const size_t size = bytes.getSize();
  if (at < 0 || size_t(at) >= size) return false;
  const std::string_view text(reinterpret_cast<const char*>(bytes.getBuffer()) + at,
                              std::min<size_t>(size - size_t(at), 1 << 16));
  const std::string header = std::to_string(og.getObj()) + " " + std::to_string(og.getGen());
  if (!text.starts_with(header)) return false;
  size_t pos = header.size();
  while (pos < text.size() && std::strchr(" \t\r\n\f", text[pos]) && text[pos] != '\0')
    ++pos;
  if (text.substr(pos, 3) != "obj") return false;
  const size_t end = text.find("endobj", pos);
  if (end == std::string_view::npos) return false;
  std::string_view body = text.substr(pos + 3, end - pos - 3);
  body = body.substr(0, body.find("stream"));
  return body.find("Kids") == std::string_view::npos && body.find('#') == std::string_view::npos &&
         body.find("<<") != std::string_view::npos;
}

// Mends the page tree the way readers read it, before qpdf walks it. The tree is the one the
// catalogue's /Pages leads to, as readers take it (qpdf would climb from a root with a
// /Parent to the node above, a tree of other pages): a page there stands for a tree of that
// page. Each node is read once: a node reached again (a loop, or a node that two parents
// share) is passed over. A kid whose /Kids is no array is a page (qpdf would take it for a
// node without pages). A kid that is no dictionary (a missing object, a string, a number) is
// a page that was lost: readers show it as a blank page as far as the root's /Count counts
// it, and count no more of them (qpdf's walk would take each for a page, a null in the tree).
// A tree that lists more pages than the file holds objects (one page listed again and again:
// qpdf would make a copy of the page for each) is refused, as readers refuse it. True when
// something was mended.
bool MendPageTree(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot();
  QPDFObjectHandle top = root.getKey("/Pages");
  if (!top.isDictionary()) return false;
  bool mended = false;
  // A page standing for the whole tree: a node holding that page.
  if (!top.hasKey("/Kids") && top.getKey("/Type").isNameAndEquals("/Page")) {
    QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    node.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    node.replaceKey("/Kids", QPDFObjectHandle::newArray({top}));
    node.replaceKey("/Count", QPDFObjectHandle::newInteger(1));
    top.replaceKey("/Parent", node);
    root.replaceKey("/Pages", node);
    top = node;
    mended = true;
  } else if (top.hasKey("/Parent")) {
    top.removeKey("/Parent");
    mended = true;
  }
  QPDFObjectHandle claimed = top.getKey("/Count");
  // The kids in the tree's order, each node once, with an explicit stack. What leaves the
  // tree or becomes a blank page is put down and done afterwards, from the last: a kid taken
  // out leaves the places of those before it in its array.
  enum class Change { kOut, kLost, kCopy };
  struct Edit {
    QPDFObjectHandle kids;
    int index;
    QPDFObjectHandle parent;
    Change change;
  };
  std::vector<Edit> edits;
  size_t lost = 0;
  int64_t pages = 0;
  std::set<QPDFObjGen> visited;
  if (top.isIndirect()) visited.insert(top.getObjGen());
  struct Frame {
    QPDFObjectHandle node, kids;
    int next = 0;
  };
  std::vector<Frame> stack{{top, top.getKey("/Kids")}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (!frame.kids.isArray() || frame.next >= frame.kids.getArrayNItems()) {
      stack.pop_back();
      continue;
    }
    const int i = frame.next++;
    QPDFObjectHandle kid = frame.kids.getArrayItem(i);
    if (!kid.isDictionary()) {
      edits.push_back({frame.kids, i, frame.node, Change::kLost});
      ++lost;
      continue;
    }
    QPDFObjectHandle grandKids = kid.getKey("/Kids");
    if (grandKids.isArray()) {
      if (!kid.isIndirect() || visited.insert(kid.getObjGen()).second)
        stack.push_back({kid, grandKids});
      else
        edits.push_back({frame.kids, i, frame.node, Change::kOut});
    } else if (kid.hasKey("/Kids") && kid.getKey("/Type").isNameAndEquals("/Pages")) {
      edits.push_back({frame.kids, i, frame.node, Change::kOut});  // a node with no kids
    } else {
      if (kid.hasKey("/Kids")) {
        kid.removeKey("/Kids");
        mended = true;
      }
      // A dictionary that is no page and draws nothing (the resources of a page, say) is a
      // blank page here, and stays what it is where else it is used: a copy stands for it.
      if (kid.isIndirect() && !kid.getKey("/Type").isNameAndEquals("/Page") &&
          !kid.hasKey("/Contents"))
        edits.push_back({frame.kids, i, frame.node, Change::kCopy});
      ++pages;
    }
  }
  // The lost pages the root's count leaves room for become blank pages; the rest leave.
  const int64_t room = claimed.isInteger() ? claimed.getIntValue() - pages : 0;
  size_t blanks = room > 0 ? std::min<size_t>(lost, size_t(room)) : 0;
  const int64_t objects = int64_t(pdf.getObjectCount());
  if (pages + int64_t(blanks) > std::max<int64_t>(objects, 1))
    throw DocumentError("its page tree lists " + std::to_string(pages + int64_t(blanks)) +
                            " pages, more than the " + std::to_string(objects) +
                            " objects the file holds",
                        OpenFailure::kDamaged);
  // The first `blanks` lost pages in the tree's order are kept.
  for (Edit& edit : edits) {
    if (edit.change != Change::kLost) continue;
    if (blanks > 0)
      --blanks;
    else
      edit.change = Change::kOut;
  }
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    if (edit->change == Change::kOut) {
      edit->kids.eraseItem(edit->index);
    } else {
      QPDFObjectHandle blank = pdf.makeIndirectObject(
          edit->change == Change::kCopy ? edit->kids.getArrayItem(edit->index).shallowCopy()
                                        : QPDFObjectHandle::newDictionary());
      blank.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
      blank.replaceKey("/Parent", edit->parent);
      if (edit->change == Change::kLost)
        blank.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
      edit->kids.setArrayItem(edit->index, blank);
    }
    mended = true;
  }
  return mended;
}

}  // namespace

int32_t Document::CountPages() {
  // As qpdf reads the tree (a kid with /Kids is a node, any other kid a page), without
  // reading every page object: a kid whose text shows it is a page counts as one. A node
  // reached twice is a loop, which qpdf's own walk reports.
  const std::map<QPDFObjGen, QPDFXRefEntry> xref = Qpdf()->getXRefTable();
  // The table is at hand: the first number above the file's objects comes with it.
  if (afterFile_ == 0 && !xref.empty()) FirstNumberAfterFile(xref.rbegin()->first.getObj());
  // What qpdf repairs as it walks (a page given directly or twice, a loop) is left to its walk.
  std::set<QPDFObjGen> visited, seen;
  std::vector<QPDFObjGen> leaves;
  // A tree whose root is no node (a page, or a kid with a parent) is mended first.
  QPDFObjectHandle tree = Qpdf()->getRoot().getKey("/Pages");
  if (tree.hasKey("/Parent") || tree.getKey("/Type").isNameAndEquals("/Page"))
    return static_cast<int32_t>(Pages().size());
  std::function<bool(QPDFObjectHandle)> walk = [&](QPDFObjectHandle node) {
    if (node.isIndirect() && !visited.insert(node.getObjGen()).second) return false;
    QPDFObjectHandle kids = node.getKey("/Kids");
    const int n = kids.isArray() ? kids.getArrayNItems() : 0;
    for (int i = 0; i < n; ++i) {
      QPDFObjectHandle kid = kids.getArrayItem(i);
      if (!kid.isIndirect()) return false;
      auto entry = xref.find(kid.getObjGen());
      const bool sure = entry != xref.end() && SurelyALeaf(*bytes_, kid.getObjGen(), entry->second);
      // A kid that is no dictionary (a missing object, a string, a number) is no page.
      if (!sure && !kid.isDictionary()) return false;
      const bool leaf = sure || !kid.hasKey("/Kids");
      // A kid whose /Kids is no array is read as readers read it: the tree is mended first.
      if (!leaf && !kid.getKey("/Kids").isArray()) return false;
      if (!leaf) {
        if (!walk(kid)) return false;
      } else if (!seen.insert(kid.getObjGen()).second || visited.count(kid.getObjGen())) {
        return false;
      } else {
        leaves.push_back(kid.getObjGen());
      }
    }
    return leaves.size() <= INT32_MAX;
  };
  if (!walk(tree)) return static_cast<int32_t>(Pages().size());
  // The pages by number (8 bytes each), for a bookmark that leads to one.
  leaves_ = std::move(leaves);
  return static_cast<int32_t>(leaves_.size());
}

QPDFObjectHandle Document::PageObject(int32_t index) {
  // The tree was counted page by page first: a tree that qpdf had to walk itself is read so.
  const int32_t count = PageCount();
  if (index < 0 || index >= count) return QPDFObjectHandle::newNull();
  if (AsRead() && leaves_.size() == static_cast<size_t>(count))
    return Qpdf()->getObject(leaves_[static_cast<size_t>(index)]);
  const auto& pages = Pages();
  return static_cast<size_t>(index) < pages.size() ? pages[static_cast<size_t>(index)]
                                                   : QPDFObjectHandle::newNull();
}

const std::vector<QPDFObjectHandle>& Document::Pages() {
  walked_ = true;
  if (!mended_) {
    mended_ = true;
    // A mended tree is the document's own from now on: a save writes it whole, and the text
    // engine reads it as written.
    if (MendPageTree(*Qpdf())) untracked_ = reshaped_ = true;
  }
  return Qpdf()->getAllPages();
}

std::pair<double, double> Document::PageSize(int32_t index) {
  // A document read page by page (its text) takes its pages' boxes from the text engine,
  // which holds its pages as it reads them: qpdf would keep every page it was asked about
  // (some kilobytes each) for as long as the document is open.
  if (text_ || (!walked_ && !changed_ && !file_.empty())) {
    std::optional<TextPageFrame> frame;
    try {
      const TextSource* text = TextEngine();
      if (index >= 0 && index < text->Pages()) frame = text->Frame(index);
    } catch (const std::exception&) {
      // The text engine cannot read it: qpdf tells.
    }
    if (frame) {
      double width = frame->urx - frame->llx, height = frame->ury - frame->lly;
      if (((frame->rotate % 180) + 180) % 180 == 90) std::swap(width, height);
      return {width, height};
    }
  }
  const auto& pages = Pages();
  if (index < 0 || static_cast<size_t>(index) >= pages.size())
    throw std::out_of_range("no page " + std::to_string(index));
  QPDFPageObjectHelper page(pages[static_cast<size_t>(index)]);
  double width = 612, height = 792;
  QPDFObjectHandle box = page.getCropBox();
  if (box.isRectangle()) {
    auto r = box.getArrayAsRectangle();
    // A crop box is shown within the media box.
    QPDFObjectHandle media = page.getMediaBox();
    if (media.isRectangle()) {
      auto m = media.getArrayAsRectangle();
      const double left = std::max(std::min(r.llx, r.urx), std::min(m.llx, m.urx));
      const double right = std::min(std::max(r.llx, r.urx), std::max(m.llx, m.urx));
      const double bottom = std::max(std::min(r.lly, r.ury), std::min(m.lly, m.ury));
      const double top = std::min(std::max(r.lly, r.ury), std::max(m.lly, m.ury));
      if (right > left && top > bottom) r = {left, bottom, right, top};
    }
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
  // The count first: it mends an odd page tree, which the text engine then reads as written.
  const int32_t count = PageCount();
  if (!changed_ && !reshaped_ && !file_.empty()) {
    call.file = &file_;
    open(&call);
    // A file whose page tree the text engine reads otherwise (a claimed count it does not
    // believe, a damage qpdf repairs) is read as qpdf writes it out.
    if (call.source && call.source->Pages() == count) {
      text_ = std::move(call.source);
      return text_.get();
    }
    call.file = nullptr;
    call.source.reset();
  }
  WriteNames();
  // The page tree's root tells the truth in what the text engine reads.
  QPDFObjectHandle tree = Qpdf()->getRoot().getKey("/Pages");
  const int32_t have = PageCount();
  if (!tree.getKey("/Count").isInteger() || tree.getKey("/Count").getIntValue() != have) {
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(have));
    Touch(tree, Qpdf()->getRoot());
  }
  QPDFWriter writer(*Qpdf());
  writer.setOutputMemory();
  writer.setPreserveEncryption(false);
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  textBytes_.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  call.bytes = &textBytes_;
  open(&call);
  if (!call.source) throw DocumentError("the text of the document cannot be read");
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
  // The words in reading order, each with what stands between it and the next one inside:
  // as the page's words say for neighbours (a line of right-to-left script reads from the
  // right), else by their places.
  for (size_t i = 0; i < inside.size(); ++i) {
    std::string item(inside[i]->text);
    if (i + 1 < inside.size()) {
      const Word& word = *inside[i];
      const Joint joint = inside[i] + 1 != inside[i + 1] ? JointOf(word, *inside[i + 1])
                          : word.lineEnd                 ? Joint::kNewLine
                          : word.blankAfter              ? Joint::kBlank
                                                         : Joint::kJoined;
      switch (joint) {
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
  // Whatever follows changes the document in many places: the next save writes it whole. The
  // source changes too: qpdf pushes what its pages inherit down to them as it copies them.
  untracked_ = true;
  source.untracked_ = true;
  // A source that insertions made (a merge merged again) holds its names in its document.
  source.WriteNames();
  const std::vector<QPDFObjectHandle> from = source.Pages();
  const int32_t have = static_cast<int32_t>(Pages().size());
  if (after < -1 || after >= have)
    throw std::out_of_range("no page " + std::to_string(after) + " to insert after");
  // The tree is corrected before pages go in, so that it tells the truth from now on.
  QPDFObjectHandle tree = Qpdf()->getRoot().getKey("/Pages");
  if (!tree.getKey("/Count").isInteger() || tree.getKey("/Count").getIntValue() != have)
    tree.replaceKey("/Count", QPDFObjectHandle::newInteger(have));
  if (start < 0 || count < 0 || start + static_cast<int64_t>(count) > int64_t(from.size()))
    throw std::out_of_range("the source has no pages " + std::to_string(start) + " to " +
                            std::to_string(start + count - 1));

  // What belongs to the document rather than to pages: its labels for the pages, and (for a
  // target without pages yet) its information and language. A source whose labels cannot be
  // read gives none; the pages still go in.
  try {
    CarryPageLabels(*Qpdf(), have, after, *source.Qpdf(), start, count);
  } catch (const std::exception&) {
  }
  if (have == 0 && source.Qpdf() != Qpdf()) CarryDocumentInfo(*Qpdf(), *source.Qpdf());

  Carried carried;
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> copies;  // source page, copy
  for (int32_t k = 0; k < count; ++k) {
    QPDFObjectHandle page = from[static_cast<size_t>(start + k)];
    const size_t pos = static_cast<size_t>(after + 1 + k);
    const auto& now = Qpdf()->getAllPages();
    if (pos >= now.size())
      Qpdf()->addPage(page, false);
    else
      Qpdf()->addPageAt(page, true, now[pos]);
    QPDFObjectHandle copy = Qpdf()->getAllPages()[pos];
    carried.pages.emplace(page.getObjGen(), copy);
    copies.emplace_back(page, copy);
  }
  changed_ = true;
  dirty_ = true;
  text_.reset();
  words_.clear();
  wordsPage_ = -1;
  if (source.Qpdf() != Qpdf()) sources_.push_back(source.Qpdf());
  sources_.insert(sources_.end(), source.sources_.begin(), source.sources_.end());

  // Named destinations and links travel with their pages; outlines when asked for.
  // Form fields first, as qpdf carries them: the widgets of the copied pages with their fields,
  // a field whose name the target uses already renamed.
  CarryFormFields(*Qpdf(), *source.Qpdf(), copies);
  carried.sourceNames = NamedDestinations(*source.Qpdf());
  if (source.Qpdf() != Qpdf()) {
    // The target's tree is read once and then kept here, while the document holds the node
    // written from it: a merge of many files does not read its growing tree again each time.
    QPDFObjectHandle node = Qpdf()->getRoot().getKey("/Names").getKey("/Dests");
    if (!namesPending_ && !(node.isIndirect() && node.getObjGen() == namesNode_)) {
      names_.clear();
      for (auto& [name, value] : NamedDestinations(*Qpdf(), true))
        names_.emplace(name, value);
      nextFree_.clear();
    }
    if (CarryNamedDestinations(*Qpdf(), carried, names_, nextFree_)) namesPending_ = true;
  }
  for (auto& [page, copy] : copies)
    RelinkAnnotations(*Qpdf(), page, copy, carried);

  if (!bookmarks) return;
  const std::vector<OutlineNode> outlines = OutlineTree(*source.Qpdf());
  if (outlines.empty()) return;
  QPDFObjectHandle root = Qpdf()->getRoot();
  QPDFObjectHandle top = root.getKey("/Outlines");
  // The new items go after the last one readers reach, whatever the outline's /Last says.
  QPDFObjectHandle last = LastOutlineItem(top);
  int32_t added = 0;
  for (const OutlineNode& item : outlines) {
    QPDFObjectHandle copy = CopyOutline(*Qpdf(), item, carried);
    if (copy.isNull()) continue;
    if (!top.isDictionary()) {
      top = Qpdf()->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
      root.replaceKey("/Outlines", top);
    }
    AppendOutline(top, copy, last);
    ++added;
  }
  if (added > 0) {
    int64_t before = top.getKey("/Count").isInteger() ? top.getKey("/Count").getIntValue() : 0;
    top.replaceKey("/Count", QPDFObjectHandle::newInteger(std::abs(before) + added));
  }
}

void Document::WriteNames() {
  if (!namesPending_) return;
  untracked_ = true;
  // The names in byte order, as the tree needs them.
  std::vector<const NameTable::value_type*> sorted;
  sorted.reserve(names_.size());
  for (const auto& entry : names_)
    sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  // A few names stand in the root itself. More go into leaves of a few dozen names under
  // nodes of a few dozen kids each: a shallow tree, whose nodes a reader (and the writer)
  // takes one small piece at a time rather than as one array of every name.
  constexpr size_t kPerNode = 64;
  auto pairsOf = [&](size_t from, size_t to) {
    std::vector<QPDFObjectHandle> items;
    items.reserve((to - from) * 2);
    for (size_t i = from; i < to; ++i) {
      items.push_back(QPDFObjectHandle::newString(sorted[i]->first));
      items.push_back(sorted[i]->second);
    }
    return QPDFObjectHandle::newArray(items);
  };
  QPDFObjectHandle tree = Qpdf()->makeIndirectObject(QPDFObjectHandle::newDictionary());
  if (sorted.size() <= kPerNode) {
    tree.replaceKey("/Names", pairsOf(0, sorted.size()));
  } else {
    struct Node {
      QPDFObjectHandle object;
      const std::string* first;
      const std::string* last;
    };
    auto limits = [](const Node& node) {
      return QPDFObjectHandle::newArray(
          {QPDFObjectHandle::newString(*node.first), QPDFObjectHandle::newString(*node.last)});
    };
    std::vector<Node> level;
    for (size_t from = 0; from < sorted.size(); from += kPerNode) {
      const size_t to = std::min(sorted.size(), from + kPerNode);
      Node leaf{Qpdf()->makeIndirectObject(QPDFObjectHandle::newDictionary()), &sorted[from]->first,
                &sorted[to - 1]->first};
      leaf.object.replaceKey("/Limits", limits(leaf));
      leaf.object.replaceKey("/Names", pairsOf(from, to));
      level.push_back(std::move(leaf));
    }
    while (level.size() > kPerNode) {
      std::vector<Node> up;
      for (size_t from = 0; from < level.size(); from += kPerNode) {
        const size_t to = std::min(level.size(), from + kPerNode);
        Node node{Qpdf()->makeIndirectObject(QPDFObjectHandle::newDictionary()), level[from].first,
                  level[to - 1].last};
        std::vector<QPDFObjectHandle> kids;
        for (size_t i = from; i < to; ++i)
          kids.push_back(level[i].object);
        node.object.replaceKey("/Limits", limits(node));
        node.object.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
        up.push_back(std::move(node));
      }
      level = std::move(up);
    }
    std::vector<QPDFObjectHandle> kids;
    for (const Node& node : level)
      kids.push_back(node.object);
    tree.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  }
  QPDFObjectHandle root = Qpdf()->getRoot();
  QPDFObjectHandle names = root.getKey("/Names");
  if (!names.isDictionary()) {
    names = QPDFObjectHandle::newDictionary();
    root.replaceKey("/Names", names);
  }
  names.replaceKey("/Dests", tree);
  namesNode_ = tree.getObjGen();
  namesPending_ = false;
}

void Document::Touch(QPDFObjectHandle object, QPDFObjectHandle owner) {
  if (object.isIndirect())
    touched_.insert(object.getObjGen());
  else if (owner.isIndirect())
    touched_.insert(owner.getObjGen());
  else
    untracked_ = true;
}

int Document::FirstNumberAfterFile(int highest) {
  if (afterFile_ > 0) return afterFile_;
  int64_t after = 1;
  QPDFObjectHandle size = Qpdf()->getTrailer().getKey("/Size");
  if (size.isInteger()) after = std::max<int64_t>(after, size.getIntValue());
  if (highest < 0) {
    // A copy of the table, let go at once; qpdf's own count would keep a placeholder for each.
    const std::map<QPDFObjGen, QPDFXRefEntry> xref = Qpdf()->getXRefTable();
    highest = xref.empty() ? 0 : xref.rbegin()->first.getObj();
  }
  after = std::max<int64_t>(after, int64_t(highest) + 1);
  if (after >= INT32_MAX) throw std::range_error("no object number is left for a new object");
  afterFile_ = static_cast<int>(after);
  return afterFile_;
}

QPDFObjectHandle Document::NewObject(QPDFObjectHandle direct) {
  if (nextNumber_ == 0) nextNumber_ = FirstNumberAfterFile();
  // qpdf may have made objects of its own above the file's numbers: those are skipped.
  while (!Qpdf()->getObject(nextNumber_, 0).isNull()) {
    if (nextNumber_ == INT32_MAX) throw std::range_error("no object number is left");
    ++nextNumber_;
  }
  const QPDFObjGen og(nextNumber_++, 0);
  Qpdf()->replaceObject(og, direct);
  return Qpdf()->getObject(og);
}

bool Document::WriteUpdate(std::FILE* out) {
  // Only what was read from a file, plainly, and changed object by object.
  if (untracked_ || namesPending_ || file_.empty() || !openPassword_.empty() ||
      Qpdf()->isEncrypted() || Qpdf()->numWarnings() > 0)
    return false;
  // The bytes qpdf read: in memory, or the file while it is still the one read.
  std::optional<BytesInMemory> inMemory;
  std::unique_ptr<BytesOnDisk> onDisk;
  const FileBytes* original = nullptr;
  if (bytes_) {
    original = &inMemory.emplace(
        std::string_view(reinterpret_cast<const char*>(bytes_->getBuffer()), bytes_->getSize()));
  } else if (readFrom_) {
    onDisk = BytesOnDisk::Open(file_);
    if (!onDisk) return false;
    const struct stat& now = onDisk->opened();
    const FileIdentity same{uint64_t(now.st_dev), uint64_t(now.st_ino), uint64_t(now.st_size),
                            int64_t(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec};
    if (same.device != readFrom_->device || same.inode != readFrom_->inode ||
        same.size != readFrom_->size || same.modified != readFrom_->modified)
      return false;
    original = onDisk.get();
  } else {
    return false;
  }
  const std::optional<LastXref> last = FindLastXref(*original);
  if (!last) return false;

  QPDFObjectHandle trailer = Qpdf()->getTrailer();
  QPDFObjectHandle root = trailer.getKey("/Root");
  if (!root.isIndirect()) return false;
  UpdateTrailer tail;
  tail.root = root.unparse();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (info.isIndirect())
    tail.info = info.unparse();
  else if (info.isDictionary())
    tail.info = info.unparseResolved();
  // The file keeps its first identifier; the second one tells this version from the others.
  QPDFObjectHandle id = trailer.getKey("/ID");
  if (id.isArray() && id.getArrayNItems() >= 1 && id.getArrayItem(0).isString()) {
    unsigned char fresh[16];
    QUtil::initializeWithRandomBytes(fresh, sizeof fresh);
    tail.id = "[" + id.getArrayItem(0).unparse() + " <" +
              QUtil::hex_encode(std::string(reinterpret_cast<char*>(fresh), sizeof fresh)) + ">]";
  }
  int64_t size = FirstNumberAfterFile();

  std::vector<UpdatedObject> objects;
  for (const QPDFObjGen& og : touched_) {
    QPDFObjectHandle object = Qpdf()->getObject(og);
    // A changed stream would need its data written again: left to a whole save.
    if (object.isStream()) return false;
    objects.push_back({og.getObj(), og.getGen(), object.unparseResolved()});
    size = std::max<int64_t>(size, int64_t(og.getObj()) + 1);
  }
  tail.size = size;
  WriteIncrementalUpdate(*original, *last, objects, tail, out);
  return true;
}

void Document::Save(const fs::path& target, SaveKind kind) {
  WriteNames();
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
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  // A stream of its own on the made file (closing it leaves `made` open).
  auto stream = [&] {
    const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<FILE, Closer> file(fd < 0 ? nullptr : ::fdopen(fd, "wb"));
    if (!file) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
    }
    return file;
  };
  auto write = [&](bool linearized, bool again) {
    if (again && (::ftruncate(made, 0) != 0 || ::lseek(made, 0, SEEK_SET) != 0))
      throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
    std::unique_ptr<FILE, Closer> file = stream();
    // The writer may change objects as it goes (linearizing pushes what pages inherit down
    // to them): later saves write the whole document too.
    untracked_ = true;
    MendForWriting(*Qpdf());
    QPDFWriter writer(*Qpdf());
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
  // An update of the file read, where that can be written soundly: the file's bytes copied
  // as they are, the changed objects after them.
  auto update = [&] {
    std::unique_ptr<FILE, Closer> file = stream();
    if (!WriteUpdate(file.get())) return false;
    if (std::fclose(file.release()) != 0)
      throw std::runtime_error("cannot write " + temp.string() + ": " + std::strerror(errno));
    return true;
  };
  const bool linearize = kind == SaveKind::kLinearized;
  bool closed = false;
  try {
    if (kind != SaveKind::kUpdate || !update()) {
      try {
        write(linearize, false);
      } catch (const std::exception&) {
        // Linearizing fails on some repaired documents that write well as they are: the
        // document is saved without it rather than not at all.
        if (!linearize) throw;
        write(false, true);
      }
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
  // A document not yet read by qpdf is a plain file, without security.
  return !pdf_ || !pdf_->isEncrypted() || pdf_->ownerPasswordMatched();
}

void Document::SetOpenPassword(const std::string& password) {
  openPassword_ = password;
  dirty_ = true;
  untracked_ = true;
}

void Document::SetInfo(const std::string& key, const std::string& value) {
  QPDFObjectHandle trailer = Qpdf()->getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    info = Qpdf()->makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  info.replaceKey("/" + key, QPDFObjectHandle::newUnicodeString(value));
  changed_ = true;
  dirty_ = true;
  untracked_ = true;
}

std::string Document::GetInfo(const std::string& key) {
  QPDFObjectHandle info = Qpdf()->getTrailer().getKey("/Info");
  if (!info.isDictionary()) return "";
  QPDFObjectHandle value = info.getKey("/" + key);
  return value.isString() ? value.getUTF8Value() : "";
}

std::vector<std::string> Document::BookmarkTitles() {
  std::vector<std::string> titles;
  CollectTitles(OutlineTree(*Qpdf()), titles);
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
