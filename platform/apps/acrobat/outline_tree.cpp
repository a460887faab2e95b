/*
 * Reads a PDF's outline and named destinations through qpdf handles. The outline walk goes depth
 * first, following /First down and /Next across, while the name tree is walked through /Kids into
 * one map. Both record the object numbers of indirect nodes, so a node reached again is not read
 * twice.
 */
#include "outline_tree.h"

#include <set>

namespace plat::acrobat {

namespace {

struct OutlineWalk {
  // Shared by all levels of the recursion, so the item bound and the repeat check hold for the
  // whole tree, not per chain.
  std::set<QPDFObjGen> seen;
  size_t items = 0;

  // The items of the chain that begins at `first`, each with its children.
  std::vector<OutlineNode> Chain(QPDFObjectHandle first, int depth) {
    std::vector<OutlineNode> nodes;
    if (depth > kDeepestOutline) return nodes;
    for (QPDFObjectHandle item = first; item.isDictionary(); item = item.getKey("/Next")) {
      if (items >= kMostOutlineItems) break;
      // A repeat ends the chain, so siblings after it are not read through this chain.
      if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
      ++items;
      OutlineNode node{item, {}};
      // Children are read before the next sibling: if A's /First and /Next both name B, B becomes
      // A's child and A's own chain ends.
      node.kids = Chain(item.getKey("/First"), depth + 1);
      nodes.push_back(std::move(node));
    }
    return nodes;
  }
};

void CollectNameTree(QPDFObjectHandle node, std::map<std::string, QPDFObjectHandle>& out,
                     std::set<QPDFObjGen>& seen, int depth) {
  if (!node.isDictionary() || depth > 32) return;
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  QPDFObjectHandle names = node.getKey("/Names");
  if (names.isArray()) {
    const int n = names.getArrayNItems();
    // Names and values alternate; with 5 entries, pairs 0-1 and 2-3 are read and the unpaired last
    // one is skipped.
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

}  // namespace

std::vector<OutlineNode> OutlineTree(QPDF& pdf) {
  QPDFObjectHandle top = pdf.getRoot().getKey("/Outlines");
  if (!top.isDictionary()) return {};
  OutlineWalk walk;
  if (top.isIndirect()) walk.seen.insert(top.getObjGen());
  return walk.Chain(top.getKey("/First"), 0);
}

QPDFObjectHandle LastOutlineItem(QPDFObjectHandle parent) {
  QPDFObjectHandle last = QPDFObjectHandle::newNull();
  std::set<QPDFObjGen> seen;
  for (QPDFObjectHandle item = parent.getKey("/First"); item.isDictionary();
       item = item.getKey("/Next")) {
    if (seen.size() >= kMostOutlineItems) break;
    if (item.isIndirect() && !seen.insert(item.getObjGen()).second) break;
    // Set only after the repeat check, so a loop A, B, A gives B.
    last = item;
  }
  return last;
}

std::string OutlineTitle(QPDFObjectHandle item) {
  QPDFObjectHandle title = item.getKey("/Title");
  return title.isString() ? title.getUTF8Value() : "";
}

std::map<std::string, QPDFObjectHandle> NamedDestinations(QPDF& pdf, bool treeOnly) {
  std::map<std::string, QPDFObjectHandle> out;
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle root = pdf.getRoot();
  CollectNameTree(root.getKey("/Names").getKey("/Dests"), out, seen, 0);
  QPDFObjectHandle old = root.getKey("/Dests");
  // Keys here are PDF names, so "/Chap1" is stored as "Chap1" to match the tree's strings. emplace
  // keeps an existing entry, so the tree wins.
  if (!treeOnly && old.isDictionary())
    for (const std::string& key : old.getKeys())
      out.emplace(key.substr(1), old.getKey(key));
  return out;
}

}  // namespace plat::acrobat
