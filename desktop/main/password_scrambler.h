// The password scrambler: a keyed, position-dependent shift of character codes that keeps
// the length of the text. Its seven keys, the derivation factor and divisor and the offset
// table are settings of the installation, read from the configuration file "flvx.conf" in
// the program folder; none of them is written into the program.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace flvx {

// The kinds of stored password, one key each.
enum class PasswordKey {
  WordOpen,      // word.Password
  WordWrite,     // word.WritePassword
  ExcelOpen,     // excel.Password
  ExcelWrite,    // excel.WritePassword
  AccessReport,  // accessrpt.Password
  PdfOpen,       // setting Password
  FtpUser,       // setting UserPswd
};
inline constexpr int kPasswordKeyCount = 7;

struct ScramblerOffset {
  bool add = true;  // add the shift when scrambling (subtract when false)
  int offset = 0;
};

struct ScramblerSettings {
  std::array<std::string, kPasswordKeyCount> keys;
  int factor = 0;
  int divisor = 1;
  std::array<ScramblerOffset, 6> offsets;

  const std::string& Key(PasswordKey k) const { return keys[static_cast<int>(k)]; }
};

// The name of the configuration file beside the program, and the names of its entries.
inline constexpr char kScramblerConfigFile[] = "flvx.conf";

// Reads the scrambler's section of a configuration file (a host path). False, with the
// reason in `error`, when the file or an entry is missing or malformed: a key must be five
// or six lower-case letters, the factor and divisor positive whole numbers, and each of the
// six offsets "add N" or "subtract N" with N a whole number from 0 to 99.
bool LoadScramblerSettings(const std::filesystem::path& file, ScramblerSettings& settings,
                           std::string& error);

// The key value: the sum of the key's character codes times the factor, divided by the
// divisor, rounded down.
int KeyValue(std::string_view key, const ScramblerSettings& settings);

// Scrambles and unscrambles; each returns one character for each character of `text`.
// Codes are taken modulo 256, so the two are exact inverses for every text of characters
// 0-255; a character above 255 (which the code page cannot hold) passes unchanged.
std::string EncryptPassword(std::string_view text, std::string_view key,
                            const ScramblerSettings& settings);
std::string DecryptPassword(std::string_view text, std::string_view key,
                            const ScramblerSettings& settings);

}  // namespace flvx
