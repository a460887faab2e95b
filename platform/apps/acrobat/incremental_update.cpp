/*
 * Finds where a PDF's last cross-reference section starts and appends changed objects behind an
 * unchanged copy of the file. FindLastXref reads backwards from the end to get the offset and the
 * kind of that section, and its result is handed to WriteIncrementalUpdate. The writer counts the
 * bytes it puts out, starting with the copy, so the count before each object is its file offset.
 * Those offsets go into a section of the same kind, whose /Prev points at the old one.
 */
#include "incremental_update.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace plat::acrobat {

namespace {

// The six white-space characters of PDF syntax, NUL among them.
bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// The result is cut to what was read, so near the end of the file it can be shorter than `length`.
std::string ReadAt(const FileBytes& original, uint64_t offset, size_t length) {
  std::string bytes(length, '\0');
  bytes.resize(original.Read(offset, bytes.data(), length));
  return bytes;
}

// Whether `text` starts with "<number> <generation> obj".
bool StartsWithObjectHeader(std::string_view text) {
  // Two rounds of digits followed by white space, then the keyword: for "12 0 obj" `pos` ends at
  // 5. Text that starts with white space fails, as the offset must point at the first digit.
  size_t pos = 0;
  for (int part = 0; part < 2; ++part) {
    const size_t digits = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
      ++pos;
    if (pos == digits) return false;
    const size_t blanks = pos;
    while (pos < text.size() && IsWhite(text[pos]))
      ++pos;
    if (pos == blanks) return false;
  }
  return text.substr(pos, 3) == "obj";
}

// Counts bytes as they go out, so that each object's offset is known.
class Output {
 public:
  // Counting starts at 0, so `out` must stand at the start of its file for the offsets to be
  // right. It stays the caller's to flush and close.
  explicit Output(std::FILE* out) : out_(out) {}
  void Put(std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
      throw std::runtime_error(std::string("cannot write the update: ") + std::strerror(errno));
    written_ += bytes.size();
  }
  uint64_t written() const { return written_; }

 private:
  std::FILE* out_;
  uint64_t written_ = 0;
};

// Runs of consecutive object numbers: (first, count).
std::vector<std::pair<int, int>> Subsections(const std::vector<UpdatedObject>& objects) {
  // Relies on the objects being sorted by number: 3, 4, 5, 9 give (3, 3) and (9, 1).
  std::vector<std::pair<int, int>> runs;
  for (const UpdatedObject& object : objects) {
    if (!runs.empty() && runs.back().first + runs.back().second == object.number)
      ++runs.back().second;
    else
      runs.emplace_back(object.number, 1);
  }
  return runs;
}

// Shared by the table's trailer and the stream's dictionary, so both kinds lead back through /Prev
// in the same way.
std::string TrailerEntries(const UpdateTrailer& trailer, const LastXref& last) {
  std::string entries = "/Size " + std::to_string(trailer.size) + " /Root " + trailer.root;
  if (!trailer.info.empty()) entries += " /Info " + trailer.info;
  if (!trailer.id.empty()) entries += " /ID " + trailer.id;
  entries += " /Prev " + std::to_string(last.offset);
  return entries;
}

}  // namespace

std::optional<LastXref> FindLastXref(const FileBytes& original) {
  const uint64_t size = original.Size();
  // Readers look for the last "startxref" near the end of the file.
  const uint64_t tailFrom = size > 1024 ? size - 1024 : 0;
  const std::string tail = ReadAt(original, tailFrom, size_t(size - tailFrom));
  const size_t keyword = tail.rfind("startxref");
  if (keyword == std::string::npos) return std::nullopt;
  size_t pos = keyword + 9;
  while (pos < tail.size() && IsWhite(tail[pos]))
    ++pos;
  uint64_t offset = 0;
  const size_t digits = pos;
  // At most 19 digits are taken, because any 19-digit number fits in 64 bits.
  while (pos < tail.size() && std::isdigit(static_cast<unsigned char>(tail[pos])) &&
         pos - digits < 19)
    offset = offset * 10 + uint64_t(tail[pos++] - '0');
  // An offset at or past the end of the file cannot be a section; an empty file has already failed
  // for want of the keyword.
  if (pos == digits || offset >= size) return std::nullopt;
  const std::string section = ReadAt(original, offset, 4096);
  if (section.starts_with("xref")) return LastXref{offset, false};
  if (!StartsWithObjectHeader(section)) return std::nullopt;
  // A stream's dictionary says it holds cross-references.
  const std::string_view dictionary = std::string_view(section).substr(0, section.find("stream"));
  if (dictionary.find("/XRef") == std::string_view::npos) return std::nullopt;
  return LastXref{offset, true};
}

void WriteIncrementalUpdate(const FileBytes& original, const LastXref& last,
                            const std::vector<UpdatedObject>& objects, const UpdateTrailer& trailer,
                            std::FILE* out) {
  Output output(out);
  // The file as it is, a piece at a time.
  std::string piece(1 << 20, '\0');
  const uint64_t size = original.Size();
  // Starts as a line end, so an empty file gets no extra one.
  char lastByte = '\n';
  for (uint64_t at = 0; at < size;) {
    const size_t n = original.Read(at, piece.data(), piece.size());
    // Without this a file that shrank while being read would keep the loop going for ever.
    if (n == 0) throw std::runtime_error("the file ended before its size");
    output.Put(std::string_view(piece.data(), n));
    lastByte = piece[n - 1];
    at += n;
  }
  // Nothing changed: the file as it was is the document (an empty section is no section).
  if (objects.empty()) return;
  // Keeps the first object header off the file's last line, which is usually %%EOF.
  if (lastByte != '\n' && lastByte != '\r') output.Put("\n");

  std::vector<uint64_t> offsets;
  offsets.reserve(objects.size());
  for (const UpdatedObject& object : objects) {
    // Taken before the object is written, so it points at its number. `offsets` runs parallel to
    // `objects`.
    offsets.push_back(output.written());
    output.Put(std::to_string(object.number) + " " + std::to_string(object.generation) + " obj\n" +
               object.body + "\nendobj\n");
  }

  const uint64_t xrefAt = output.written();
  if (!last.stream) {
    // Each entry is 20 bytes: offset, generation, "n", and a two-byte line end.
    std::string table = "xref\n";
    // `k` runs on across the runs, since they list the objects in their own order without gaps.
    size_t k = 0;
    for (const auto& [first, count] : Subsections(objects)) {
      table += std::to_string(first) + " " + std::to_string(count) + "\n";
      for (int i = 0; i < count; ++i, ++k) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010llu %05d n\r\n",
                      static_cast<unsigned long long>(offsets[k]), objects[k].generation);
        table += entry;
      }
    }
    table += "trailer\n<< " + TrailerEntries(trailer, last) + " >>\n";
    output.Put(table);
  } else {
    // A stream of its own, uncompressed, that lists itself too: type 1, the offset in as
    // many bytes as it needs, the generation in two.
    std::vector<UpdatedObject> listed = objects;
    // The section takes the first free number, at least 1 because 0 is reserved. Being above all
    // others, it keeps `listed` sorted for Subsections.
    const int self = int(std::max<int64_t>(trailer.size, 1));
    listed.push_back({self, 0, {}});
    offsets.push_back(xrefAt);
    // The section comes after every object, so its own offset is the largest and sets the width.
    // For 70000 it is 3 bytes, making /W [1 3 2] and 6 bytes an entry. The limit of 8 also keeps
    // the shift below 64.
    int width = 1;
    while (width < 8 && (xrefAt >> (8 * width)) != 0)
      ++width;
    std::string data;
    for (size_t k = 0; k < listed.size(); ++k) {
      data += char(1);
      // High byte first, as cross-reference streams are read.
      for (int b = width - 1; b >= 0; --b)
        data += char((offsets[k] >> (8 * b)) & 0xff);
      data += char((listed[k].generation >> 8) & 0xff);
      data += char(listed[k].generation & 0xff);
    }
    std::string index;
    for (const auto& [first, count] : Subsections(listed))
      index += (index.empty() ? "" : " ") + std::to_string(first) + " " + std::to_string(count);
    UpdateTrailer withSelf = trailer;
    // /Size must be one above the highest number, which is now the section's own.
    withSelf.size = self + 1;
    output.Put(std::to_string(self) + " 0 obj\n<< /Type /XRef " + TrailerEntries(withSelf, last) +
               " /W [1 " + std::to_string(width) + " 2] /Index [" + index + "] /Length " +
               std::to_string(data.size()) + " >>\nstream\n");
    output.Put(data);
    // The line end before "endstream" is not part of the data and is not counted in /Length.
    output.Put("\nendstream\nendobj\n");
  }
  output.Put("startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n");
}

}  // namespace plat::acrobat
