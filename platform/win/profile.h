// Profile strings: sections of key=value lines in ini files, win.ini being the user's
// profile. Sections and keys compare without regard to ASCII case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// The value of `key` in `section` of the ini file at the host path `file`, with blanks
// removed at both ends and one pair of enclosing quotes ("" or '') removed; `def` (also
// trimmed) when the file, section or key is absent.
std::string GetIniString(const std::filesystem::path& file, std::string_view section,
                         std::string_view key, std::string_view def);

// Several values of one ini file, the file read once: for each query what GetIniString
// gives for it.
struct IniQuery {
  std::string_view section, key, def;
};
std::vector<std::string> GetIniStrings(const std::filesystem::path& file,
                                       const std::vector<IniQuery>& queries);

// Sets `key` in `section` (both created when missing; the file too, in an existing folder).
// nullopt removes the key. Lines end in CR LF; the file is replaced atomically, readable by
// its owner alone. False when the file cannot be read or written.
bool WriteIniString(const std::filesystem::path& file, std::string_view section,
                    std::string_view key, const std::optional<std::string>& value);

// The keys of `section` in the ini file at the host path `file`, in file order, trimmed
// (empty when the file or section is absent). A section that appears twice gives the keys
// of both.
std::vector<std::string> GetIniKeys(const std::filesystem::path& file, std::string_view section);

// GetProfileString on win.ini: the text; its length is the caller's size().
std::string GetProfileString(std::string_view section, std::string_view key, std::string_view def);

// Buffer form: the text is copied into `buffer`, whose size() is the buffer size in
// characters (bytes), cut to size() - 1 characters and ended by a NUL; the rest of the
// buffer keeps what it held. Returns the number of characters copied without the NUL.
uint32_t GetProfileString(std::string_view section, std::string_view key, std::string_view def,
                          std::string& buffer);

// WriteProfileString on win.ini: nonzero (true) on success. nullopt removes the key.
bool WriteProfileString(std::string_view section, std::string_view key,
                        const std::optional<std::string>& value);

}  // namespace plat
