#include "win/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "automation/text.h"
#include "win/path.h"
#include "win/root.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

std::string CutAtNul(std::string_view s) {
  size_t nul = s.find('\0');
  return std::string(nul == std::string_view::npos ? s : s.substr(0, nul));
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

uint32_t SettingNumber(std::string_view key, uint32_t def) {
  std::string v = Trim(RootSetting("system", key));
  if (v.empty()) return def;
  return static_cast<uint32_t>(Val(v));
}

}  // namespace

bool GetUserName(std::string& name) {
  name = RootSetting("system", "user");
  if (!name.empty()) return true;
  for (const char* var : {"USER", "LOGNAME"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      name = v;
      return true;
    }
  }
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    name = pw->pw_name;
    return true;
  }
  name.clear();
  return false;
}

bool GetVersionEx(OsVersionInfo& info) {
  if (info.size != 148 && info.size != 156) return false;
  info.platformId = SettingNumber("platform_id", kVerPlatformWin32Nt);
  bool nt = info.platformId == kVerPlatformWin32Nt;
  info.majorVersion = SettingNumber("major", nt ? 5 : 4);
  info.minorVersion = SettingNumber("minor", nt ? 1 : 10);
  info.buildNumber = SettingNumber("build", nt ? 2600 : 2222);
  info.csdVersion = RootSetting("system", "csd", nt ? "Service Pack 2" : "");
  return true;
}

uint32_t GetDriveType(std::string_view rootPath) {
  std::string root = CutAtNul(rootPath);
  if (root.empty()) return kDriveFixed;
  if (IsLetter(root[0]) && root.size() >= 2 && root[1] == ':') {
    if (root.size() > 3 || (root.size() == 3 && root[2] != '\\' && root[2] != '/')) {
      return kDriveNoRootDir;
    }
    std::string letter = UCase(root.substr(0, 1));
    if (!RootSetting("network drives", letter + ":").empty()) return kDriveRemote;
    std::error_code ec;
    return fs::is_directory(DriveFolder(letter[0]), ec) ? kDriveFixed : kDriveNoRootDir;
  }
  if (root.rfind("\\\\", 0) == 0) {
    // \\host\share\ : exactly two names.
    std::string rest = root.substr(2);
    if (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.pop_back();
    size_t sep = rest.find_first_of("\\/");
    if (sep == std::string::npos || sep == 0 || sep + 1 >= rest.size() ||
        rest.find_first_of("\\/", sep + 1) != std::string::npos) {
      return kDriveNoRootDir;
    }
    std::error_code ec;
    return fs::is_directory(ResolvePath(root), ec) ? kDriveRemote : kDriveNoRootDir;
  }
  return kDriveNoRootDir;
}

int32_t WNetGetConnection(std::string_view localName, char* remoteName, uint32_t* length) {
  std::string local = CutAtNul(localName);
  if (local.size() != 2 || !IsLetter(local[0]) || local[1] != ':') return kErrorBadDevice;
  std::string unc = RootSetting("network drives", UCase(local));
  if (unc.empty()) return kErrorNotConnected;
  if (length == nullptr) return 87;
  auto needed = static_cast<uint32_t>(unc.size() + 1);
  if (remoteName == nullptr || *length < needed) {
    *length = needed;
    return 234;
  }
  std::memcpy(remoteName, unc.c_str(), needed);
  return 0;
}

bool InternetGetConnectedState(uint32_t* flags) {
  bool connected = Val(RootSetting("network", "connected", "1")) != 0;
  if (flags != nullptr) *flags = connected ? kInternetConnectionLan : 0;
  return connected;
}

}  // namespace plat
