// The platform root: the one host folder that holds the drive folders, the registry hives,
// the Windows and System folders with win.ini, the UNC folder, the spool and window folders
// and the root's own settings file. See docs/architecture.md for the layout.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The Windows folder and the System folder as the system sees them.
inline constexpr std::string_view kWindowsFolder = "C:\\WINDOWS";
inline constexpr std::string_view kSystemFolder = "C:\\WINDOWS\\system32";
// The system's temporary folder, as a drive path.
inline constexpr std::string_view kTempFolder = "C:\\WINDOWS\\TEMP";

// $FOLIVEX_ROOT when set and not empty, else $XDG_DATA_HOME/folivex, else
// $HOME/.local/share/folivex.
std::filesystem::path DefaultRoot();

// The current root of this process (DefaultRoot() until SetRoot is called). Child
// processes started through Shell receive it as FOLIVEX_ROOT.
std::filesystem::path Root();
void SetRoot(const std::filesystem::path& root);

// Parts of the current root.
std::filesystem::path DrivesFolder();            // <root>/drives
std::filesystem::path DriveFolder(char letter);  // <root>/drives/<letter, lower case>
std::filesystem::path UncFolder();               // <root>/unc
std::filesystem::path RegistryFolder();          // <root>/registry
std::filesystem::path SpoolFolder();             // <root>/spool
std::filesystem::path WindowStationFolder();     // <root>/windows
std::filesystem::path WindowsFolderHost();       // <root>/drives/c/WINDOWS
std::filesystem::path SystemFolderHost();        // <root>/drives/c/WINDOWS/system32
std::filesystem::path TempFolderHost();          // <root>/drives/c/WINDOWS/TEMP
std::filesystem::path WinIniFile();              // <root>/drives/c/WINDOWS/win.ini
std::filesystem::path RootSettingsFile();        // <root>/folivex.ini

// Sets the root back to its owner's alone when it is this user's and someone opened it to
// others (it holds the user's hives, window records and passwords).
void KeepRootPrivate();

// Creates the folders of the layout that are missing (drive C:, Windows, System and
// temporary folders, registry, UNC, spool and window folders). Never removes or rewrites anything.
// Returns false when a folder cannot be created.
bool EnsureRootLayout();

// The root's own settings (folivex.ini: logon name, OS version, network state, mapped
// drives, read-only hives). Sections and keys as documented in docs/architecture.md.
std::string RootSetting(std::string_view section, std::string_view key, std::string_view def = {});
bool SetRootSetting(std::string_view section, std::string_view key,
                    const std::optional<std::string>& value);

}  // namespace plat
