// What leads into a document from outside its pages: its outline (bookmarks) and its named
// destinations, read so that a file cannot make the walk loop, repeat or grow without end.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <string>
#include <vector>

namespace plat::acrobat {

// An outline item and its children.
struct OutlineNode {
  QPDFObjectHandle item;
  std::vector<OutlineNode> kids;
};

// The deepest outline and the most items read; a file that holds more is read that far.
inline constexpr int kDeepestOutline = 64;
inline constexpr size_t kMostOutlineItems = 200000;

// The outline of a document as a tree, in order. Every item comes once: an item reached
// again (a loop of /Next or /First, or an item two parents share) is left out.
std::vector<OutlineNode> OutlineTree(QPDF& pdf);

// The last item of the chain that readers walk from `parent`'s /First along /Next (an item
// reached again ends it), whatever `parent`'s /Last says; null when the chain is empty.
QPDFObjectHandle LastOutlineItem(QPDFObjectHandle parent);

// An item's title as UTF-8; "" when it has none.
std::string OutlineTitle(QPDFObjectHandle item);

// The named destinations of a document: the name tree under /Names /Dests and (unless
// `treeOnly`) the older /Dests dictionary of the catalogue; each value as stored (an array or
// a dictionary with /D). A node reached twice is read once.
std::map<std::string, QPDFObjectHandle> NamedDestinations(QPDF& pdf, bool treeOnly = false);

}  // namespace plat::acrobat
