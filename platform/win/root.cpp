/*
 * Holds a single root path for the process and builds the other folder and file paths by appending
 * fixed names to it. A mutex guards the path, and it is filled from the environment on first use
 * unless SetRoot came first. Nothing derived is cached, so a later SetRoot moves the next answer
 * of each path function, while paths already handed out keep the old root.
 */
#include "win/root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "win/profile.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

std::mutex& RootMutex() {
  static std::mutex m;
  return m;
}

// Empty until the first Root or SetRoot. It hands out a reference, so RootMutex must be held while
// the result is used.
std::optional<fs::path>& CurrentRoot() {
  static std::optional<fs::path> root;
  return root;
}

const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

}  // namespace

fs::path DefaultRoot() {
  if (const char* r = NonEmptyEnv("FOLIVEX_ROOT")) return fs::path(r);
  if (const char* x = NonEmptyEnv("XDG_DATA_HOME")) return fs::path(x) / "folivex";
  if (const char* h = NonEmptyEnv("HOME")) return fs::path(h) / ".local" / "share" / "folivex";
  return fs::current_path() / ".folivex";
}

fs::path Root() {
  std::lock_guard<std::mutex> lock(RootMutex());
  if (!CurrentRoot()) CurrentRoot() = DefaultRoot();
  return *CurrentRoot();
}

void SetRoot(const fs::path& root) {
  std::lock_guard<std::mutex> lock(RootMutex());
  CurrentRoot() = root;
}

fs::path DrivesFolder() {
  return Root() / "drives";
}

fs::path DriveFolder(char letter) {
  // Only ASCII capitals change: 'C' gives drives/c, the same folder as 'c'.
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  return DrivesFolder() / std::string(1, letter);
}

fs::path UncFolder() {
  return Root() / "unc";
}
fs::path RegistryFolder() {
  return Root() / "registry";
}
fs::path SpoolFolder() {
  return Root() / "spool";
}
fs::path WindowStationFolder() {
  return Root() / "windows";
}
fs::path WindowsFolderHost() {
  return DriveFolder('c') / "WINDOWS";
}
fs::path SystemFolderHost() {
  return WindowsFolderHost() / "system32";
}
fs::path TempFolderHost() {
  return WindowsFolderHost() / "TEMP";
}
fs::path WinIniFile() {
  return WindowsFolderHost() / "win.ini";
}
fs::path RootSettingsFile() {
  return Root() / "folivex.ini";
}

void KeepRootPrivate() {
  // The root holds the user's hives, window records and passwords: its owner's alone.
  struct stat st {};
  // Mode 0755 has 055 in the masked bits and is set to 0700; a root already at 0700 is left
  // untouched.
  if (::stat(Root().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0)
    ::chmod(Root().c_str(), 0700);
}

bool EnsureRootLayout() {
  bool ok = true;
  {
    std::error_code ec;
    // The root is made and closed to others before its sub-folders exist. An error here is not
    // kept, because the folders below then fail and turn the result false.
    fs::create_directories(Root(), ec);
    KeepRootPrivate();
  }
  for (const fs::path& p : {SystemFolderHost(), TempFolderHost(), RegistryFolder(), UncFolder(),
                            SpoolFolder(), WindowStationFolder()}) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) ok = false;
  }
  return ok;
}

std::string RootSetting(std::string_view section, std::string_view key, std::string_view def) {
  return GetIniString(RootSettingsFile(), section, key, def);
}

bool SetRootSetting(std::string_view section, std::string_view key,
                    const std::optional<std::string>& value) {
  return WriteIniString(RootSettingsFile(), section, key, value);
}

}  // namespace plat
