// What the view needs of a document: pages to print, where a bookmark leads, a page's text.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <stdexcept>

#include "document.h"

namespace acro {

namespace {

// The first outline item of that title, depth first.
std::optional<QPDFOutlineObjectHelper> FindOutline(std::vector<QPDFOutlineObjectHelper> items,
                                                   const std::string& title, int depth) {
  if (depth > 64) return std::nullopt;
  for (QPDFOutlineObjectHelper& item : items) {
    if (item.getTitle() == title) return item;
    if (auto found = FindOutline(item.getKids(), title, depth + 1)) return found;
  }
  return std::nullopt;
}

}  // namespace

void Document::WritePages(int32_t first, int32_t last, const std::filesystem::path& target) {
  const std::vector<QPDFObjectHandle>& pages = Pages();
  const int32_t count = static_cast<int32_t>(pages.size());
  if (first < 0 || last >= count || first > last)
    throw std::out_of_range("no pages " + std::to_string(first) + " to " + std::to_string(last));
  QPDF out;
  out.emptyPDF();
  for (int32_t i = first; i <= last; ++i)
    out.addPage(pages[static_cast<size_t>(i)], false);
  QPDFWriter writer(out, target.c_str());
  writer.setPreserveEncryption(false);
  writer.write();
}

int32_t Document::BookmarkPage(const std::string& title) {
  QPDFOutlineDocumentHelper outlines(*pdf_);
  std::optional<QPDFOutlineObjectHelper> item =
      FindOutline(outlines.getTopLevelOutlines(), title, 0);
  if (!item) return -1;
  // The destination: an array that begins with the page, also when a named destination's
  // value is a dictionary that holds it under /D.
  QPDFObjectHandle dest = item->getDest();
  if (dest.isDictionary()) dest = dest.getKey("/D");
  if (!dest.isArray() || dest.getArrayNItems() == 0) return -1;
  QPDFObjectHandle page = dest.getArrayItem(0);
  if (!page.isDictionary()) return -1;
  const std::vector<QPDFObjectHandle>& pages = Pages();
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i].getObjGen() == page.getObjGen()) return static_cast<int32_t>(i);
  return -1;
}

std::string Document::PageText(int32_t index) {
  std::string text;
  for (const std::string& item : TextItems(index, Box{-1e9, -1e9, 1e9, 1e9}))
    text += item;
  return text;
}

}  // namespace acro
