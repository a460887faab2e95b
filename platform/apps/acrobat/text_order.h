// A page's lines of right-to-left script (Arabic, Hebrew) in the order they are read. The text
// engine gives each line as it is shown, from left to right; a line that holds right-to-left
// letters is turned into its logical order, as the text was written: its right-to-left runs
// read from the right, numbers and left-to-right words inside them in their own order.
#pragma once

#include <string>
#include <vector>

#include "document.h"

namespace plat::acrobat {

// Rewrites the lines of `words` that hold right-to-left letters in logical order. The words'
// characters and boxes lie in `chars` and `boxes`, their text in `utf8`; each box (and each
// word's `box`) stands as its line reads, from left to right; `sameGlyph` says for
// each character of `chars` that one glyph drew it with the character before it (those keep
// their order, as do combining marks with their letter). A line's joints (`blankAfter`,
// `lineEnd`) must be set. A word that holds both directions may come apart into pieces. The
// buffers are replaced and the words point into the new ones. Nothing changes on a page
// without right-to-left letters.
void InReadingOrder(std::vector<Word>& words, std::string& utf8, std::u32string& chars,
                    std::vector<Box>& boxes, const std::vector<bool>& sameGlyph);

}  // namespace plat::acrobat
