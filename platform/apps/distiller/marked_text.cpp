#include "marked_text.h"

#include <fstream>
#include <map>
#include <set>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf_content.h"

namespace plat::distiller {

namespace {

// One operator of a content stream with its operands (and the blanks before it).
struct Op {
  std::vector<QPDFTokenizer::Token> tokens;  // the operator last
  std::string name;                          // "" for an inline image
};

// The /ActualText of a property list. Ghostscript 10.0 writes the strings of a /BDC
// pdfmark's property list unencrypted into an encrypted PDF, which a reader then decrypts into
// other bytes: where the text as read is not a text string as the print-to-file route writes
// them (UTF-16 with its byte-order mark) but the object as written holds one, that one counts.
class ActualTexts {
 public:
  ActualTexts(QPDF& pdf, std::string path) : pdf_(pdf), path_(std::move(path)) {}

  std::string Of(QPDFObjectHandle list) {
    const std::string read = list.getKey("/ActualText").getStringValue();
    if (read.starts_with("\xFE\xFF") || !pdf_.isEncrypted() || !list.isIndirect()) return read;
    const std::string written = AsWritten(list.getObjGen());
    return written.starts_with("\xFE\xFF") ? written : read;
  }

 private:
  // The /ActualText of the object as its bytes in the file say, without decrypting.
  std::string AsWritten(QPDFObjGen id) {
    if (offsets_.empty())
      for (const auto& [object, entry] : pdf_.getXRefTable())
        if (entry.getType() == 1) offsets_[object] = entry.getOffset();
    const auto at = offsets_.find(id);
    if (at == offsets_.end()) return "";
    std::ifstream in(path_, std::ios::binary);
    in.seekg(at->second);
    std::string bytes(4096, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    const size_t begin = bytes.find("<<"), end = bytes.find("endobj");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
    try {
      QPDFObjectHandle list = QPDFObjectHandle::parse(bytes.substr(begin, end - begin));
      QPDFObjectHandle text = list.isDictionary() ? list.getKey("/ActualText") : list;
      return text.isString() ? text.getStringValue() : "";
    } catch (const std::exception&) {
      return "";
    }
  }

  QPDF& pdf_;
  std::string path_;
  std::map<QPDFObjGen, qpdf_offset_t> offsets_;
};

// Writes a content stream again with the property lists of its /ActualText sequences inline.
class InlineActualText : public QPDFObjectHandle::TokenFilter {
 public:
  InlineActualText(QPDFObjectHandle properties, ActualTexts& texts)
      : properties_(std::move(properties)), texts_(texts) {}

  int inlined = 0;
  std::set<std::string> names;  // the property lists written inline

  void handleToken(QPDFTokenizer::Token const& token) override {
    const auto type = token.getType();
    pending_.tokens.push_back(token);
    if (type != QPDFTokenizer::tt_word && type != QPDFTokenizer::tt_inline_image) return;
    Op op = std::move(pending_);
    pending_ = {};
    op.name = type == QPDFTokenizer::tt_word ? token.getValue() : "";
    if (held_.empty()) {
      std::string begins = op.name == "BDC" ? Inline(op) : "";
      if (begins.empty()) {
        Emit(op);
        return;
      }
      held_.push_back(std::move(op));
      heldText_ = std::move(begins);
      depth_ = 1;
      return;
    }
    if (op.name == "BDC" || op.name == "BMC") ++depth_;
    const bool end = op.name == "EMC" && --depth_ == 0;
    held_.push_back(std::move(op));
    if (end) Release();
  }

  void handleEOF() override {
    for (const Op& op : held_)
      Emit(op);
    held_.clear();
    for (const auto& t : pending_.tokens)
      writeToken(t);
  }

 private:
  // The tag and the property list inline ("/Span <</ActualText <feff...>>>"), when `op` is
  // "/Tag /Name BDC" whose list has /ActualText; else "".
  std::string Inline(const Op& op) {
    std::vector<const QPDFTokenizer::Token*> values;
    for (const auto& t : op.tokens)
      if (t.getType() != QPDFTokenizer::tt_space && t.getType() != QPDFTokenizer::tt_comment)
        values.push_back(&t);
    if (values.size() != 3 || values[0]->getType() != QPDFTokenizer::tt_name ||
        values[1]->getType() != QPDFTokenizer::tt_name)
      return "";
    QPDFObjectHandle list = properties_.getKey(values[1]->getValue());
    if (!list.isDictionary() || !list.getKey("/ActualText").isString()) return "";
    names.insert(values[1]->getValue());
    QPDFObjectHandle inline_ = list.shallowCopy();
    inline_.replaceKey("/ActualText", QPDFObjectHandle::newString(texts_.Of(list)));
    return values[0]->getRawValue() + " " + inline_.unparseResolved() + " BDC";
  }

  void Emit(const Op& op) {
    for (const auto& t : op.tokens)
      writeToken(t);
  }

  // The held sequence: its BDC first, its EMC last. The marked content goes inside its text
  // objects: the first holds the text, each other one an empty text for its glyphs (marked
  // content may not begin in one text object and end in another). Without text objects it
  // stays where it was, its list inline.
  void Release() {
    std::vector<std::pair<size_t, size_t>> texts;  // each text object's BT and ET
    for (size_t i = 1; i + 1 < held_.size(); ++i) {
      if (held_[i].name == "BT") texts.push_back({i, 0});
      if (held_[i].name == "ET" && !texts.empty() && texts.back().second == 0)
        texts.back().second = i;
    }
    if (!texts.empty() && texts.back().second == 0) texts.pop_back();
    if (texts.empty()) write("\n" + heldText_ + "\n");
    size_t next = 0;
    for (size_t i = 1; i + 1 < held_.size(); ++i) {
      if (next < texts.size() && i == texts[next].second) {
        write("\nEMC\n");
        ++next;
      }
      Emit(held_[i]);
      if (next < texts.size() && i == texts[next].first)
        write(next == 0 ? "\n" + heldText_ + "\n" : "\n/Span << /ActualText () >> BDC\n");
    }
    if (texts.empty()) write("\nEMC\n");
    ++inlined;
    held_.clear();
    heldText_.clear();
  }

  QPDFObjectHandle properties_;
  ActualTexts& texts_;
  Op pending_;
  std::vector<Op> held_;  // the sequence being read: its BDC first
  std::string heldText_;  // its BDC with the list inline
  int depth_ = 0;         // marked content open in it, itself included
};

// Leaves the property lists written inline out of a resource dictionary (and its /Properties
// when none is left).
void LeaveOut(QPDFObjectHandle resources, const std::set<std::string>& names) {
  QPDFObjectHandle properties = resources.getKey("/Properties");
  if (!properties.isDictionary()) return;
  for (const std::string& name : names)
    properties.removeKey(name);
  if (properties.getKeys().empty()) resources.removeKey("/Properties");
}

}  // namespace

int ActualTextInPlace(const std::string& hostPdf, const std::string& password) {
  if (!FileHas(hostPdf, "/ActualText")) return 0;
  QPDF pdf;
  OpenPdf(pdf, hostPdf, password);
  ActualTexts texts(pdf, hostPdf);
  int inlined = 0;
  // The names written inline, by resource dictionary; a name some content could not be
  // written again for stays.
  std::map<QPDFObjGen, std::pair<QPDFObjectHandle, std::set<std::string>>> used;
  std::set<QPDFObjGen> kept;
  EachContent(pdf, [&](QPDFObjectHandle owner, QPDFObjectHandle resources) {
    QPDFObjectHandle properties = resources.getKey("/Properties");
    if (!properties.isDictionary()) return;
    InlineActualText filter(properties, texts);
    std::string content;
    try {
      content = FilteredContent(owner, filter);
    } catch (const std::exception&) {
      if (resources.isIndirect()) kept.insert(resources.getObjGen());
      return;
    }
    if (filter.inlined == 0) return;
    ReplaceContent(pdf, owner, content);
    inlined += filter.inlined;
    if (!resources.isIndirect()) {
      LeaveOut(resources, filter.names);
      return;
    }
    auto& [dict, names] = used[resources.getObjGen()];
    dict = resources;
    names.insert(filter.names.begin(), filter.names.end());
  });
  if (inlined == 0) return 0;
  for (auto& [id, entry] : used)
    if (!kept.count(id)) LeaveOut(entry.first, entry.second);
  WriteOver(pdf, hostPdf);
  return inlined;
}

}  // namespace plat::distiller
