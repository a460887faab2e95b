// What the view needs of a document: pages to print, a page's text to read aloud.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <stdexcept>

#include "document.h"

namespace plat::acrobat {

void Document::WritePages(int32_t first, int32_t last, const std::filesystem::path& target) {
  const std::vector<QPDFObjectHandle>& pages = Pages();
  const int32_t count = static_cast<int32_t>(pages.size());
  if (first < 0 || last >= count || first > last)
    throw std::out_of_range("no pages " + std::to_string(first) + " to " + std::to_string(last));
  // qpdf pushes what the pages inherit down to them as it copies them: this document changes
  // in ways its next save cannot append.
  ChangedUntracked();
  QPDF out;
  out.emptyPDF();
  for (int32_t i = first; i <= last; ++i)
    out.addPage(pages[static_cast<size_t>(i)], false);
  QPDFWriter writer(out, target.c_str());
  writer.setPreserveEncryption(false);
  writer.write();
}

std::string Document::PageText(int32_t index) {
  std::string text;
  for (const std::string& item : TextItems(index, Box{-1e9, -1e9, 1e9, 1e9}))
    text += item;
  return text;
}

}  // namespace plat::acrobat
