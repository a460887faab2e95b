// Small file-system helpers shared by the platform's stand-ins (not for system code).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat::detail {

// ASCII-only case folding, the way the platform compares names.
std::string FoldCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Replaces `path` with `bytes`: a temporary file beside it is written, then renamed over the
// target, so a reader sees either the old or the new content. With `durable` the file and
// the rename are flushed to disk first, so a crash also leaves one or the other (stored
// data: hives, profiles); without it, state that dies with its processes (window records,
// queued keys) skips the flushes. `mode` is the new file's permission (before the umask):
// files that may hold what a user typed (window records, queued keys) pass kPrivateFile.
// Returns false (errno set) when any step fails; the target is then untouched.
inline constexpr unsigned kSharedFile = 0644;
inline constexpr unsigned kPrivateFile = 0600;
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         bool durable = true, unsigned mode = kSharedFile);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace plat::detail
