// Per-user settings by application, section and key, kept as REG_SZ values under
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\<application>\<section>.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

inline constexpr std::string_view kSettingsKey = "Software\\VB and VBA Program Settings";

// Writes the setting; raises 5 for an empty application, section or key, or when the store
// cannot be written.
void SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                 std::string_view value);

// The stored text, or `def` when the setting is absent. An empty stored text is returned as
// it is, not as the default. A store that another program holds locked past the lock's bound
// is read once more after a pause (kSettingsRetryPauseMs, on the platform clock); a store
// that still cannot be read raises 70 (locked) or 75 (damaged, not readable), so that the
// caller never takes the defaults for what is stored.
inline constexpr uint32_t kSettingsRetryPauseMs = 1000;
std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view def = {});

// Deletes one key, a whole section (key empty) or the application's settings (section and key
// empty); raises 5 when it does not exist.
void DeleteSetting(std::string_view app, std::string_view section = {}, std::string_view key = {});

}  // namespace plat
