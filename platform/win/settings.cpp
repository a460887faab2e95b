/*
 * Maps application, section and key to a registry key path and value name under the current user's
 * hive. Writing and deleting turn a registry failure into one invalid-call error, whereas reading
 * keeps the registry's result code, so that an absent setting gives the default and a locked or
 * damaged store raises an error of its own.
 */
#include "win/settings.h"

#include <optional>
#include <string>

#include "automation/error.h"
#include "win/clock.h"
#include "win/registry.h"

namespace plat {

namespace {

// Application "App" with section "Main" gives kSettingsKey\App\Main. An empty section gives the
// application's own key, which DeleteSetting uses to remove all its sections at once.
std::string SectionPath(std::string_view app, std::string_view section) {
  std::string p = std::string(kSettingsKey) + "\\" + std::string(app);
  if (!section.empty()) p += "\\" + std::string(section);
  return p;
}

}  // namespace

void SaveSetting(std::string_view app, std::string_view section, std::string_view key,
                 std::string_view value) {
  if (app.empty() || section.empty() || key.empty()) Raise(kErrInvalidCall);
  if (RegWriteString(kHkeyCurrentUser, SectionPath(app, section), key, value) != kErrorSuccess) {
    Raise(kErrInvalidCall);
  }
}

namespace {

// One read of a setting: the registry's result and, on success, the stored text (nullopt for
// a value of another type).
int32_t ReadSetting(const std::string& path, std::string_view key,
                    std::optional<std::string>& text) {
  HKey k = 0;
  int32_t rc = RegOpenKeyEx(kHkeyCurrentUser, path, 0, kKeyQueryValue, &k);
  if (rc != kErrorSuccess) return rc;
  uint32_t type = 0;
  uint32_t size = 0;
  // The first query passes no buffer and only learns type and size; the second fills a buffer of
  // exactly that size. A value of zero bytes skips the second query and ends as empty text.
  rc = RegQueryValueEx(k, key, &type, nullptr, &size);
  std::string data(size, '\0');
  if (rc == kErrorSuccess && size > 0)
    rc = RegQueryValueEx(k, key, &type, reinterpret_cast<uint8_t*>(data.data()), &size);
  RegCloseKey(k);
  if (rc != kErrorSuccess) return rc;
  text.reset();
  // The stored terminating NUL is cut off here. Data without a NUL is taken whole, since find then
  // gives npos.
  if (type == kRegSz || type == kRegExpandSz) text = data.substr(0, data.find('\0'));
  return kErrorSuccess;
}

}  // namespace

std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view def) {
  if (app.empty() || section.empty() || key.empty()) return std::string(def);
  const std::string path = SectionPath(app, section);
  std::optional<std::string> text;
  int32_t rc = ReadSetting(path, key, text);
  if (rc == kErrorTimeout) {
    // Another program held the store past the lock's bound (a stopped one, a busy moment):
    // once more after a pause.
    Sleep(kSettingsRetryPauseMs);
    rc = ReadSetting(path, key, text);
  }
  // Success without text means the value has another type, and that counts as absent.
  if (rc == kErrorSuccess) return text ? *text : std::string(def);
  if (rc == kErrorFileNotFound) return std::string(def);
  if (rc == kErrorTimeout)
    Raise(kErrPermissionDenied, "", "The settings are locked by another program.");
  if (rc == kErrorBadDb) Raise(kErrPathFileAccess, "", "The settings store is damaged.");
  Raise(kErrPathFileAccess, "",
        "The settings cannot be read (registry error " + std::to_string(rc) + ").");
}

void DeleteSetting(std::string_view app, std::string_view section, std::string_view key) {
  if (app.empty()) Raise(kErrInvalidCall);
  int32_t rc;
  if (!key.empty()) {
    // Without this check the path would name the application's own key, and the value would be
    // looked for there instead of in a section.
    if (section.empty()) Raise(kErrInvalidCall);
    HKey k = 0;
    rc = RegOpenKeyEx(kHkeyCurrentUser, SectionPath(app, section), 0, kKeyAllAccess, &k);
    if (rc == kErrorSuccess) {
      rc = RegDeleteValue(k, key);
      RegCloseKey(k);
    }
  } else {
    // With the section empty too, this removes the application's key and everything below it.
    rc = RegDeleteTree(kHkeyCurrentUser, SectionPath(app, section));
  }
  if (rc != kErrorSuccess) Raise(kErrInvalidCall);
}

}  // namespace plat
