#include "pdf_fingerprint.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "automation/class_registry.h"
#include "automation/error.h"

namespace corvane {
namespace {

// The deepest bookmark and the most bookmarks read; a file that holds more is read that far.
constexpr size_t kDeepestBookmark = 64;
constexpr size_t kMostBookmarks = 200000;

// The pages Acrobat counts in `host`; nullopt when it cannot open the file (or is not there).
std::optional<int64_t> AcrobatPageCount(const std::filesystem::path& host) {
  try {
    plat::ObjectRef doc = plat::CreateObject("AcroExch.PDDoc");
    if (!plat::Call(doc, "Open", {host.string()}).ToBool()) return std::nullopt;
    std::optional<int64_t> pages;
    try {
      pages = plat::Call(doc, "GetNumPages").ToLong();
    } catch (const plat::AutomationError&) {
    }
    plat::Call(doc, "Close");
    return pages;
  } catch (const plat::AutomationError&) {
    return std::nullopt;
  }
}

// A digest of everything written to it; finishing does not end it.
class Digest : public Pipeline {
 public:
  Digest() : Pipeline("digest", nullptr), md5_(QPDFCryptoProvider::getImpl()) { md5_->MD5_init(); }
  void write(unsigned char const* data, size_t length) override { md5_->MD5_update(data, length); }
  void finish() override {}
  std::string Value() {
    md5_->MD5_finalize();
    QPDFCryptoImpl::MD5_Digest digest;
    md5_->MD5_digest(digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
  }

 private:
  std::shared_ptr<QPDFCryptoImpl> md5_;
};

// Reads what a fingerprint holds of each page, letting qpdf forget every page and content
// stream once it is read: qpdf keeps each object it resolved for as long as the document is
// open (some kilobytes a page, 460 MB for a page tree of 100,000 pages).
class PageReader {
 public:
  explicit PageReader(QPDF& pdf) : pdf_(pdf) {}

  // The digest of a page's content streams as decoded, "" when one of them does not decode.
  std::string ContentDigest(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream()) {
      streams.push_back(contents);
    } else if (contents.isArray()) {
      for (QPDFObjectHandle item : contents.aitems())
        if (item.isStream()) streams.push_back(item);
    }
    Digest digest;
    for (QPDFObjectHandle& stream : streams) {
      const std::string one = StreamDigest(stream);
      if (one.empty()) return "";
      digest.write(reinterpret_cast<const unsigned char*>(one.data()), one.size());
    }
    return digest.Value();
  }

  // What `visit` gives for every page, in the order of the page tree as qpdf's own walk takes
  // them (a kid with /Kids is a node, any other kid a page; a node reached again is passed
  // over), each with its number (from 1); a page listed again gets what its first visit gave.
  using Visit = std::function<std::optional<std::string>(QPDFObjectHandle, int64_t)>;
  std::vector<std::optional<std::string>> EachPage(const Visit& visit) {
    std::vector<std::optional<std::string>> out;
    QPDFObjectHandle top = pdf_.getRoot().getKey("/Pages");
    if (!top.isDictionary()) return out;
    std::set<QPDFObjGen> nodes;
    if (top.isIndirect()) nodes.insert(top.getObjGen());
    std::vector<std::pair<QPDFObjectHandle, int>> stack{{top.getKey("/Kids"), 0}};
    while (!stack.empty()) {
      QPDFObjectHandle kids = stack.back().first;
      const int at = stack.back().second++;
      if (!kids.isArray() || at >= kids.getArrayNItems()) {
        stack.pop_back();
        continue;
      }
      QPDFObjectHandle kid = kids.getArrayItem(at);
      if (kid.isDictionary() && kid.hasKey("/Kids")) {
        if (!kid.isIndirect() || nodes.insert(kid.getObjGen()).second)
          stack.emplace_back(kid.getKey("/Kids"), 0);
        continue;
      }
      if (!kid.isIndirect()) {
        out.push_back(visit(kid, int64_t(out.size()) + 1));
        continue;
      }
      auto [seen, first] = pages_.try_emplace(kid.getObjGen());
      if (first) {
        seen->second = visit(kid, int64_t(out.size()) + 1);
        Forget(kid);
      }
      out.push_back(seen->second);
    }
    return out;
  }

 private:
  std::string StreamDigest(QPDFObjectHandle stream) {
    if (!stream.isIndirect()) return Decoded(stream);
    auto [known, first] = streams_.try_emplace(stream.getObjGen());
    if (first) {
      known->second = Decoded(stream);
      Forget(stream);
    }
    return known->second;
  }
  static std::string Decoded(QPDFObjectHandle stream) {
    Digest digest;
    if (!stream.pipeStreamData(&digest, nullptr, 0, qpdf_dl_specialized, true, false)) return "";
    return digest.Value();
  }
  void Forget(QPDFObjectHandle object) {
    pdf_.replaceObject(object.getObjGen(), QPDFObjectHandle::newNull());
  }

  QPDF& pdf_;
  std::map<QPDFObjGen, std::optional<std::string>> pages_;  // what was read of each, by object
  std::map<QPDFObjGen, std::string> streams_;
};

// Whether the file holds an object under `og` (its cross-reference table places it), which
// qpdf then read as something else than it is.
bool HeldInFile(const std::map<QPDFObjGen, QPDFXRefEntry>& xref, QPDFObjGen og) {
  auto entry = xref.find(og);
  return entry != xref.end() && (entry->second.getType() == 1 || entry->second.getType() == 2);
}

// The bookmarks' titles, depth first, as readers walk them: each item's children from its
// /First, then its /Next; an item reached again ends its chain.
std::vector<std::string> BookmarkTitles(QPDF& pdf) {
  std::vector<std::string> titles;
  QPDFObjectHandle top = pdf.getRoot().getKey("/Outlines");
  if (!top.isDictionary()) return titles;
  std::set<QPDFObjGen> seen;
  if (top.isIndirect()) seen.insert(top.getObjGen());
  // The chains still to walk: the innermost last (each level leaves its /Next behind).
  std::vector<QPDFObjectHandle> pending{top.getKey("/First")};
  while (!pending.empty() && titles.size() < kMostBookmarks) {
    QPDFObjectHandle item = pending.back();
    pending.pop_back();
    if (!item.isDictionary() || (item.isIndirect() && !seen.insert(item.getObjGen()).second))
      continue;
    QPDFObjectHandle title = item.getKey("/Title");
    titles.push_back(title.isString() ? title.getUTF8Value() : "");
    pending.push_back(item.getKey("/Next"));
    if (pending.size() <= kDeepestBookmark) pending.push_back(item.getKey("/First"));
  }
  return titles;
}

std::string PageList(const std::vector<int64_t>& pages) {
  std::string text = pages.size() == 1 ? "page " : "pages ";
  const size_t shown = std::min<size_t>(pages.size(), 5);
  for (size_t i = 0; i < shown; ++i)
    text += (i == 0 ? "" : i + 1 == pages.size() ? " and " : ", ") + std::to_string(pages[i]);
  if (shown < pages.size()) text += " and " + std::to_string(pages.size() - shown) + " more";
  return text;
}

// What of `file` ("" for the file at hand) qpdf cannot read, so that anything written
// through it loses that: its page tree, or some of its pages.
std::string Damaged(const std::vector<int64_t>& damaged, const std::string& file) {
  const std::string of = file.empty() ? "" : " of " + file;
  if (damaged.front() == 0)
    return (file.empty() ? "its page tree" : "the page tree" + of) +
           " cannot be read here (its object in the file is damaged)";
  return PageList(damaged) + of + " cannot be read here (" +
         (damaged.size() == 1 ? "its object" : "their objects") + " in the file is damaged)";
}

// The pages of `before` whose content (decoded) is not among what `left` still holds, which
// loses each one found; numbered from 1.
std::vector<int64_t> ContentsNotIn(const PdfFingerprint& before,
                                   std::unordered_map<std::string, int64_t>& left) {
  std::vector<int64_t> missing;
  for (size_t i = 0; i < before.contents.size(); ++i) {
    const std::string& digest = before.contents[i];
    if (digest.empty()) continue;
    auto found = left.find(digest);
    if (found == left.end() || found->second == 0)
      missing.push_back(int64_t(i) + 1);
    else
      --found->second;
  }
  return missing;
}

std::unordered_map<std::string, int64_t> ContentsOf(const PdfFingerprint& print) {
  std::unordered_map<std::string, int64_t> counts;
  for (const std::string& digest : print.contents)
    if (!digest.empty()) ++counts[digest];
  return counts;
}

std::string Quoted(const std::vector<std::string>& titles) {
  std::string text;
  const size_t shown = std::min<size_t>(titles.size(), 3);
  for (size_t i = 0; i < shown; ++i)
    text += (i == 0 ? "\"" : ", \"") + titles[i] + "\"";
  if (shown < titles.size()) text += ", ...";
  return text;
}

}  // namespace

namespace {

// Opens `host` with qpdf, with no password or the first of `passwords` that opens it (`repair`:
// letting qpdf rebuild what is damaged), and hands it to `read`. Returns why it could not be
// read ("" when it was).
std::string Read(const std::filesystem::path& host, const std::vector<std::string>& passwords,
                 bool repair, const std::function<std::string(QPDF&)>& read) {
  std::vector<std::string> tries = {""};
  tries.insert(tries.end(), passwords.begin(), passwords.end());
  std::string why = "it is not a PDF file";
  for (const std::string& password : tries) {
    try {
      QPDF pdf;
      pdf.setSuppressWarnings(true);
      pdf.setAttemptRecovery(repair);
      pdf.processFile(host.c_str(), password.c_str());
      return read(pdf);
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) {
        why = "none of the passwords opens it";
        continue;
      }
      return "qpdf cannot read it (" + e.getMessageDetail() + ")";
    } catch (const std::exception& e) {
      return std::string("qpdf cannot read it (") + e.what() + ")";
    }
  }
  return why;
}

// The fingerprint of `pdf`, but for its page count; why it is no sound PDF ("" when it is).
std::string Take(QPDF& pdf, PdfFingerprint& print) {
  std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> xref;
  auto held = [&](QPDFObjectHandle object) {
    if (!object.isIndirect()) return false;
    if (!xref) xref = pdf.getXRefTable();
    return HeldInFile(*xref, object.getObjGen());
  };
  QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
  if (!tree.isDictionary() && held(tree)) print.damaged.push_back(0);
  // The bookmarks first: what leads into the pages is read before the pages are let go.
  print.bookmarks = BookmarkTitles(pdf);
  PageReader reader(pdf);
  const std::vector<std::optional<std::string>> pages =
      reader.EachPage([&](QPDFObjectHandle page, int64_t number) -> std::optional<std::string> {
        if (page.isDictionary()) return reader.ContentDigest(page);
        if (held(page)) print.damaged.push_back(number);
        return std::nullopt;
      });
  for (const std::optional<std::string>& page : pages) {
    print.contents.push_back(page.value_or(""));
    print.pageObjects += page.has_value();
  }
  print.read = true;
  return print.contents.empty() ? "it has no pages" : "";
}

// The fingerprint of the PDF at `host` as `repair` reads it; `why` is why it is no sound PDF.
PdfFingerprint Fingerprint(const std::filesystem::path& host,
                           const std::vector<std::string>& passwords, bool repair,
                           std::string& why) {
  PdfFingerprint print;
  const std::optional<int64_t> counted = AcrobatPageCount(host);
  why = Read(host, passwords, repair, [&](QPDF& pdf) { return Take(pdf, print); });
  if (!print.read) print = PdfFingerprint{};
  print.pages = counted ? *counted : print.read ? print.pageObjects : -1;
  return print;
}

}  // namespace

PdfFingerprint FingerprintOf(const std::filesystem::path& host,
                             const std::vector<std::string>& passwords) {
  std::string why;
  return Fingerprint(host, passwords, true, why);
}

std::string WhyNotSoundPdf(const std::filesystem::path& host,
                           const std::vector<std::string>& passwords, PdfFingerprint* fingerprint) {
  if (fingerprint) {
    std::string why;
    *fingerprint = Fingerprint(host, passwords, false, why);
    return why;
  }
  return Read(host, passwords, false, [](QPDF& pdf) {
    return QPDFPageDocumentHelper(pdf).getAllPages().empty() ? "it has no pages" : "";
  });
}

std::string WhatWasLost(const PdfFingerprint& before, const PdfFingerprint& after) {
  if (!before.read || !after.read) return "";
  if (!before.damaged.empty())
    return Damaged(before.damaged, "") + ", and " +
           (before.damaged.front() == 0  ? "its pages are"
            : before.damaged.size() == 1 ? "it is"
                                         : "they are") +
           " lost";
  if (before.pages >= 0 && after.pages != before.pages)
    return "it has " + std::to_string(after.pages) + (after.pages == 1 ? " page" : " pages") +
           " where it had " + std::to_string(before.pages);
  std::unordered_map<std::string, int64_t> left = ContentsOf(after);
  const std::vector<int64_t> missing = ContentsNotIn(before, left);
  if (!missing.empty()) {
    const size_t first = size_t(missing.front() - 1);
    const bool undecodable = first < after.contents.size() && after.contents[first].empty();
    return "the content of " + PageList(missing) +
           (undecodable ? " no longer decodes" : " is not there any more");
  }
  std::unordered_map<std::string, int64_t> titles;
  for (const std::string& title : after.bookmarks)
    ++titles[title];
  std::vector<std::string> gone;
  for (const std::string& title : before.bookmarks) {
    if (titles[title] == 0)
      gone.push_back(title);
    else
      --titles[title];
  }
  if (!gone.empty())
    return std::to_string(gone.size()) + (gone.size() == 1 ? " bookmark is" : " bookmarks are") +
           " gone (" + Quoted(gone) + ")";
  return "";
}

std::string WhyNotMergeable(const MergedInput& input) {
  if (input.print.pages <= 0) return "";
  if (!input.print.damaged.empty()) return Damaged(input.print.damaged, input.file);
  if (!input.print.read) return input.file + " cannot be read here";
  return "";
}

std::string WhatTheMergeLacks(const std::vector<MergedInput>& inputs,
                              const PdfFingerprint& merged) {
  if (!merged.read) return "";
  int64_t expected = 0;
  for (const MergedInput& input : inputs) {
    if (const std::string why = WhyNotMergeable(input); !why.empty())
      return why + ", and its pages are missing";
    if (input.print.pages > 0) expected += input.print.pages;
  }
  std::unordered_map<std::string, int64_t> left = ContentsOf(merged);
  for (const MergedInput& input : inputs) {
    const std::vector<int64_t> missing = ContentsNotIn(input.print, left);
    if (!missing.empty())
      return PageList(missing) + " of " + input.file +
             (missing.size() == 1 ? " is missing" : " are missing");
  }
  if (merged.pages != expected)
    return "it has " + std::to_string(merged.pages) + (merged.pages == 1 ? " page" : " pages") +
           " where the files merged have " + std::to_string(expected);
  return "";
}

}  // namespace corvane
