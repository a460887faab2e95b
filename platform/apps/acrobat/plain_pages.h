// The page count of a plain PDF file, read straight from its bytes without opening it
// through qpdf.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::acrobat {

// The pages of the page tree of the PDF file `bytes`, read from the file itself: its
// cross-reference sections (tables and streams, each update followed back through /Prev),
// object streams, and the tree's nodes and kids, each object read where the cross-reference
// places it and never more than one object at a time. It counts what qpdf's walk of the tree
// counts (a kid with /Kids is a node, any other kid a page), never the root's /Count.
// nullopt whenever the file is anything but plain: an encrypted file, a cross-reference that
// does not check out, an object that is not where it is said to be, a loop, a page reached
// twice, a node or kid of an unusual kind, a parse not certain to match qpdf's. The caller
// then asks qpdf, which may repair what this reader refuses. With `pages`, the pages' object
// numbers and generations in the tree's order are put there when a count is given.
std::optional<int64_t> PlainPageCount(std::string_view bytes,
                                      std::vector<std::pair<int64_t, int64_t>>* pages = nullptr);

}  // namespace plat::acrobat
