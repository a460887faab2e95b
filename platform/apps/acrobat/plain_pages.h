// The page count of a plain PDF file, read straight from its bytes without opening it
// through qpdf.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "file_bytes.h"

namespace plat::acrobat {

// The pieces the count reads a file in: the bytes it holds at once are a few of these, and
// what it keeps of the file's structure.
inline constexpr size_t kCountPieceBytes = size_t(1) << 16;

// What a count read of a file: its size, and each piece it read (by its index) with a
// checksum of its bytes. The count depends on nothing else of the file.
struct CountedPieces {
  uint64_t fileSize = 0;
  uint64_t pieceBytes = 0;
  std::vector<std::pair<uint64_t, uint64_t>> sums;
  // Whether `file` is as long and holds the same bytes (as far as the checksums tell) in every
  // piece the count read: then the count is its count. A file that changed while it was
  // counted, or since, where the count read it does not.
  bool Holds(const FileBytes& file) const;
};

// The pages of the page tree of the PDF file `file`, read from the file itself: its
// cross-reference sections (tables and streams, each update followed back through /Prev),
// object streams, and the tree's nodes and kids, each object read where the cross-reference
// places it and never more than one object at a time. The file is read in pieces of
// `pieceBytes` as the objects need them, a few kept at a time: what the count holds grows with
// the tree's nodes and the cross-reference, not with the file. It counts what qpdf's walk of
// the tree counts (a kid with /Kids is a node, any other kid a page), never the root's /Count.
// nullopt whenever the file is anything but plain: an encrypted file, a cross-reference that
// does not check out, an object that is not where it is said to be, a loop, a page reached
// twice, a node or kid of an unusual kind, a parse not certain to match qpdf's, a piece that
// could not be read whole or read again differently. The caller then asks qpdf, which may
// repair what this reader refuses. With `pages`, the pages' object numbers and generations in
// the tree's order are put there when a count is given; with `counted`, what it read.
// A file that another program changes meanwhile gives nullopt or a count, never a fault (it is
// read, not mapped); the count is right for a version of it when `counted` holds for it.
std::optional<int64_t> PlainPageCount(const FileBytes& file,
                                      std::vector<std::pair<int64_t, int64_t>>* pages = nullptr,
                                      CountedPieces* counted = nullptr,
                                      size_t pieceBytes = kCountPieceBytes);
// The same of a file's bytes in memory.
std::optional<int64_t> PlainPageCount(std::string_view bytes,
                                      std::vector<std::pair<int64_t, int64_t>>* pages = nullptr);

}  // namespace plat::acrobat
