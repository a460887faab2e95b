// Files and folders with the dialect's behaviour and run-time errors. Every path goes
// through the resolver (path.h).
//
// Errors raised (plat::AutomationError with the dialect's text):
//   52 bad file name (characters no file name may hold), 53 file not found,
//   58 file already exists, 62 input past end of file, 70 permission denied (the file is
//   busy), 75 path/file access error (a folder where a file is meant, no write access, an
//   existing folder for MkDir), 76 path not found (a missing folder on the way).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace plat {

// Length in bytes of the file at `path`. This is the system's existence test: a folder
// counts as existing and gives 0. Raises 53 when nothing of that name exists (also for ""
// and a missing folder on the way).
int64_t FileLen(std::string_view path);

// True when FileLen succeeds; never raises.
bool FileExists(std::string_view path);

// Attribute bits of a file or folder: 1 read-only (no write permission), 2 hidden (a name
// beginning with "."), 16 folder, 32 archive (any plain file). Raises 53 when missing.
enum FileAttribute : int32_t {
  kAttrNormal = 0,
  kAttrReadOnly = 1,
  kAttrHidden = 2,
  kAttrDirectory = 16,
  kAttrArchive = 32,
};
int32_t GetAttr(std::string_view path);

// Deletes the plain file, or every plain file matching a name pattern with * and ? in the
// last part. 53 when nothing matches (a folder never matches), 75 without write access.
void Kill(std::string_view path);

// Creates one folder. 75 when the name exists, 76 when the parent is missing.
void MkDir(std::string_view path);

// Copies a file over an existing one or to a new name. 53 for a missing source, 76 for a
// missing target folder, 75 when the target is a folder or cannot be written.
void FileCopy(std::string_view source, std::string_view target);

// Renames or moves a file or folder. 53 for a missing source, 58 when the new name exists,
// 76 for a missing target folder.
void Name(std::string_view oldPath, std::string_view newPath);

// Folder search: Dir(pattern) starts a search and gives the first match, Dir() the next,
// "" when there are no more (Dir() after that raises 5, as does Dir() without a search).
// The pattern is a folder path followed by a name pattern with * and ?, matched without
// regard to ASCII case ("*.*" matches every name, a pattern without wildcards one name, a
// pattern ending in "\" every file of the folder). Only plain files match: no folders and
// no hidden files (names beginning with "."). Matches come in the order the file system
// lists them; names without the folder. A missing folder gives "". One search per thread.
std::string Dir(std::string_view pattern);
std::string Dir();

// True when the name (no folder) matches the pattern as the folder search matches.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// A text file opened for input, output (created or emptied) or append. Lines written end
// in CR LF; lines read end at LF, a CR before it is dropped.
class TextFile {
 public:
  enum class Mode { kInput, kOutput, kAppend };

  // 53 (input: missing file), 76 (missing folder), 75 (a folder, no access).
  TextFile(std::string_view path, Mode mode);
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // Print #: the text and CR LF.
  void PrintLine(std::string_view text);
  // Print # with a trailing ";": the text alone.
  void Print(std::string_view text);
  // Line Input #: the next line; 62 at the end of the file.
  std::string LineInput();
  bool Eof();
  void Close();

 private:
  std::FILE* file_ = nullptr;
  Mode mode_;
};

}  // namespace plat
