// An incremental update of a PDF file: the file's bytes unchanged, then the objects that are
// new or changed, a cross-reference section for them (a table or a stream, as the file's
// last one is) that leads back to the file's own, and a trailer. What was there stays there;
// a reader takes the newest version of each object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"

namespace plat::acrobat {

// Where the file's last cross-reference section starts (what its last "startxref" says), and
// whether it is a stream; nullopt when the file's end is not one a reader can follow there.
struct LastXref {
  uint64_t offset = 0;
  bool stream = false;
};
std::optional<LastXref> FindLastXref(const FileBytes& original);

// One object of the update, its body as PDF syntax (a dictionary, an array, a number...;
// never a stream).
struct UpdatedObject {
  int number = 0;
  int generation = 0;
  std::string body;
};

struct UpdateTrailer {
  int64_t size = 0;  // one above the highest object number the file and the update use
  std::string root;  // the catalogue, as PDF syntax ("12 0 R")
  std::string info;  // the information dictionary; "" for none
  std::string id;    // the /ID array; "" for none
};

// Writes `original`, then `objects` (sorted by number, no number twice), a cross-reference
// section for them after `last` and `trailer`, to `out`; without objects, `original` alone. Throws
// std::runtime_error when a write fails.
void WriteIncrementalUpdate(const FileBytes& original, const LastXref& last,
                            const std::vector<UpdatedObject>& objects, const UpdateTrailer& trailer,
                            std::FILE* out);

}  // namespace plat::acrobat
