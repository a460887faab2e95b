// The one path resolver: every file operation of the platform turns the system's path
// text into a host path here.
//
//   X:\a\b, X:/a/b, x:a   drive path: <root>/drives/<x>/a/b (x folded to lower case); a drive
//                         mapped to a UNC name in the root settings resolves as that name;
//                         the host drive (Z: unless the root says otherwise) is the host's
//                         own file system: Z:\usr\bin is /usr/bin
//   \\host\share\a        UNC path: <root>/unc/<host>/<share>/a (host and share lower case)
//   anything else         host path, used as it is, with "\" read as "/"
//
// In drive and UNC paths "\" and "/" both separate, "." and empty pieces are dropped, ".."
// climbs one level but never above the drive root (or the share), trailing dots and blanks
// of a name are dropped as the platform does, and each name matches an existing entry
// without regard to ASCII case (an exact match wins; a missing entry keeps the case given).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class PathKind { kDrive, kUnc, kHost };

struct ResolvedPath {
  PathKind kind = PathKind::kHost;
  std::filesystem::path host;  // where the path lives on this machine
  char drive = 0;              // drive letter (upper case) of a drive path, else 0
};

ResolvedPath ResolvePathEx(std::string_view text);
std::filesystem::path ResolvePath(std::string_view text);

// The reverse: a host path inside a drive folder as "C:\a\b" ("C:\" for the drive's root),
// inside the UNC folder as "\\host\share\a"; nullopt for any other host path.
std::optional<std::string> ToPlatformPath(const std::filesystem::path& host);

// The drive that shows the host's own file system, as the root settings say
// ([host drive] letter, default Z, empty for none; folder, default /): its letter (upper
// case) and the host folder at its root. nullopt when the root switches it off.
struct HostDrive {
  char letter = 0;
  std::filesystem::path folder;
};
std::optional<HostDrive> HostDriveSetting();

// The name every host file has on the platform: the drive or UNC path of ToPlatformPath
// inside the root, else its path on the host drive ("Z:\home\ann\a.doc"). nullopt only for
// a file outside the host drive's folder, or when there is no host drive.
std::optional<std::string> PlatformName(const std::filesystem::path& host);

// The drive letters of the platform, A to Z: the root's drive folders, the mapped network
// drives and the host drive.
std::vector<char> DriveLetters();

// The path text as the system would show it: the platform form when the host path lies in
// the root, else the host path itself.
std::string DisplayPath(const std::filesystem::path& host);

// True when the text holds a character that no platform file name may hold (control
// characters, < > | "); wildcards count too unless `allowWildcards`. With `hostNames` (a path
// of the host's own file system, see OnHostFileSystem) only control characters count: the
// host's names may hold the others, and its files are named as they are.
bool HasInvalidNameCharacters(std::string_view text, bool allowWildcards = false,
                              bool hostNames = false);

// Whether a path of the system names a place of the host's own file system: a host path, or
// a path on the host drive (not one a network mapping of that letter takes).
bool OnHostFileSystem(std::string_view path);

}  // namespace plat
