/*
 * Carries out the dialect's file statements with POSIX and std::filesystem calls and turns host
 * failures into numbered run-time errors. Paths are checked for forbidden characters, resolved to
 * a host path and then used. Kill and Dir first split their argument into folder and name pattern,
 * and share one directory listing and one matcher. The folder search keeps its state per thread
 * between calls, so Dir with a pattern has to come before Dir without one. TextFile owns a stdio
 * stream from construction until Close or destruction.
 */
#include "win/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <vector>

#include "automation/error.h"
#include "automation/text.h"
#include "win/fsutil.h"
#include "win/path.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Raises 52 for a name no file may carry; gives the host path.
fs::path Target(std::string_view path, bool allowWildcards = false) {
  // Where the host's own file system is (its settings read) matters only for a name that
  // holds a character no platform name may hold: most names are never asked about.
  if (HasInvalidNameCharacters(path, allowWildcards) &&
      HasInvalidNameCharacters(path, allowWildcards, OnHostFileSystem(path)))
    Raise(52);
  return ResolvePath(path);
}

bool ParentExists(const fs::path& p) {
  std::error_code ec;
  fs::path parent = p.parent_path();
  // A bare name has no parent part and lies in the current folder, which is taken to exist.
  if (parent.empty()) return true;
  return fs::is_directory(parent, ec);
}

// Error number of a failed operation on `p`, from errno.
[[noreturn]] void RaiseFromErrno(int err, const fs::path& p) {
  switch (err) {
    case ENOENT:
      // ENOENT does not say which part of the path was missing, so the parent is looked up to
      // choose between 53 and 76.
      Raise(ParentExists(p) ? kErrFileNotFound : kErrPathNotFound);
    case ENOTDIR:
      Raise(kErrPathNotFound);
    case EEXIST:
    case ENOTEMPTY:
      Raise(kErrFileExists);
    case ETXTBSY:
    case EBUSY:
      Raise(kErrPermissionDenied);
    default:
      Raise(kErrPathFileAccess);
  }
}

// The folder text and name pattern of a search or Kill pattern.
std::pair<std::string, std::string> SplitPattern(std::string_view pattern) {
  size_t cut = pattern.find_last_of("\\/");
  // With no separator, a drive prefix still ends the folder part: "C:*.txt" splits into "C:" and
  // "*.txt".
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  if (cut == std::string_view::npos) return {"", std::string(pattern)};
  // The separator stays with the folder text, so "logs\a*.txt" gives "logs\" and "a*.txt", and
  // "logs\" gives an empty name pattern, which matches every name.
  return {std::string(pattern.substr(0, cut + 1)), std::string(pattern.substr(cut + 1))};
}

fs::path FolderOf(const std::string& folderText) {
  if (folderText.empty()) return fs::path(".");
  return ResolvePath(folderText);
}

bool HasWildcards(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

bool IsPlainVisibleFile(const fs::directory_entry& e) {
  std::error_code ec;
  std::string name = e.path().filename().string();
  if (name.empty() || name[0] == '.') return false;
  // The status follows links, so a link to a plain file counts. A dangling link or a failed lookup
  // gives false rather than an exception.
  return fs::is_regular_file(e.path(), ec);
}

std::vector<std::string> Matches(const fs::path& folder, const std::string& namePattern) {
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened sets ec and yields an empty list. An error midway ends the loop
  // and keeps the names found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsPlainVisibleFile(*it)) continue;
    std::string name = it->path().filename().string();
    if (MatchesPattern(name, namePattern)) out.push_back(name);
  }
  return out;
}

bool GlobMatch(const std::vector<char32_t>& n, size_t ni, const std::vector<char32_t>& p,
               size_t pi) {
  // Iterative matcher with back-tracking on the last "*".
  size_t starP = std::string::npos;
  size_t starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string::npos) {
      // On a mismatch the last "*" takes one more character and matching resumes just after it.
      // For "a.b.c" against "*.c", the first "." matches but "b" is not "c", so the star grows
      // until it covers "a.b" and the final ".c" fits.
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  // Stars left over at the end of the pattern may stand for nothing, so "abc" matches "abc**".
  while (pi < p.size() && p[pi] == U'*')
    ++pi;
  return pi == p.size();
}

// The whole result list is held with the index of the next name to hand out. The active flag is
// separate from an exhausted list, because the end is reported once as "" before further calls
// become errors.
struct SearchState {
  bool active = false;
  std::vector<std::string> matches;
  size_t next = 0;
};

SearchState& Search() {
  thread_local SearchState state;
  return state;
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // "*.*" is handled here because the matcher would demand a real dot and miss a name such as
  // "README".
  if (pattern.empty() || pattern == "*.*" || pattern == "*") return !name.empty();
  std::string pat(pattern);
  // "name." names a file without extension.
  if (pat.size() > 1 && pat.back() == '.' && pat != "..") {
    pat.pop_back();
    // The final dot is dropped and names with a dot are refused: "*." matches "README" but not
    // "a.txt".
    if (name.find('.') != std::string_view::npos) return false;
  }
  // Comparing code points instead of bytes lets "?" stand for one whole character even when it
  // takes several bytes.
  return GlobMatch(ToCodePoints(LCase(name)), 0, ToCodePoints(LCase(pat)), 0);
}

int64_t FileLen(std::string_view path) {
  if (path.empty()) Raise(kErrFileNotFound);
  fs::path p = Target(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) Raise(kErrFileNotFound);
  if (S_ISDIR(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool FileExists(std::string_view path) {
  // Any exception counts as absent, including error 52 for a malformed name.
  try {
    FileLen(path);
    return true;
  } catch (...) {
    return false;
  }
}

int32_t GetAttr(std::string_view path) {
  if (path.empty()) Raise(kErrFileNotFound);
  fs::path p = Target(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) Raise(kErrFileNotFound);
  // The bits add up: a plain file named ".cfg" without write permission gives 32 + 1 + 2 = 35.
  int32_t attr = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  // No write permission for anyone counts as read-only also for the superuser, whom access()
  // lets write anything.
  if ((st.st_mode & 0222) == 0 || ::access(p.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
  std::string name = p.filename().string();
  if (!name.empty() && name[0] == '.') attr |= kAttrHidden;
  return attr;
}

void Kill(std::string_view path) {
  if (path.empty()) Raise(kErrFileNotFound);
  auto [folderText, namePattern] = SplitPattern(path);
  const bool hostNames = OnHostFileSystem(folderText);
  // Wildcards are allowed in the name part alone; one in the folder part raises 52 when the check
  // rejects it.
  if (HasInvalidNameCharacters(folderText, false, hostNames) ||
      HasInvalidNameCharacters(namePattern, true, hostNames)) {
    Raise(52);
  }
  std::vector<fs::path> victims;
  std::error_code exact;
  // A host file whose own name holds "*" or "?" is that file, not a pattern.
  if (HasWildcards(namePattern) && !(hostNames && fs::is_regular_file(ResolvePath(path), exact))) {
    // The victims are listed in full before the first is deleted, so the directory is not changed
    // while it is being read.
    fs::path folder = FolderOf(folderText);
    for (const std::string& n : Matches(folder, namePattern))
      victims.push_back(folder / n);
  } else {
    fs::path p = ResolvePath(path);
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) victims.push_back(p);
  }
  if (victims.empty()) Raise(kErrFileNotFound);
  // Deletion stops at the first failure, and files already removed stay removed.
  for (const fs::path& v : victims) {
    // A read-only file is not deleted, as the platform keeps it.
    if (::access(v.c_str(), W_OK) != 0 || ::unlink(v.c_str()) != 0) {
      // A file that vanished after it was listed would map to 53, so ENOENT is turned into EACCES
      // and reported as 75.
      RaiseFromErrno(errno == 0 || errno == ENOENT ? EACCES : errno, v);
    }
  }
}

void MkDir(std::string_view path) {
  if (path.empty()) Raise(kErrPathNotFound);
  fs::path p = Target(path);
  if (::mkdir(p.c_str(), 0777) != 0) {
    // An existing name is 75 here, whereas RaiseFromErrno would give 58, so this function maps
    // errno itself.
    if (errno == EEXIST) Raise(kErrPathFileAccess);
    if (errno == ENOENT || errno == ENOTDIR) Raise(kErrPathNotFound);
    Raise(kErrPathFileAccess);
  }
}

void FileCopy(std::string_view source, std::string_view target) {
  if (source.empty()) Raise(kErrFileNotFound);
  if (target.empty()) Raise(kErrPathNotFound);
  fs::path from = Target(source);
  fs::path to = Target(target);
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) {
    if (fs::is_directory(from, ec)) Raise(kErrPathFileAccess);
    Raise(ParentExists(from) ? kErrFileNotFound : kErrPathNotFound);
  }
  if (!ParentExists(to)) Raise(kErrPathNotFound);
  if (fs::is_directory(to, ec)) Raise(kErrPathFileAccess);
  // Source and target may be one file under two spellings or links. This is tested before copying,
  // so the result is 70 and the file is left untouched.
  if (fs::exists(to, ec) && fs::equivalent(from, to, ec)) Raise(kErrPermissionDenied);
  if (fs::exists(to, ec) && ::access(to.c_str(), W_OK) != 0) Raise(kErrPathFileAccess);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec)) {
    RaiseFromErrno(ec.value(), to);
  }
}

void Name(std::string_view oldPath, std::string_view newPath) {
  if (oldPath.empty()) Raise(kErrFileNotFound);
  if (newPath.empty()) Raise(kErrPathNotFound);
  fs::path from = Target(oldPath);
  fs::path to = Target(newPath);
  std::error_code ec;
  // The link itself is examined, not what it leads to, so a dangling link can still be renamed.
  if (!fs::exists(fs::symlink_status(from, ec))) {
    Raise(ParentExists(from) ? kErrFileNotFound : kErrPathNotFound);
  }
  if (!ParentExists(to)) Raise(kErrPathNotFound);
  // A name that differs only in case is a rename of the same file.
  if (fs::exists(fs::symlink_status(to, ec)) && !fs::equivalent(from, to, ec)) {
    Raise(kErrFileExists);
  }
  // The new name keeps the case given (the resolver would match the old entry).
  fs::path literal = to;
  size_t cut = newPath.find_last_of("\\/");
  std::string leaf(cut == std::string_view::npos ? newPath : newPath.substr(cut + 1));
  // Trailing dots and spaces are not kept in a name: "Report.txt. " becomes "Report.txt".
  while (!leaf.empty() && (leaf.back() == '.' || leaf.back() == ' '))
    leaf.pop_back();
  // A leaf that is empty or holds a drive colon, as in "C:new.txt", is no usable file name by
  // itself, so the resolved path stands.
  if (!leaf.empty() && leaf.find(':') == std::string::npos) literal = to.parent_path() / leaf;
  if (::rename(from.c_str(), literal.c_str()) != 0) RaiseFromErrno(errno, literal);
}

std::string Dir(std::string_view pattern) {
  SearchState& s = Search();
  // The old search is dropped before the pattern is checked, so after a 52 here a plain Dir()
  // raises an error instead of continuing the earlier list.
  s = SearchState{};
  auto [folderText, namePattern] = SplitPattern(pattern);
  const bool hostNames = OnHostFileSystem(folderText);
  if (HasInvalidNameCharacters(folderText, false, hostNames) ||
      HasInvalidNameCharacters(namePattern, true, hostNames)) {
    Raise(52);
  }
  s.active = true;
  // The names are collected once, so files added or deleted during the search do not alter what
  // later calls return.
  s.matches = Matches(FolderOf(folderText), namePattern);
  return Dir();
}

std::string Dir() {
  SearchState& s = Search();
  if (!s.active) Raise(kErrInvalidCall);
  if (s.next >= s.matches.size()) {
    // The first call past the end returns "" and closes the search; the next one is refused above.
    s.active = false;
    return "";
  }
  return s.matches[s.next++];
}

TextFile::TextFile(std::string_view path, Mode mode) : mode_(mode) {
  if (path.empty()) Raise(mode == Mode::kInput ? kErrFileNotFound : kErrPathFileAccess);
  fs::path p = Target(path);
  std::error_code ec;
  if (fs::is_directory(p, ec)) Raise(kErrPathFileAccess);
  // The "b" keeps bytes as they are, and the "e" closes the descriptor on exec so that a started
  // program does not inherit it.
  const char* how = mode == Mode::kInput ? "rbe" : mode == Mode::kOutput ? "wbe" : "abe";
  file_ = std::fopen(p.c_str(), how);
  if (file_ == nullptr) RaiseFromErrno(errno, p);
}

TextFile::~TextFile() {
  // A failed final write goes unreported here, since a destructor must not throw; call Close first
  // to learn of it.
  if (file_ != nullptr) std::fclose(file_);
}

void TextFile::Print(std::string_view text) {
  if (file_ == nullptr || mode_ == Mode::kInput) Raise(52);
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) Raise(kErrPathFileAccess);
}

void TextFile::PrintLine(std::string_view text) {
  Print(text);
  Print("\r\n");
}

std::string TextFile::LineInput() {
  if (file_ == nullptr || mode_ != Mode::kInput) Raise(52);
  // Testing for the end first separates an empty line, which returns "", from no line at all,
  // which raises 62. A last line without LF is still returned.
  if (Eof()) Raise(62);
  std::string line;
  // An int is needed to tell the byte 0xFF from EOF.
  int c;
  while ((c = std::fgetc(file_)) != EOF && c != '\n')
    line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool TextFile::Eof() {
  if (file_ == nullptr) Raise(52);
  if (mode_ != Mode::kInput) return true;
  // The end is known only after a read attempt, so one byte is read and pushed back for the next
  // reader.
  int c = std::fgetc(file_);
  if (c == EOF) return true;
  std::ungetc(c, file_);
  return false;
}

void TextFile::Close() {
  if (file_ == nullptr) return;
  std::FILE* file = file_;
  // Cleared before fclose, which ends the stream even when it fails, so that neither the
  // destructor nor a second Close closes it again after an error is raised.
  file_ = nullptr;
  // What is still buffered is written now: a write that fails here (a full disk) is an
  // error, never a file silently cut short.
  if (std::fclose(file) != 0 && mode_ != Mode::kInput)
    Raise(errno == ENOSPC ? kErrDiskFull : kErrPathFileAccess);
}

}  // namespace plat
