/*
 * Turns drive, UNC and host path text into host paths, and host paths back into drive or UNC
 * names. Going forward, ResolvePathEx chooses the form, reads the drive settings when there is a
 * letter, and Descend adds the names one by one below a base folder, looking up the spelling of
 * each on disk. Going back, both the path and the base folder are made weakly canonical and
 * compared piece by piece, so links are resolved before a base is recognised. No settings or
 * folder listings are kept between calls.
 */
#include "win/path.h"

#include <dirent.h>

#include <vector>

#include "automation/text.h"
#include "win/fsutil.h"
#include "win/profile.h"
#include "win/root.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

bool IsSep(char c) {
  return c == '\\' || c == '/';
}

// Empty pieces are kept, so "\a\\b" gives "", "a", "", "b"; both Descend and ResolveUnc skip them.
std::vector<std::string> SplitPieces(std::string_view s) {
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : s) {
    if (IsSep(c)) {
      pieces.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  pieces.push_back(std::move(cur));
  return pieces;
}

// "name. . " -> "name"; "." and ".." stay as they are.
std::string StripTrailingDotsAndBlanks(std::string piece) {
  // The loop below would strip these two to nothing. A name such as "..." is not spared: it
  // becomes empty and Descend drops it.
  if (piece == "." || piece == "..") return piece;
  while (!piece.empty() && (piece.back() == '.' || piece.back() == ' '))
    piece.pop_back();
  return piece;
}

// The existing entry of `dir` named `name` without regard to ASCII case; `name` itself when
// there is an exact match or none.
// `exact` is what the entry of that very name is (not found when there is none).
std::string MatchEntry(const fs::path& dir, const std::string& name, fs::file_status& exact) {
  std::error_code ec;
  // The status of the entry itself, not of a link's target, so a link that leads nowhere still
  // counts as an exact match.
  exact = fs::symlink_status(dir / name, ec);
  if (fs::exists(exact)) return name;
  // The entries as the system gives them (no path made for each: a folder of a few hundred
  // files is walked for every name not yet in it).
  DIR* folder = ::opendir(dir.c_str());
  // A folder that cannot be listed leaves the name as the caller gave it.
  if (!folder) return name;
  std::string match = name;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view entryName(entry->d_name);
    if (entryName != "." && entryName != ".." && EqualsNoCase(entryName, name)) {
      // When several entries differ only in case, the first one the system lists is taken.
      match = entryName;
      break;
    }
  }
  ::closedir(folder);
  return match;
}

// Appends the pieces below `base`, never climbing above it.
fs::path Descend(const fs::path& base, const std::vector<std::string>& pieces) {
  std::vector<std::string> parts;
  for (const std::string& raw : pieces) {
    std::string p = StripTrailingDotsAndBlanks(raw);
    if (p.empty() || p == ".") continue;
    if (p == "..") {
      // Climbing is done on the text before the disk is looked at: "a\..\..\b" ends at base/b
      // whether or not "a" exists.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  fs::path out = base;
  // Turns false at the first name that is not a folder. Nothing can exist below it, so the
  // remaining names are added as given, with no more lookups.
  bool exists = true;
  for (const std::string& p : parts) {
    if (!exists) {
      out /= p;
      continue;
    }
    fs::file_status exact;
    out /= MatchEntry(out, p, exact);
    // A folder or a file of that very name is known already; a link, or a name matched
    // without regard to case, is asked about.
    std::error_code ec;
    if (fs::exists(exact) && !fs::is_symlink(exact))
      exists = fs::is_directory(exact);
    else
      exists = fs::is_directory(out, ec);
  }
  return out;
}

fs::path ResolveUnc(std::string_view rest) {
  // rest: "host\share\a\b" (after the two leading backslashes)
  std::vector<std::string> pieces = SplitPieces(rest);
  std::vector<std::string> head;  // host and share
  size_t i = 0;
  // Host and share are folded to lower case and not looked up on disk. Dots are skipped here
  // instead of climbing, so "Srv\..\Docs\A" has the head srv, docs and leaves "A" for Descend,
  // whose base is then the share.
  for (; i < pieces.size() && head.size() < 2; ++i) {
    std::string p = StripTrailingDotsAndBlanks(pieces[i]);
    if (p.empty() || p == "." || p == "..") continue;
    head.push_back(LCase(p));
  }
  fs::path base = UncFolder();
  for (const std::string& h : head)
    base /= h;
  return Descend(base, std::vector<std::string>(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                                                pieces.end()));
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// An empty or longer letter, or a folder that is not absolute, means there is no host drive.
std::optional<HostDrive> HostDriveFrom(const std::string& letter, const std::string& folder) {
  if (letter.size() != 1 || !IsLetter(letter[0])) return std::nullopt;
  HostDrive drive;
  drive.letter = Upper(letter[0]);
  drive.folder = folder;
  if (drive.folder.empty() || !drive.folder.is_absolute()) return std::nullopt;
  return drive;
}

// What the root's settings say of a drive letter, read at once: the share it is mapped to
// (empty when none) and the host drive.
struct DriveSettings {
  std::string mapped;
  std::optional<HostDrive> hostDrive;
};

// The values come back in the order of the queries: the mapping, then the host drive's letter and
// its folder, with Z and / as defaults.
DriveSettings DriveSettingsOf(char letter) {
  const std::vector<std::string> values =
      GetIniStrings(RootSettingsFile(), {{"network drives", std::string(1, letter) + ":", ""},
                                         {"host drive", "letter", "Z"},
                                         {"host drive", "folder", "/"}});
  return {values[0], HostDriveFrom(values[1], values[2])};
}

}  // namespace

std::optional<HostDrive> HostDriveSetting() {
  return HostDriveFrom(RootSetting("host drive", "letter", "Z"),
                       RootSetting("host drive", "folder", "/"));
}

ResolvedPath ResolvePathEx(std::string_view text) {
  ResolvedPath r;
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
    r.kind = PathKind::kDrive;
    r.drive = Upper(text[0]);
    const auto [mapped, hostDrive] = DriveSettingsOf(r.drive);
    // A mapping comes before the host drive, and that before the drive folder. Only a mapping that
    // starts with two backslashes is followed.
    if (!mapped.empty() && mapped.rfind("\\\\", 0) == 0) {
      // With N: mapped to "\\srv\docs", "N:\a" becomes "srv\docs\\a"; the doubled separator gives
      // an empty piece, which is dropped.
      std::string joined = mapped.substr(2) + "\\" + std::string(text.substr(2));
      r.host = ResolveUnc(joined);
    } else if (hostDrive && hostDrive->letter == r.drive) {
      r.host = Descend(hostDrive->folder, SplitPieces(text.substr(2)));
    } else {
      r.host = Descend(DriveFolder(r.drive), SplitPieces(text.substr(2)));
    }
    return r;
  }
  if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    r.kind = PathKind::kUnc;
    r.host = ResolveUnc(text.substr(2));
    return r;
  }
  std::string host(text);
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  r.host = fs::path(host);
  return r;
}

fs::path ResolvePath(std::string_view text) {
  return ResolvePathEx(text).host;
}

std::optional<std::string> ToPlatformPath(const fs::path& host) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(host, ec), ec);
  if (ec) return std::nullopt;
  // The names of `p` below `base`, empty for the base itself, nullopt when `p` lies elsewhere.
  // Whole pieces are compared, so "/r/drives2" is not taken to be inside "/r/drives".
  auto under = [&](const fs::path& base) -> std::optional<std::vector<std::string>> {
    std::error_code e2;
    fs::path b = fs::weakly_canonical(fs::absolute(base, e2), e2);
    if (e2) return std::nullopt;
    auto bi = b.begin();
    auto pi = p.begin();
    for (; bi != b.end(); ++bi, ++pi) {
      if (pi == p.end() || *bi != *pi) return std::nullopt;
    }
    std::vector<std::string> rest;
    for (; pi != p.end(); ++pi) {
      if (!pi->empty()) rest.push_back(pi->string());
    }
    return rest;
  };
  auto join = [](const std::vector<std::string>& parts, size_t from) {
    std::string s;
    for (size_t i = from; i < parts.size(); ++i)
      s += "\\" + parts[i];
    return s;
  };
  if (auto rest = under(DrivesFolder())) {
    // The folder that holds the drives has no platform name, nor has an entry in it whose name is
    // not a single letter.
    if (rest->empty() || (*rest)[0].size() != 1 || !IsLetter((*rest)[0][0])) return std::nullopt;
    std::string tail = join(*rest, 1);
    // The names c, a, b give "C:\a\b"; c alone has an empty tail and gives "C:\".
    return std::string(1, Upper((*rest)[0][0])) + ":" + (tail.empty() ? "\\" : tail);
  }
  if (auto rest = under(UncFolder())) {
    // A host without a share is not a complete UNC name.
    if (rest->size() < 2) return std::nullopt;
    // join already puts one backslash before the host, so one more makes the leading pair.
    return "\\" + join(*rest, 0);
  }
  return std::nullopt;
}

std::optional<std::string> PlatformName(const fs::path& host) {
  if (auto inRoot = ToPlatformPath(host)) return inRoot;
  std::optional<HostDrive> drive = HostDriveSetting();
  if (!drive) return std::nullopt;
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(fs::absolute(host, ec), ec);
  if (ec) return std::nullopt;
  const fs::path base = fs::weakly_canonical(drive->folder, ec);
  if (ec) return std::nullopt;
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // the empty name after a trailing separator
    if (pi == p.end() || *bi != *pi) return std::nullopt;
  }
  std::string name(1, drive->letter);
  name += ":";
  for (; pi != p.end(); ++pi) {
    if (!pi->empty() && pi->string() != "/") name += "\\" + pi->string();
  }
  // Nothing was added for the host drive's own folder, and its root is written "Z:\", not "Z:".
  if (name.size() == 2) name += "\\";
  return name;
}

std::vector<char> DriveLetters() {
  std::vector<char> letters;
  const std::optional<HostDrive> hostDrive = HostDriveSetting();
  // Each letter is tried once, so one that has both a folder and a mapping is still listed once,
  // and the result is in order.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::error_code ec;
    if (fs::is_directory(DriveFolder(letter), ec) ||
        !RootSetting("network drives", std::string(1, letter) + ":").empty() ||
        (hostDrive && hostDrive->letter == letter)) {
      letters.push_back(letter);
    }
  }
  return letters;
}

std::string DisplayPath(const fs::path& host) {
  if (auto p = ToPlatformPath(host)) return *p;
  return host.string();
}

bool HasInvalidNameCharacters(std::string_view text, bool allowWildcards, bool hostNames) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return true;
    if (hostNames) continue;
    if (c == '<' || c == '>' || c == '|' || c == '"') return true;
    if (!allowWildcards && (c == '*' || c == '?')) return true;
  }
  return false;
}

bool OnHostFileSystem(std::string_view path) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return false;
  // Text without a drive letter is a host path, the empty text included.
  if (path.size() < 2 || !IsLetter(path[0]) || path[1] != ':') return true;
  const char letter = Upper(path[0]);
  const auto [mapped, hostDrive] = DriveSettingsOf(letter);
  return mapped.empty() && hostDrive && hostDrive->letter == letter;
}

}  // namespace plat
