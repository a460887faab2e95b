// The page count of a plain PDF file, read straight from its bytes without opening it
// through qpdf.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plat::acrobat {

// The pages of the page tree of the PDF file `bytes`, read from the file itself: its
// cross-reference sections (tables and streams, each update followed back through /Prev),
// object streams, and the tree's nodes and kids, each object read where the cross-reference
// places it and never more than one object at a time. It counts what qpdf's walk of the tree
// counts (a kid with /Kids is a node, any other kid a page), never the root's /Count.
// nullopt whenever the file is anything but plain: an encrypted file, a cross-reference that
// does not check out, an object that is not where it is said to be, a loop, a page reached
// twice, a node or kid of an unusual kind, a parse not certain to match qpdf's. The caller
// then asks qpdf, which may repair what this reader refuses.
std::optional<int64_t> PlainPageCount(std::string_view bytes);

}  // namespace plat::acrobat
