// The Internet Transfer control through the class registry, against pyftpdlib and against
// servers that refuse or hang, all on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "ftp_server.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace {

namespace fs = std::filesystem;
using plat::testing::ErrorFrom;
using Clock = std::chrono::steady_clock;

// Names that an address can only carry when the control knows them.
constexpr char kUser[] = "us:er@x";
constexpr char kPassword[] = "p@ss:w/rd";

void WriteRandom(const fs::path& p, size_t size) {
  std::mt19937 gen(7);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(gen());
  std::ofstream(p, std::ios::binary) << bytes;
}

class InetControl : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  fs::path served;
  plat::ObjectRef inet;

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(INET_SERVER, false, &message), plat::kSOk) << message;
    plat::SetRootSetting("inet", "connect_timeout_s", "5");
    plat::SetRootSetting("inet", "idle_timeout_s", "5");
    served = root.path() / "served";
    fs::create_directories(served / "pub");
    fs::create_directories(Host("C:\\my docs"));
    inet = plat::CreateObject("InetCtlsObjects.Inet");
  }
  static fs::path Host(const std::string& path) { return plat::ResolvePath(path); }

  // Sets the properties as a caller does and returns the address with the credentials.
  std::string Connect(const std::string& host, const std::string& user,
                      const std::string& password) {
    plat::Put(inet, "URL", host);
    plat::Put(inet, "UserName", user);
    plat::Put(inet, "Password", password);
    plat::Put(inet, "Protocol", int16_t(2));
    return "ftp://" + user + ":" + password + "@" + host;
  }

  // Runs one command and waits for its end (bounded); the seconds it took.
  double Run(const std::string& address, const std::string& operation) {
    auto start = Clock::now();
    plat::Call(inet, "Execute", {address, operation});
    while (plat::Get(inet, "StillExecuting").ToBool()) {
      if (Clock::now() - start > std::chrono::seconds(60)) {
        ADD_FAILURE() << "still executing after 60 s: " << operation;
        plat::Call(inet, "Cancel");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }
  int32_t Code() { return plat::Get(inet, "ResponseCode").ToLong(); }
  std::string Info() { return plat::Get(inet, "ResponseInfo").ToString(); }
};

TEST_F(InetControl, UploadAndDownloadAreByteIdentical) {
  inet::testing::FtpServer server(served, kUser, kPassword);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string local = "C:\\my docs\\r\xC3\xA9sum\xC3\xA9 big.bin";
  WriteRandom(Host(local), 3 * 1024 * 1024 + 17);
  const std::string address = Connect(server.host(), kUser, kPassword);

  Run(address, "CD pub");
  EXPECT_EQ(Code(), 0) << Info();
  Run(address, "PUT " + local +
                   " fr\xC3\xBC"
                   "h 1.bin");
  EXPECT_EQ(Code(), 0) << Info();
  EXPECT_EQ(plat::FileText(served / "pub" / "fr\xC3\xBCh 1.bin"), plat::FileText(Host(local)));

  const std::string back = "C:\\my docs\\back again.bin";
  Run(address, "GET fr\xC3\xBCh 1.bin " + back);
  EXPECT_EQ(Code(), 0) << Info();
  EXPECT_EQ(plat::FileText(Host(back)), plat::FileText(Host(local)));

  // An absolute folder, then the login folder's own file by an absolute name.
  std::ofstream(served / "top.txt") << "top";
  Run(address, "CD /");
  Run(address, "GET top.txt C:\\my docs\\top.txt");
  EXPECT_EQ(plat::FileText(Host("C:\\my docs\\top.txt")), "top");
  EXPECT_FALSE(plat::Get(inet, "StillExecuting").ToBool());
}

// PUT sends the file under a name of its own beside the remote file and renames it over that
// file once the whole file is there; a server that refuses to rename gets it under its name,
// as it is sent. Either way the remote file is the new one and nothing else is left there.
TEST_F(InetControl, APutReplacesTheRemoteFileByRenameWhereTheServerAllows) {
  const std::string local = "C:\\my docs\\new report.pdf";
  WriteRandom(Host(local), 300 * 1024 + 5);
  using Renaming = inet::testing::FtpServer::Renaming;
  for (const Renaming renaming : {Renaming::kAllowed, Renaming::kRefused}) {
    SCOPED_TRACE(renaming == Renaming::kAllowed ? "renames" : "refuses renames");
    fs::remove_all(served / "pub");
    fs::create_directories(served / "pub");
    std::ofstream(served / "pub" / "report.pdf") << "the earlier remote file";
    inet::testing::FtpServer server(served, kUser, kPassword, 0, renaming);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string address = Connect(server.host(), kUser, kPassword);
    Run(address, "CD pub");
    Run(address, "PUT " + local + " report.pdf");
    EXPECT_EQ(Code(), 0) << Info();
    EXPECT_EQ(plat::FileText(served / "pub" / "report.pdf"), plat::FileText(Host(local)));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(served / "pub"))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"report.pdf"});
  }
}

// A downloaded file is the caller's, no secret: a new one has the permissions the caller's
// umask gives, one it replaces keeps its own.
TEST_F(InetControl, ADownloadHasThePermissionsOfTheCallersFiles) {
  inet::testing::FtpServer server(served, kUser, kPassword);
  ASSERT_TRUE(server.ok()) << server.error();
  std::ofstream(served / "a.txt") << "remote";
  const std::string address = Connect(server.host(), kUser, kPassword);
  std::ofstream(Host("C:\\my docs\\old.txt")) << "mine";
  fs::permissions(Host("C:\\my docs\\old.txt"), fs::perms(0640));
  const mode_t mask = ::umask(022);
  Run(address, "GET a.txt C:\\my docs\\new.txt");
  Run(address, "GET a.txt C:\\my docs\\old.txt");
  ::umask(mask);
  EXPECT_EQ(Code(), 0) << Info();
  EXPECT_EQ(plat::FileText(Host("C:\\my docs\\new.txt")), "remote");
  EXPECT_EQ(plat::FileText(Host("C:\\my docs\\old.txt")), "remote");
  EXPECT_EQ(fs::status(Host("C:\\my docs\\new.txt")).permissions() & fs::perms::all,
            fs::perms(0644));
  EXPECT_EQ(fs::status(Host("C:\\my docs\\old.txt")).permissions() & fs::perms::all,
            fs::perms(0640));
}

TEST_F(InetControl, FailedCommandsLeaveTheirStateAndNoFile) {
  inet::testing::FtpServer server(served, kUser, kPassword);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string address = Connect(server.host(), kUser, kPassword);
  std::ofstream(Host("C:\\my docs\\keep.txt")) << "mine";

  // A folder that does not exist: the control stays in the login folder.
  Run(address, "CD no such folder");
  EXPECT_EQ(Code(), 550);
  EXPECT_NE(Info().find("127.0.0.1"), std::string::npos) << Info();
  Run(address, "PUT C:\\my docs\\keep.txt kept.txt");
  EXPECT_EQ(Code(), 0) << Info();
  EXPECT_EQ(plat::FileText(served / "kept.txt"), "mine");

  // A remote file that does not exist: the local file is untouched, no piece is left.
  Run(address, "GET missing.pdf C:\\my docs\\keep.txt");
  EXPECT_EQ(Code(), 550);
  Run(address, "GET missing.pdf C:\\my docs\\new.pdf");
  EXPECT_EQ(Code(), 550);
  EXPECT_EQ(plat::FileText(Host("C:\\my docs\\keep.txt")), "mine");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Host("C:\\my docs")))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
}

TEST_F(InetControl, RefusalsAndHangsEndWithinTheBounds) {
  inet::testing::FtpServer server(served, kUser, kPassword);
  ASSERT_TRUE(server.ok()) << server.error();
  inet::testing::SilentServer silent;
  // Both bounds cover the login, where the server is silent for 3 s after a wrong password.
  plat::SetRootSetting("inet", "connect_timeout_s", "6");
  plat::SetRootSetting("inet", "idle_timeout_s", "4");
  std::ofstream(Host("C:\\my docs\\a.txt")) << "a";

  struct Case {
    const char* name;
    std::string host;
    std::string password;
    int32_t code;
  };
  const Case cases[] = {
      // pyftpdlib answers a wrong password after about 3 s.
      {"wrong password", server.host(), "not-the-one", 530},
      {"nothing listens", "127.0.0.1:" + std::to_string(inet::testing::ClosedPort()), kPassword, 7},
      {"a server that never greets", "127.0.0.1:" + std::to_string(silent.port()), kPassword, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = Connect(c.host, kUser, c.password);
    double seconds = Run(address, "PUT C:\\my docs\\a.txt a.txt");
    // The root's bounds (6 s to connect, 4 s of silence) ended it, not the defaults (30, 60).
    EXPECT_LT(seconds, 30);
    EXPECT_FALSE(plat::Get(inet, "StillExecuting").ToBool());
    EXPECT_EQ(Code(), c.code) << Info();
    EXPECT_FALSE(Info().empty());
    EXPECT_EQ(Info().find(c.password), std::string::npos) << Info();
    EXPECT_EQ(Info().find(kUser), std::string::npos) << Info();
  }
  EXPECT_FALSE(fs::exists(served / "a.txt"));
}

TEST_F(InetControl, CancelEndsARunningTransfer) {
  inet::testing::SilentServer silent;
  plat::SetRootSetting("inet", "connect_timeout_s", "60");
  plat::SetRootSetting("inet", "idle_timeout_s", "60");
  const std::string address =
      Connect("127.0.0.1:" + std::to_string(silent.port()), kUser, kPassword);
  plat::Call(inet, "Execute", {address, "CD pub"});
  EXPECT_TRUE(plat::Get(inet, "StillExecuting").ToBool());
  // A second command while the first runs is refused.
  EXPECT_EQ(plat::testing::ErrorOf([&] { plat::Call(inet, "Execute", {address, "CD x"}); }), 5);
  auto start = Clock::now();
  plat::Call(inet, "Cancel");
  // Cancel ends it at once, not the bounds of 60 s.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 60);
  EXPECT_FALSE(plat::Get(inet, "StillExecuting").ToBool());
  EXPECT_NE(Info().find("cancelled"), std::string::npos) << Info();
  // Releasing the control while it runs ends the transfer too.
  plat::Call(inet, "Execute", {address, "CD pub"});
  inet.reset();
}

TEST_F(InetControl, BadCommandsRaiseAtOnceWithoutTheirSecrets) {
  const std::string address = Connect("127.0.0.1:21", kUser, kPassword);
  struct Case {
    const char* name;
    std::string address;
    std::string operation;
    int32_t number;
  };
  const Case cases[] = {
      {"local file missing", address, "PUT C:\\my docs\\none.pdf none.pdf", 53},
      {"local folder missing", address, "GET a.pdf C:\\nowhere\\a.pdf", 76},
      {"one name only", address, "PUT a.pdf", 53},
      {"unknown operation", address, "DELE a.pdf", 5},
      {"CD without a folder", address, "CD  ", 5},
      {"another protocol", "http://" + std::string(kUser) + ":" + kPassword + "@h", "CD a", 5},
      {"no host", "ftp://" + std::string(kUser) + ":" + kPassword + "@", "CD a", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = ErrorFrom([&] { plat::Call(inet, "Execute", {c.address, c.operation}); });
    EXPECT_EQ(e.number(), c.number) << e.description();
    EXPECT_EQ(e.description().find(kPassword), std::string::npos) << e.description();
    EXPECT_FALSE(plat::Get(inet, "StillExecuting").ToBool());
  }
}

TEST_F(InetControl, AnAddressSetsTheProperties) {
  plat::Put(inet, "UserName", kUser);
  plat::Put(inet, "Password", kPassword);
  plat::Put(inet, "URL", "ftp://" + std::string(kUser) + ":" + kPassword + "@127.0.0.1:2121");
  EXPECT_EQ(plat::Get(inet, "RemoteHost").ToString(), "127.0.0.1");
  EXPECT_EQ(plat::Get(inet, "RemotePort").ToLong(), 2121);
  EXPECT_EQ(plat::Get(inet, "Protocol").ToInteger(), 2);
  EXPECT_EQ(plat::Get(inet, "UserName").ToString(), kUser);
  EXPECT_EQ(plat::Get(inet, "Password").ToString(), kPassword);
  plat::Put(inet, "URL", "files.example");
  EXPECT_EQ(plat::Get(inet, "RemoteHost").ToString(), "files.example");
  EXPECT_EQ(plat::Get(inet, "RemotePort").ToLong(), 21);
  EXPECT_EQ(plat::Get(inet, "URL").ToString(), "files.example");
}

}  // namespace
