// Logon name, OS version, drive types, network drives and the internet connection state.
// Each can be set per root in the root settings (folivex.ini, see docs/architecture.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The logon name: [system] user of the root settings, else $USER, $LOGNAME, the passwd
// entry of this account. False (name "") when none is known.
bool GetUserName(std::string& name);

// The version record as GetVersionEx fills it. `size` must be 148 (or 156 for the extended
// record) before the call, else the call fails and returns false.
struct OsVersionInfo {
  uint32_t size = 148;
  uint32_t majorVersion = 0;
  uint32_t minorVersion = 0;
  uint32_t buildNumber = 0;
  uint32_t platformId = 0;
  std::string csdVersion;
};
inline constexpr uint32_t kVerPlatformWin32Windows = 1;  // the 95/98/Me family
inline constexpr uint32_t kVerPlatformWin32Nt = 2;

// Defaults: platform 2, version 5.1, build 2600, "Service Pack 2"; [system] platform_id,
// major, minor, build and csd override them.
bool GetVersionEx(OsVersionInfo& info);

enum DriveType : uint32_t {
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};

// For a drive's root ("C:\", "C:" or "C:/"): 4 for a drive mapped to a UNC name, 3 when the
// root has a folder for the drive, else 1; a UNC share root ("\\host\share\") 4 when its
// folder exists; "" the current folder's drive (3); anything else 1.
uint32_t GetDriveType(std::string_view rootPath);

// Result codes of WNetGetConnection.
inline constexpr int32_t kErrorBadDevice = 1200;
inline constexpr int32_t kErrorNotConnected = 2250;

// The UNC name ("\\host\share") of a drive mapped in the root settings ([network drives]
// Z:=\\host\share). `localName` is "X:" (any case), optionally ended by NUL. The name and a
// NUL are written to `remoteName` when *length (its size) suffices, else *length is set to
// the size needed and 234 returned. 2250 for a drive that is not mapped, 1200 for a local
// name that is no drive.
int32_t WNetGetConnection(std::string_view localName, char* remoteName, uint32_t* length);

// True when the machine counts as connected; flags gets 2 (a LAN connection) then, 0
// otherwise. The root setting [network] connected (1 or 0) decides when it is set; without
// it the answer is the machine's own: connected when a network interface other than the
// loopback carries a default route. Nothing is sent anywhere.
inline constexpr uint32_t kInternetConnectionLan = 0x02;
bool InternetGetConnectedState(uint32_t* flags);

// True when the server of a web address answers: a TCP connection to the address's host and
// port (80 for http, 443 for https, or the port given) is made within the time bound and
// closed at once. An address without "scheme://" or with a host that cannot be resolved
// answers false.
inline constexpr int kInternetCheckTimeoutMs = 2000;
bool InternetCheckConnection(std::string_view url, int timeoutMs = kInternetCheckTimeoutMs);

}  // namespace plat
