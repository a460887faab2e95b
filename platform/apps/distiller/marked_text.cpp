#include "marked_text.h"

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

// Writes a content stream again with the property lists of its /ActualText sequences inline.
class InlineActualText : public QPDFObjectHandle::TokenFilter {
 public:
  explicit InlineActualText(QPDFObjectHandle properties) : properties_(std::move(properties)) {}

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
    return values[0]->getRawValue() + " " + list.unparseResolved() + " BDC";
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
  int inlined = 0;
  // The names written inline, by resource dictionary; a name some content could not be
  // written again for stays.
  std::map<QPDFObjGen, std::pair<QPDFObjectHandle, std::set<std::string>>> used;
  std::set<QPDFObjGen> kept;
  EachContent(pdf, [&](QPDFObjectHandle owner, QPDFObjectHandle resources) {
    QPDFObjectHandle properties = resources.getKey("/Properties");
    if (!properties.isDictionary()) return;
    InlineActualText filter(properties);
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
