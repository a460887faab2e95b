// Text search over the words of a document, as a reader searches: the words of a page read
// in order, one blank between words that stand apart and at every line end, so that a text
// found across a line break is found as it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document.h"

namespace plat::acrobat {

// Where a search found its text.
struct TextHit {
  int32_t page = 0;
  // The hit in the page's text as searched (code points; `end` one past the last).
  size_t start = 0, end = 0;
  // The marked parts of the words the hit covers, one box per word, in user space.
  std::vector<Box> boxes;
  // The topmost edge of the boxes.
  double Top() const;
};

struct SearchOptions {
  bool caseSensitive = false;
  // The hit must neither begin nor end inside a word (letters and digits of any script).
  bool wholeWords = false;
};

// The page's text as searched, from its words.
std::u32string SearchableText(const std::vector<Word>& words);

// The first occurrence of `text` from page `fromPage`, at or after `fromOffset` of that page's
// text, up to the document's end. Blanks of the text count as one blank; a text that is
// blank gives nothing.
std::optional<TextHit> FindText(Document& doc, const std::string& text,
                                const SearchOptions& options, int32_t fromPage, size_t fromOffset);

}  // namespace plat::acrobat
