// Bookmarks of a document: outline items with a destination, found by title, renamed, and
// followed to their page.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdlib>
#include <functional>

#include "document.h"
#include "outline_tree.h"

namespace plat::acrobat {

namespace {

OutlineRef RefOf(QPDFObjectHandle item) {
  return {item.getObjGen().getObj(), item.getObjGen().getGen()};
}

// Calls `visit` on every outline item, depth first, until it returns true.
bool Walk(const std::vector<OutlineNode>& items,
          const std::function<bool(QPDFObjectHandle)>& visit) {
  for (const OutlineNode& node : items) {
    if (visit(node.item)) return true;
    if (Walk(node.kids, visit)) return true;
  }
  return false;
}

}  // namespace

OutlineRef Document::AddBookmark(const std::string& title, int32_t index,
                                 std::optional<double> top) {
  QPDFObjectHandle page = PageObject(index);
  if (page.isNull()) return {};
  QPDFObjectHandle root = Qpdf()->getRoot();
  QPDFObjectHandle outlines = root.getKey("/Outlines");
  if (!outlines.isDictionary()) {
    outlines = NewObject(QPDFObjectHandle::parse("<< /Type /Outlines >>"));
    root.replaceKey("/Outlines", outlines);
    Touch(root);
  }
  QPDFObjectHandle item = NewObject(QPDFObjectHandle::newDictionary());
  item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
  item.replaceKey("/Parent", outlines);
  // To the place on the page, at the zoom the reader has.
  QPDFObjectHandle dest = QPDFObjectHandle::newArray();
  dest.appendItem(page);
  dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
  dest.appendItem(QPDFObjectHandle::newNull());
  dest.appendItem(top ? QPDFObjectHandle::newReal(*top, 2) : QPDFObjectHandle::newNull());
  dest.appendItem(QPDFObjectHandle::newNull());
  item.replaceKey("/Dest", dest);
  Touch(item);
  // After the last item readers reach from /First along /Next, whatever /Last says: an item
  // after a /Last that stands inside the chain would cut the items behind it off.
  QPDFObjectHandle last = LastOutlineItem(outlines);
  if (last.isDictionary()) {
    last.replaceKey("/Next", item);
    item.replaceKey("/Prev", last);
    Touch(last);
  } else {
    outlines.replaceKey("/First", item);
  }
  outlines.replaceKey("/Last", item);
  // The count of the items shown at the top: every open item and its shown descendants.
  QPDFObjectHandle count = outlines.getKey("/Count");
  int64_t shown = count.isInteger() ? std::abs(count.getIntValue()) : 0;
  outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(shown + 1));
  Touch(outlines);
  dirty_ = true;
  return RefOf(item);
}

OutlineRef Document::FindBookmark(const std::string& title) {
  OutlineRef found;
  Walk(OutlineTree(*Qpdf()), [&](QPDFObjectHandle item) {
    if (OutlineTitle(item) != title || !item.isIndirect()) return false;
    found = RefOf(item);
    return true;
  });
  return found;
}

bool Document::BookmarkValid(const OutlineRef& ref) {
  if (!ref) return false;
  bool found = false;
  Walk(OutlineTree(*Qpdf()), [&](QPDFObjectHandle item) {
    found = item.getObjGen() == QPDFObjGen(ref.objectId, ref.generation);
    return found;
  });
  return found;
}

std::string Document::BookmarkTitle(const OutlineRef& ref) {
  if (!BookmarkValid(ref)) return "";
  QPDFObjectHandle title = Qpdf()->getObject(ref.objectId, ref.generation).getKey("/Title");
  return title.isString() ? title.getUTF8Value() : "";
}

bool Document::SetBookmarkTitle(const OutlineRef& ref, const std::string& title) {
  if (!BookmarkValid(ref)) return false;
  QPDFObjectHandle item = Qpdf()->getObject(ref.objectId, ref.generation);
  item.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
  Touch(item);
  dirty_ = true;
  return true;
}

std::optional<int32_t> Document::BookmarkPage(const OutlineRef& ref) {
  if (!ref) return std::nullopt;
  WriteNames();
  QPDFObjectHandle page;
  Walk(OutlineTree(*Qpdf()), [&](QPDFObjectHandle item) {
    if (item.getObjGen() != QPDFObjGen(ref.objectId, ref.generation)) return false;
    // Its /Dest, or the /D of its go-to action; a name leads through the named destinations,
    // whose value may be a dictionary that holds the array under /D.
    QPDFObjectHandle dest = item.getKey("/Dest");
    if (dest.isNull()) {
      QPDFObjectHandle action = item.getKey("/A");
      if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
        dest = action.getKey("/D");
    }
    if (dest.isString() || dest.isName()) {
      const std::string name = dest.isString() ? dest.getStringValue() : dest.getName().substr(1);
      const auto named = NamedDestinations(*Qpdf());
      auto found = named.find(name);
      dest = found == named.end() ? QPDFObjectHandle::newNull() : found->second;
    }
    if (dest.isDictionary()) dest = dest.getKey("/D");
    if (dest.isArray() && dest.getArrayNItems() > 0) page = dest.getArrayItem(0);
    return true;
  });
  if (!page.isIndirect()) return std::nullopt;
  const auto& pages = Pages();
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i].getObjGen() == page.getObjGen()) return static_cast<int32_t>(i);
  return std::nullopt;
}

}  // namespace plat::acrobat
