#include "pdf_fingerprint.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFXRefEntry.hh>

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

// A digest of everything written to it; finishing does not end it (a page's content streams
// are read one after another into one digest).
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
  for (QPDFObjectHandle& stream : streams)
    if (!stream.pipeStreamData(&digest, nullptr, 0, qpdf_dl_specialized, true, false)) return "";
  return digest.Value();
}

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

PdfFingerprint FingerprintOf(const std::filesystem::path& host,
                             const std::vector<std::string>& passwords) {
  PdfFingerprint print;
  const std::optional<int64_t> counted = AcrobatPageCount(host);
  std::vector<std::string> tries = {""};
  tries.insert(tries.end(), passwords.begin(), passwords.end());
  for (const std::string& password : tries) {
    try {
      QPDF pdf;
      pdf.setSuppressWarnings(true);
      pdf.processFile(host.c_str(), password.c_str());
      std::optional<std::map<QPDFObjGen, QPDFXRefEntry>> xref;
      auto held = [&](QPDFObjectHandle& object) {
        if (!object.isIndirect()) return false;
        if (!xref) xref = pdf.getXRefTable();
        return HeldInFile(*xref, object.getObjGen());
      };
      QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
      if (!tree.isDictionary() && held(tree)) print.damaged.push_back(0);
      std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
      print.contents.reserve(pages.size());
      for (size_t i = 0; i < pages.size(); ++i) {
        if (!pages[i].isDictionary()) {
          if (held(pages[i])) print.damaged.push_back(int64_t(i) + 1);
          print.contents.emplace_back();
          continue;
        }
        ++print.pageObjects;
        print.contents.push_back(ContentDigest(pages[i]));
      }
      print.bookmarks = BookmarkTitles(pdf);
      print.read = true;
      break;
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) continue;
      break;
    } catch (const std::exception&) {
      break;
    }
  }
  if (!print.read) print = PdfFingerprint{};
  print.pages = counted ? *counted : print.read ? print.pageObjects : -1;
  return print;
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
