// Texts compared as Unicode's compatibility equivalence has it: a precomposed letter (ö) and the
// letter followed by its combining mark (o + U+0308) read alike, and so do a ligature (ﬁ) and
// its letters (f i), a presentation form and its letter.
#pragma once

#include <string>
#include <vector>

namespace plat::acrobat {

// The compatibility decomposition (NFKD) of `text`. With `from`, the index in `text` of the code
// point each code point of the result comes from.
std::u32string Decomposed(const std::u32string& text, std::vector<size_t>* from = nullptr);

// A mark that combines with the character before it (it never begins a hit of a search).
bool IsCombiningMark(char32_t c);

}  // namespace plat::acrobat
