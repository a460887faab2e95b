// UploadFile and DownloadFile end to end: the Internet Transfer control registered by setup
// and pyftpdlib on 127.0.0.1, started and ended by each test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "ftp_server.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::ObjectRef;
using plat::testing::ErrorFrom;
using Clock = std::chrono::steady_clock;

constexpr char kUser[] = "up:load@er";
constexpr char kPassword[] = "s3cr@t:pw";

using testing::Client;

// A PDF of about 5 MB made by Ghostscript: one page holding an image of random pixels,
// kept uncompressible.
bool WriteBigPdf(const fs::path& pdf) {
  const fs::path ps = pdf.parent_path() / "big.ps";
  {
    std::ofstream out(ps, std::ios::binary);
    out << "%!PS\n<< /PageSize [1300 1300] >> setpagedevice\n1300 1300 scale\n"
           "/DeviceRGB setcolorspace\n<< /ImageType 1 /Width 1300 /Height 1300 "
           "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [1300 0 0 -1300 0 1300] "
           "/DataSource currentfile >> image\n";
    std::mt19937 gen(11);
    std::string pixels(1300 * 1300 * 3, '\0');
    for (char& c : pixels)
      c = static_cast<char>(gen());
    out << pixels << "\nshowpage\n";
  }
  const std::string command =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dAutoFilterColorImages=false "
      "-sColorImageFilter=FlateEncode -dDownsampleColorImages=false -o '" +
      pdf.string() + "' '" + ps.string() + "' </dev/null";
  bool ok = std::system(command.c_str()) == 0;
  fs::remove(ps);
  return ok;
}

class FtpTransfer : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  fs::path served;
  std::unique_ptr<Vornelle> v;
  ObjectRef inet;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {INET_SERVER})) << error;
    // Above pyftpdlib's 3 s answer to a wrong password.
    plat::SetRootSetting("inet", "connect_timeout_s", "6");
    plat::SetRootSetting("inet", "idle_timeout_s", "4");
    served = root.path() / "served";
    fs::create_directories(served / "in box");
    fs::create_directories(Host("C:\\out files"));
    v = std::make_unique<Vornelle>();
    inet = plat::CreateObject("InetCtlsObjects.Inet");
  }
  static fs::path Host(const std::string& path) { return plat::ResolvePath(path); }
};

TEST_F(FtpTransfer, APdfGoesUpAndComesBackByteIdentical) {
  inet::testing::FtpServer server(served, kUser, kPassword);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string local = "C:\\out files\\all.pdf";
  ASSERT_TRUE(WriteBigPdf(Host(local)));
  ASSERT_GT(fs::file_size(Host(local)), 5'000'000u);

  Client(*v).UploadFile(inet, server.host(), "in box", local, "R\xC3\xA9sultat 1.pdf", kUser,
                        kPassword);
  EXPECT_EQ(plat::Get(inet, "ResponseCode").ToLong(), 0)
      << plat::Get(inet, "ResponseInfo").ToString();
  EXPECT_EQ(plat::FileText(served / "in box" / "R\xC3\xA9sultat 1.pdf"),
            plat::FileText(Host(local)));

  const std::string back = "C:\\out files\\back.pdf";
  Client(*v).DownloadFile(inet, server.host(), "/in box", back, "R\xC3\xA9sultat 1.pdf",
                          std::string(" ") + kUser + " ", kPassword);
  EXPECT_EQ(plat::FileText(Host(back)), plat::FileText(Host(local)));
  EXPECT_FALSE(plat::Get(inet, "StillExecuting").ToBool());
}

TEST_F(FtpTransfer, RefusalsEndWithinTheBoundsWithTheControlIdle) {
  inet::testing::FtpServer server(served, kUser, kPassword);
  ASSERT_TRUE(server.ok()) << server.error();
  std::ofstream(Host("C:\\out files\\a.pdf")) << "%PDF-1.4";
  struct Case {
    const char* name;
    std::string host;
    std::string password;
  };
  const Case cases[] = {
      {"wrong password", server.host(), "wrong:p@ss"},
      {"refused connection", "127.0.0.1:" + std::to_string(inet::testing::ClosedPort()), kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = Clock::now();
    // The control keeps the refusal in its state; the call ends normally.
    Client(*v).UploadFile(inet, c.host, "in box", "C:\\out files\\a.pdf", "a.pdf", kUser,
                          c.password);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The root's bounds (6 s to connect, 4 s of silence) ended it, not the defaults (30, 60).
    EXPECT_LT(seconds, 30);
    EXPECT_FALSE(plat::Get(inet, "StillExecuting").ToBool());
    EXPECT_NE(plat::Get(inet, "ResponseCode").ToLong(), 0);
    EXPECT_EQ(plat::Get(inet, "ResponseInfo").ToString().find(c.password), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(served / "in box" / "a.pdf"));
}

TEST_F(FtpTransfer, AMissingLocalFileIsAClearError) {
  auto e = ErrorFrom([&] {
    Client(*v).UploadFile(inet, "127.0.0.1:21", "", "C:\\out files\\none.pdf", "none.pdf", kUser,
                          kPassword);
  });
  EXPECT_EQ(e.number(), 53);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_EQ(e.description().find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace corvane
