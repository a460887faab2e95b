/*
 * Checks what the platform layer says about the user, the system version, drives, network
 * connections and special folders. The tests first set the answer in the temporary root, such as a
 * logon name, a platform id or a mapped drive, and then compare what the calls return. Where the
 * machine itself answers, they check only what holds anywhere. The connection check instead talks
 * to a real listening socket on the loopback address, and the last test compares folders with the
 * running program's own.
 */
#include "win/system.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"
#include "win/testing.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

TEST(System, LogonNameFromTheRootOrTheAccount) {
  ScopedTestRoot root;
  std::string name;
  // With no name set, the answer depends on the account running the test, so it only has to be
  // non-empty.
  EXPECT_TRUE(GetUserName(name));
  EXPECT_FALSE(name.empty());
  root.SetLogonName("jdoe");
  EXPECT_TRUE(GetUserName(name));
  EXPECT_EQ(name, "jdoe");
}

TEST(System, VersionRecord) {
  ScopedTestRoot root;
  OsVersionInfo info;
  ASSERT_TRUE(GetVersionEx(info));
  EXPECT_EQ(info.platformId, kVerPlatformWin32Nt);
  root.SetPlatformId(1);
  ASSERT_TRUE(GetVersionEx(info));
  EXPECT_EQ(info.platformId, kVerPlatformWin32Windows);
  OsVersionInfo wrongSize;
  // A fresh record already carries a size the call accepts; with 0 in that field it must refuse.
  wrongSize.size = 0;
  EXPECT_FALSE(GetVersionEx(wrongSize));
}

TEST(System, DriveTypes) {
  ScopedTestRoot root;
  root.MapNetworkDrive('Z', "\\\\srv\\pub");
  // A share exists when its folder lies under unc/server/share in the root. Creating srv/pub makes
  // Z: and \\srv\pub remote drives, while \\srv\none stays unknown.
  fs::create_directories(root.path() / "unc/srv/pub");
  struct Case {
    const char* root;
    uint32_t type;
  };
  for (const Case& c :
       {Case{"C:\\", kDriveFixed}, Case{"c:", kDriveFixed}, Case{"C:/", kDriveFixed},
        Case{"Q:\\", kDriveNoRootDir}, Case{"C:\\WINDOWS\\", kDriveNoRootDir},
        Case{"Z:\\", kDriveRemote}, Case{"z:", kDriveRemote}, Case{"\\\\srv\\pub\\", kDriveRemote},
        Case{"\\\\srv\\none\\", kDriveNoRootDir}, Case{"\\\\srv", kDriveNoRootDir},
        Case{"garbage", kDriveNoRootDir}}) {
    EXPECT_EQ(GetDriveType(c.root), c.type) << c.root;
  }
}

TEST(System, NetworkConnectionOfADrive) {
  ScopedTestRoot root;
  root.MapNetworkDrive('Z', "\\\\fileserver\\share");
  char buffer[255];
  uint32_t length = sizeof buffer;
  // The device name may carry its terminating NUL within its length, as here.
  ASSERT_EQ(WNetGetConnection(std::string("Z:\0", 3), buffer, &length), 0);
  EXPECT_STREQ(buffer, "\\\\fileserver\\share");
  length = sizeof buffer;
  EXPECT_EQ(WNetGetConnection("z:", buffer, &length), 0);

  // The length is capacity on the way in and needed size on the way out. Five bytes are too few,
  // so the call fails and reports what to allocate.
  length = 5;
  EXPECT_EQ(WNetGetConnection("Z:", buffer, &length), 234);
  EXPECT_EQ(length, 19u);  // the name (18 characters) and its NUL

  struct Case {
    const char* local;
    int32_t code;
  };
  // A letter with a colon is a valid device that may lack a connection, as even the local C: does;
  // other forms, including one with a backslash, are bad devices.
  for (const Case& c :
       {Case{"Y:", kErrorNotConnected}, Case{"C:", kErrorNotConnected}, Case{"ZZ", kErrorBadDevice},
        Case{"", kErrorBadDevice}, Case{"Z:\\", kErrorBadDevice}, Case{"1:", kErrorBadDevice}}) {
    length = sizeof buffer;
    EXPECT_EQ(WNetGetConnection(c.local, buffer, &length), c.code) << c.local;
  }
}

TEST(System, InternetConnectionState) {
  ScopedTestRoot root;
  // Starts at a value no answer gives, so a call that leaves the flags untouched is noticed.
  uint32_t flags = 99;
  root.SetInternetConnected(true);
  EXPECT_TRUE(InternetGetConnectedState(&flags));
  EXPECT_EQ(flags, kInternetConnectionLan);
  root.SetInternetConnected(false);
  EXPECT_FALSE(InternetGetConnectedState(&flags));
  EXPECT_EQ(flags, 0u);
  // Without the setting the machine answers; the flags follow the answer.
  SetRootSetting("network", "connected", "");
  const bool connected = InternetGetConnectedState(&flags);
  EXPECT_EQ(flags, connected ? kInternetConnectionLan : 0u);
}

// A listening socket on 127.0.0.1 with a port of the system's choosing.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The zeroed address asks for port 0, which lets the system choose one; getsockname then
    // writes the chosen port back into the address.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() { Close(); }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    // Keeps the destructor from closing the same number again after an explicit Close, when it
    // might already belong to another file.
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(System, InternetCheckConnectionAsksTheAddressesServer) {
  ScopedTestRoot root;
  root.SetInternetConnected(false);  // the machine's state does not matter here
  LoopbackListener server;
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string url;
    bool answers;
  };
  // Nothing accepts these connections: the system completes them into the listen queue of four, so
  // an answer means a connection was made, not that a page was served. More rows that connect may
  // need a longer queue.
  for (const Case& c : {
           Case{"page on the server", "http://127.0.0.1:" + port + "/sample/page.html", true},
           Case{"host only", "HTTP://127.0.0.1:" + port, true},
           Case{"query after the port", "http://127.0.0.1:" + port + "?a=1", true},
           Case{"user in front of the host", "http://me:pw@127.0.0.1:" + port + "/", true},
           Case{"no scheme", "127.0.0.1:" + port, false},
           Case{"empty host", "http://:" + port + "/", false},
           Case{"unclosed bracket", "http://[::1/", false},
       })
    EXPECT_EQ(InternetCheckConnection(c.url, 1000), c.answers) << c.name;
  // With the listener gone, the same address and port must fail, which shows that the earlier
  // answers came from the server.
  server.Close();
  EXPECT_FALSE(InternetCheckConnection("http://127.0.0.1:" + port + "/", 1000))
      << "a closed server does not answer";
}

TEST(SpecialFolders, DrivePathsWithoutTrailingBackslash) {
  ScopedTestRoot root;
  root.SetLogonName("jdoe");
  struct Case {
    int32_t csidl;
    const char* path;
  };
  for (const Case& c :
       {Case{37, "C:\\WINDOWS\\system32"}, Case{0x24, "C:\\WINDOWS"},
        Case{5, "C:\\Documents and Settings\\jdoe\\My Documents"},
        Case{0x1a, "C:\\Documents and Settings\\jdoe\\Application Data"},
        Case{0x10, "C:\\Documents and Settings\\jdoe\\Desktop"}, Case{0x26, "C:\\Program Files"}}) {
    // The old content shows that the call replaces the text rather than appending to it; after a
    // failure, as below, it is left empty.
    std::string path = "junk";
    EXPECT_EQ(GetSpecialFolderLocation(c.csidl, path), 0) << c.csidl;
    EXPECT_EQ(path, c.path);
  }
  std::string path = "junk";
  EXPECT_EQ(GetSpecialFolderLocation(0x3e8, path), kEInvalidArg);
  EXPECT_EQ(path, "");
  GetSpecialFolderLocation(37, path);
  // The drive path has to lead to the same host folder that the layer itself uses for the system
  // folder.
  EXPECT_EQ(ResolvePath(path), SystemFolderHost());
}

// Exists for its address, which lies in the test program, so looking up its module must give the
// program's own folder.
int FunctionOfTheTestProgram() {
  return 1;
}

TEST(SpecialFolders, OwnFolders) {
  // On Linux this link names the running executable, an answer independent of the code under test.
  fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(ProgramFolder(), exe.parent_path().string());
  EXPECT_EQ(ModuleFolder(reinterpret_cast<const void*>(&FunctionOfTheTestProgram)),
            ProgramFolder());
  // The platform library's own folder holds the library file.
  std::string libraryFolder = ModuleFolder(reinterpret_cast<const void*>(&ProgramFolder));
  // Looks for the library file instead of a fixed path, since the build decides where it lies.
  EXPECT_TRUE(fs::exists(fs::path(libraryFolder) / "libplat_win.so")) << libraryFolder;
}

}  // namespace
}  // namespace plat
