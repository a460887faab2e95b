/*
 * Answers questions about the machine (logon name, system version, drives, network) from the root
 * settings first, and in part from the host. A setting that is present decides; without it the
 * code falls back to the environment and account data, fixed version defaults or the kernel's
 * routing tables. Drive answers combine the mapped names in the settings with folders found
 * through ResolvePath. InternetCheckConnection alone consults no setting and opens a real
 * connection. Apart from the settings and the host's state nothing is kept between calls.
 */
#include "win/system.h"

#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "automation/text.h"
#include "win/path.h"
#include "win/root.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Callers may pass a buffer with its terminator and what follows it: "C:", a NUL and more text
// becomes "C:".
std::string CutAtNul(std::string_view s) {
  size_t nul = s.find('\0');
  return std::string(nul == std::string_view::npos ? s : s.substr(0, nul));
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A missing or blank setting gives the default, but "0" is a value and is used.
uint32_t SettingNumber(std::string_view key, uint32_t def) {
  std::string v = Trim(RootSetting("system", key));
  if (v.empty()) return def;
  return static_cast<uint32_t>(Val(v));
}

// A default route (destination 0) through an interface other than the loopback, in the
// kernel's IPv4 or IPv6 routing table.
bool HasDefaultRoute() {
  std::ifstream v4("/proc/net/route");
  std::string line;
  std::getline(v4, line);  // the heading
  while (std::getline(v4, line)) {
    std::istringstream fields(line);
    std::string iface, destination;
    // The first two columns are the interface and the destination in hex, so eight zeros stand for
    // 0.0.0.0.
    if (fields >> iface >> destination && iface != "lo" && destination == "00000000") return true;
  }
  std::ifstream v6("/proc/net/ipv6_route");
  while (std::getline(v6, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // A line has ten fields: destination first, its prefix length second, the interface last. The
    // length must be 00 too, because a zero destination with a longer prefix is a route to a
    // single address or a smaller range, not a default.
    if (f.size() == 10 && f[9] != "lo" && f[0] == std::string(32, '0') && f[1] == "00") return true;
  }
  return false;
}

}  // namespace

bool GetUserName(std::string& name) {
  name = RootSetting("system", "user");
  if (!name.empty()) return true;
  for (const char* var : {"USER", "LOGNAME"}) {
    const char* v = std::getenv(var);
    // A variable that is set but empty counts as not set, and the next source is tried.
    if (v != nullptr && *v != '\0') {
      name = v;
      return true;
    }
  }
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) {
    // The entry lives in storage that a later passwd call may overwrite, so the name is copied at
    // once.
    name = pw->pw_name;
    return true;
  }
  name.clear();
  return false;
}

bool GetVersionEx(OsVersionInfo& info) {
  if (info.size != 148 && info.size != 156) return false;
  info.platformId = SettingNumber("platform_id", kVerPlatformWin32Nt);
  // The platform picks the set of defaults for the fields below, each of which can still be
  // overridden. With only platform_id set to 1, the answer is 4.10, build 2222 and an empty
  // csdVersion.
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
    // Only the bare root passes: "C:" has two characters, "C:\" three with a separator last.
    // "C:\x" has four and gives 1.
    if (root.size() > 3 || (root.size() == 3 && root[2] != '\\' && root[2] != '/')) {
      return kDriveNoRootDir;
    }
    std::string letter = UCase(root.substr(0, 1));
    // Mapped names are looked at before folders, so a mapped drive is remote whether or not a
    // folder for it exists.
    if (!RootSetting("network drives", letter + ":").empty()) return kDriveRemote;
    // With an error code, is_directory answers false for a folder that cannot be examined instead
    // of throwing.
    std::error_code ec;
    // A drive folder of the root, or the host drive's folder.
    return fs::is_directory(ResolvePath(letter + ":\\"), ec) ? kDriveFixed : kDriveNoRootDir;
  }
  if (root.rfind("\\\\", 0) == 0) {
    // \\host\share\ : exactly two names.
    std::string rest = root.substr(2);
    // For "\\host\share\" the rest becomes "host\share" with the separator at 4, and both names
    // are present. "\\host" has no separator and "\\host\share\dir" has a second one, so both give
    // 1.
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
  // The size counts the closing NUL: "\\host\share" has 12 characters and needs 13 bytes. A null
  // remoteName is a way to ask for that size; on success *length is left as it was.
  auto needed = static_cast<uint32_t>(unc.size() + 1);
  if (remoteName == nullptr || *length < needed) {
    *length = needed;
    return 234;
  }
  std::memcpy(remoteName, unc.c_str(), needed);
  return 0;
}

bool InternetGetConnectedState(uint32_t* flags) {
  const std::string setting = Trim(RootSetting("network", "connected"));
  // Any number other than 0 means connected. The routing tables are read only when the setting is
  // blank.
  const bool connected = setting.empty() ? HasDefaultRoute() : Val(setting) != 0;
  if (flags != nullptr) *flags = connected ? kInternetConnectionLan : 0;
  return connected;
}

bool InternetCheckConnection(std::string_view url, int timeoutMs) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  const std::string scheme = LCase(url.substr(0, schemeEnd));
  std::string_view rest = url.substr(schemeEnd + 3);
  // Cuts off path, query and fragment. Without any of them find_first_of gives npos and substr
  // keeps the whole rest.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // Drops a "user:password@" part before the port is looked for, as its colon could be taken for
  // the port's.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  std::string host(rest), port = scheme == "https" ? "443" : "80";
  if (!host.empty() && host.front() == '[') {  // [v6 address]:port
    const size_t close = host.find(']');
    if (close == std::string::npos) return false;
    // For "[::1]:8080" the bracket closes at 4, so the port starts at 6 and the host is the three
    // characters from 1, "::1". The brackets must go because getaddrinfo expects the bare address.
    if (close + 1 < host.size() && host[close + 1] == ':') port = host.substr(close + 2);
    host = host.substr(1, close - 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host.resize(colon);
  }
  if (host.empty() || port.empty()) return false;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool answered = false;
  // A host can have several addresses, IPv6 and IPv4 alike; they are tried in turn until one
  // accepts.
  for (addrinfo* a = found; a != nullptr && !answered; a = a->ai_next) {
    // On a non-blocking socket connect returns at once, which lets poll below limit the wait
    // instead of the kernel's much longer timeout.
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      answered = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // A socket becomes writable when the attempt ends, even if it was refused, so SO_ERROR has
      // to tell success from failure. A timeout (0) or a failed poll (-1) counts as no answer.
      if (::poll(&p, 1, timeoutMs) == 1) {
        int error = 0;
        socklen_t length = sizeof error;
        answered = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return answered;
}

}  // namespace plat
