#include "win/settings.h"

#include "automation/error.h"
#include "win/registry.h"

namespace plat {

namespace {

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

std::string GetSetting(std::string_view app, std::string_view section, std::string_view key,
                       std::string_view def) {
  if (app.empty() || section.empty() || key.empty()) return std::string(def);
  auto v = RegReadString(kHkeyCurrentUser, SectionPath(app, section), key);
  return v ? *v : std::string(def);
}

void DeleteSetting(std::string_view app, std::string_view section, std::string_view key) {
  if (app.empty()) Raise(kErrInvalidCall);
  int32_t rc;
  if (!key.empty()) {
    if (section.empty()) Raise(kErrInvalidCall);
    HKey k = 0;
    rc = RegOpenKeyEx(kHkeyCurrentUser, SectionPath(app, section), 0, kKeyAllAccess, &k);
    if (rc == kErrorSuccess) {
      rc = RegDeleteValue(k, key);
      RegCloseKey(k);
    }
  } else {
    rc = RegDeleteTree(kHkeyCurrentUser, SectionPath(app, section));
  }
  if (rc != kErrorSuccess) Raise(kErrInvalidCall);
}

}  // namespace plat
