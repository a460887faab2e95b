/*
 * Turns text into its compatibility decomposition one code point at a time, noting the input index
 * behind each result. A second pass sorts runs of combining marks, moving the indices along so
 * that both lists stay parallel. A separate test recognises marks.
 */
#include "text_normal.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>

namespace plat::acrobat {

std::u32string Decomposed(const std::u32string& text, std::vector<size_t>* from) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  std::u32string out;
  std::vector<size_t> origin;
  out.reserve(text.size());
  origin.reserve(text.size());
  icu::UnicodeString mapping;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // Code points without a mapping, values past U+10FFFF and, when ICU gives no instance, the
    // whole text go through unchanged; the status is tested first because the instance cannot be
    // used then.
    if (U_SUCCESS(status) && c < 0x110000 && nfkd->getDecomposition(UChar32(c), mapping)) {
      for (int32_t k = 0; k < mapping.length(); k = mapping.moveIndex32(k, 1)) {
        out.push_back(char32_t(mapping.char32At(k)));
        origin.push_back(i);
      }
    } else {
      out.push_back(c);
      origin.push_back(i);
    }
  }
  // Canonical order: each run of combining marks sorted by combining class, stably.
  for (size_t start = 0; start < out.size();) {
    if (u_getCombiningClass(UChar32(out[start])) == 0) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < out.size() && u_getCombiningClass(UChar32(out[end])) != 0)
      ++end;
    if (end - start > 1) {
      std::vector<size_t> order(end - start);
      std::iota(order.begin(), order.end(), start);
      // Marks of equal class must keep their order, hence the stable sort. o, U+0308 (class 230),
      // U+0323 (class 220) becomes o, U+0323, U+0308 with origins 0, 2, 1, so origins need not
      // ascend.
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return u_getCombiningClass(UChar32(out[a])) < u_getCombiningClass(UChar32(out[b]));
      });
      std::u32string marks;
      std::vector<size_t> marksFrom;
      for (size_t k : order) {
        marks.push_back(out[k]);
        marksFrom.push_back(origin[k]);
      }
      std::copy(marks.begin(), marks.end(), out.begin() + std::ptrdiff_t(start));
      std::copy(marksFrom.begin(), marksFrom.end(), origin.begin() + std::ptrdiff_t(start));
    }
    start = end;
  }
  if (from) *from = std::move(origin);
  return out;
}

bool IsCombiningMark(char32_t c) {
  if (c >= 0x110000) return false;
  // Goes by category because some marks, such as U+0903, have combining class 0.
  const int8_t type = u_charType(UChar32(c));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

}  // namespace plat::acrobat
