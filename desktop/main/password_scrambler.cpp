/*
 * Scrambles and unscrambles passwords by shifting character codes, by an amount that depends on a
 * key and on the character's place. LoadScramblerSettings first fills a ScramblerSettings from the
 * configuration file, and hands it over once its entries have passed their checks; on failure the
 * caller's settings stay as they were. EncryptPassword and DecryptPassword then run one shared
 * routine with opposite signs, which takes the key's number from KeyValue and the offsets from the
 * settings.
 */
#include "password_scrambler.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "automation/text.h"
#include "win/files.h"
#include "win/profile.h"

namespace flvx {
namespace {

constexpr char kSection[] = "scrambler";
// The order must follow PasswordKey: name i is loaded into keys[i], which Key() reads by the
// enum's value.
constexpr std::array<const char*, kPasswordKeyCount> kKeyNames = {
    "WordOpenKey",  "WordWriteKey", "ExcelOpenKey", "ExcelWriteKey",
    "AccessRptKey", "PdfOpenKey",   "FtpUserKey",
};

bool IsKey(const std::string& key) {
  if (key.size() < 5 || key.size() > 6) return false;
  for (char c : key)
    if (c < 'a' || c > 'z') return false;
  return true;
}

bool ParseWhole(const std::string& text, int low, int high, int& out) {
  // At most nine digits keep `n` within an int. A missing entry arrives as an empty string and
  // fails here.
  if (text.empty() || text.size() > 9) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  out = n;
  return true;
}

std::string Shifted(std::string_view text, std::string_view key, const ScramblerSettings& settings,
                    int sign) {
  const int keyValue = KeyValue(key, settings);
  std::vector<char32_t> codes = plat::ToCodePoints(text);
  int counter = 0;
  for (char32_t& c : codes) {
    // The counter moves before it is used: the first character takes offsets[1], the sixth
    // offsets[0]. Characters left unchanged are counted too.
    counter = (counter + 1) % 6;
    if (c > 255) continue;
    const ScramblerOffset& entry = settings.offsets[counter];
    // With key value 10 and "add 3", the first character shifts by 10 - 3 + 1 = 8: code 250
    // becomes 258, then 2. Unscrambling gives 2 - 8 = -6, and adding 256 restores 250.
    const int shift = keyValue - entry.offset;
    const int delta = (entry.add ? shift : -shift) + counter;
    int code = (static_cast<int>(c) + sign * delta) % 256;
    if (code < 0) code += 256;
    c = static_cast<char32_t>(code);
  }
  return plat::FromCodePoints(codes);
}

}  // namespace

bool LoadScramblerSettings(const std::filesystem::path& file, ScramblerSettings& settings,
                           std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    error = "configuration file " + file.string() + " not found";
    return false;
  }
  ScramblerSettings read;
  for (int i = 0; i < kPasswordKeyCount; ++i) {
    std::string key = plat::GetIniString(file, kSection, kKeyNames[i], "");
    if (!IsKey(key)) {
      error = std::string(kKeyNames[i]) + " must be five or six lower-case letters";
      return false;
    }
    read.keys[i] = key;
  }
  if (!ParseWhole(plat::GetIniString(file, kSection, "Factor", ""), 1, 1000, read.factor) ||
      !ParseWhole(plat::GetIniString(file, kSection, "Divisor", ""), 1, 100000, read.divisor)) {
    error = "Factor and Divisor must be positive whole numbers";
    return false;
  }
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Offset" + std::to_string(i);
    std::vector<std::string> words =
        plat::Split(plat::Trim(plat::GetIniString(file, kSection, name, "")), " ");
    // Drops the empty pieces left by repeated spaces, so that two words remain.
    std::erase(words, std::string());
    ScramblerOffset entry;
    if (words.size() != 2 || (words[0] != "add" && words[0] != "subtract") ||
        !ParseWhole(words[1], 0, 99, entry.offset)) {
      error = name + " must be \"add N\" or \"subtract N\"";
      return false;
    }
    entry.add = words[0] == "add";
    read.offsets[i] = entry;
  }
  settings = read;
  return true;
}

int KeyValue(std::string_view key, const ScramblerSettings& settings) {
  int64_t sum = 0;
  // For "abcde" the sum is 495; factor 3 and divisor 2 give 742.5, so 742.
  for (char32_t c : plat::ToCodePoints(key))
    sum += c;
  if (settings.divisor <= 0) return 0;
  return static_cast<int>(
      std::floor(static_cast<double>(sum) * settings.factor / settings.divisor));
}

std::string EncryptPassword(std::string_view text, std::string_view key,
                            const ScramblerSettings& settings) {
  return Shifted(text, key, settings, +1);
}

std::string DecryptPassword(std::string_view text, std::string_view key,
                            const ScramblerSettings& settings) {
  return Shifted(text, key, settings, -1);
}

}  // namespace flvx
