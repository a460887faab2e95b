// UploadFile and DownloadFile end to end: the Internet Transfer control registered by setup
// and pyftpdlib on 127.0.0.1, started and ended by each test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "corvane/identity.h"
#include "ftp_server.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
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

// Whether the stored file is a PDF qpdf finds sound.
bool QpdfChecks(const fs::path& pdf) {
  return std::system(("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

// Whether two files hold the same bytes, by cmp.
bool SameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

// A PDF the system ships (pdfTeX-made), as the earlier local file a failed call must keep.
const fs::path kShippedPdf = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

TEST_F(FtpTransfer, RefusalsRaiseNamingTheFileAndHostAndKeepEveryEarlierFile) {
  inet::testing::FtpServer server(served, kUser, kPassword);
  ASSERT_TRUE(server.ok()) << server.error();
  ASSERT_TRUE(fs::exists(kShippedPdf));
  const std::string local = "C:\\out files\\a.pdf";
  fs::copy_file(kShippedPdf, Host(local));
  fs::copy_file(kShippedPdf, served / "in box" / "there.pdf");
  const std::string refused = "127.0.0.1:" + std::to_string(inet::testing::ClosedPort());
  // A host that takes the connection and never answers.
  inet::testing::SilentServer silent;
  const std::string hanging = "127.0.0.1:" + std::to_string(silent.port());
  struct Case {
    const char* name;
    bool upload;
    std::string host, directory, remote, password;
    std::string named;  // what the description names besides the host
  };
  const Case cases[] = {
      {"upload, wrong password", true, server.host(), "", "a.pdf", "wrong:p@ss",
       "Uploading " + local + " as a.pdf"},
      {"upload, wrong password with a folder", true, server.host(), "in box", "a.pdf", "wrong:p@ss",
       "Changing to the remote folder in box"},
      {"upload, refused connection", true, refused, "in box", "a.pdf", kPassword,
       "Changing to the remote folder in box"},
      {"upload, refused connection without a folder", true, refused, " ", "a.pdf", kPassword,
       "Uploading " + local + " as a.pdf"},
      {"upload, a host that never answers", true, hanging, "", "a.pdf", kPassword,
       "Uploading " + local + " as a.pdf"},
      {"upload, missing remote folder", true, server.host(), "no such box", "a.pdf", kPassword,
       "Changing to the remote folder no such box"},
      {"download, missing remote file", false, server.host(), "in box", "gone.pdf", kPassword,
       "Downloading gone.pdf from " + server.host() + " to " + local},
      {"download, missing remote folder", false, server.host(), "/no such box", "there.pdf",
       kPassword, "Changing to the remote folder /no such box"},
      {"download, wrong password", false, server.host(), "", "in box/there.pdf", "wrong:p@ss",
       "Downloading in box/there.pdf"},
      {"download, refused connection", false, refused, "", "there.pdf", kPassword,
       "Downloading there.pdf from " + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = Clock::now();
    auto e = ErrorFrom([&] {
      if (c.upload)
        Client(*v).UploadFile(inet, c.host, c.directory, local, c.remote, kUser, c.password);
      else
        Client(*v).DownloadFile(inet, c.host, c.directory, local, c.remote, kUser, c.password);
    });
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The root's bounds (6 s to connect, 4 s of silence) ended it, not the defaults (30, 60).
    EXPECT_LT(seconds, 30);
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_NE(e.description().find(c.named), std::string::npos) << e.description();
    EXPECT_NE(e.description().find(c.host), std::string::npos) << e.description();
    EXPECT_EQ(e.description().find(c.password), std::string::npos);
    EXPECT_FALSE(plat::Get(inet, "StillExecuting").ToBool());
    // Nothing landed anywhere on the server, and the local file is the earlier one.
    EXPECT_FALSE(fs::exists(served / "in box" / "a.pdf"));
    EXPECT_FALSE(fs::exists(served / "a.pdf"));
    EXPECT_TRUE(SameBytes(Host(local), kShippedPdf));
    EXPECT_TRUE(QpdfChecks(Host(local)));
  }
  // No part file was left beside the local file.
  EXPECT_EQ(std::distance(fs::directory_iterator(Host("C:\\out files")), fs::directory_iterator()),
            1);
  // A local file to send that is not there: the control's error 53, naming the file.
  const std::string gone = "C:\\out files\\gone.pdf";
  auto e = ErrorFrom(
      [&] { Client(*v).UploadFile(inet, server.host(), "", gone, "gone.pdf", kUser, kPassword); });
  EXPECT_EQ(e.number(), 53);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_NE(e.description().find(gone), std::string::npos) << e.description();
  EXPECT_FALSE(fs::exists(served / "gone.pdf"));
}

// The server dies with SIGKILL while the data flows: neither direction reports success, and a
// download leaves the earlier local file as it was.
TEST_F(FtpTransfer, AServerKilledMidTransferIsAFailureAndKeepsTheEarlierLocalFile) {
  ASSERT_TRUE(fs::exists(kShippedPdf));
  const std::string local = "C:\\out files\\report.pdf";
  const fs::path big = root.path() / "big.bin";
  {
    std::mt19937 gen(7);
    std::string bytes(2'000'000, '\0');
    for (char& ch : bytes)
      ch = static_cast<char>(gen());
    std::ofstream(big, std::ios::binary) << bytes;
  }
  struct Case {
    const char* name;
    bool upload;
  };
  for (const Case c : {Case{"upload", true}, Case{"download", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove(served / "in box" / "big.pdf");
    fs::remove(Host(local));
    if (c.upload) {
      fs::copy_file(big, Host(local));
      fs::copy_file(kShippedPdf, served / "in box" / "big.pdf");
    } else {
      fs::copy_file(big, served / "in box" / "big.pdf");
      fs::copy_file(kShippedPdf, Host(local));
    }
    // 200 kB a second: the 2 MB would take ten.
    inet::testing::FtpServer server(served, kUser, kPassword, 200'000);
    ASSERT_TRUE(server.ok()) << server.error();
    // The caller's message loop, run while the call waits on the control, kills the server as
    // soon as the first bytes have arrived on the receiving side.
    bool killed = false;
    plat::SetMessagePump([&] {
      if (killed) return;
      uintmax_t arrived = 0;
      std::error_code ec;
      const fs::path receiving = c.upload ? served / "in box" : Host("C:\\out files");
      for (const auto& entry : fs::directory_iterator(receiving, ec))
        if (entry.path().filename().string().rfind(c.upload ? "big.pdf.flvx-put-" : ".flvx-get-",
                                                   0) == 0)
          arrived += entry.file_size(ec);
      if (arrived > 0) {
        server.Kill();
        killed = true;
      }
    });
    auto e = ErrorFrom([&] {
      if (c.upload)
        Client(*v).UploadFile(inet, server.host(), "in box", local, "big.pdf", kUser, kPassword);
      else
        Client(*v).DownloadFile(inet, server.host(), "in box", local, "big.pdf", kUser, kPassword);
    });
    plat::SetMessagePump(nullptr);
    EXPECT_TRUE(killed);
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_NE(e.description().find(local), std::string::npos) << e.description();
    EXPECT_NE(e.description().find(server.host()), std::string::npos) << e.description();
    if (c.upload) {
      // The remote file is the earlier one: the upload went under a name of its own.
      EXPECT_TRUE(SameBytes(served / "in box" / "big.pdf", kShippedPdf));
      EXPECT_TRUE(SameBytes(Host(local), big));
    } else {
      EXPECT_TRUE(SameBytes(Host(local), kShippedPdf));
      EXPECT_TRUE(QpdfChecks(Host(local)));
      EXPECT_EQ(
          std::distance(fs::directory_iterator(Host("C:\\out files")), fs::directory_iterator()),
          1);
    }
  }
}

// The caller killed while its upload runs: the remote file stays the earlier one, whole; what
// arrived lies beside it under the upload's own name. The next upload replaces it whole.
TEST_F(FtpTransfer, AKilledUploadLeavesTheRemoteFileWhole) {
  const std::string local = "C:\\out files\\report.pdf";
  {
    std::mt19937 gen(5);
    std::string bytes(2'000'000, '\0');
    for (char& ch : bytes)
      ch = static_cast<char>(gen());
    std::ofstream(Host(local), std::ios::binary) << bytes;
  }
  fs::copy_file(kShippedPdf, served / "in box" / "report.pdf");
  // 200 kB a second: the 2 MB would take ten.
  inet::testing::FtpServer server(served, kUser, kPassword, 200'000);
  ASSERT_TRUE(server.ok()) << server.error();
  auto arrived = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(served / "in box", ec))
      if (entry.path().filename().string().starts_with("report.pdf.flvx-put-") &&
          entry.file_size(ec) > 0)
        return true;
    return false;
  };
  const pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    try {
      Client(*v).UploadFile(inet, server.host(), "in box", local, "report.pdf", kUser, kPassword);
    } catch (...) {
    }
    ::_exit(0);
  }
  EXPECT_FALSE(plat::KillWhen(caller, arrived, std::chrono::minutes(1)))
      << "the upload ended before it was killed";
  EXPECT_TRUE(SameBytes(served / "in box" / "report.pdf", kShippedPdf));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(served / "in box"))
    if (entry.path().filename() != "report.pdf") beside.push_back(entry.path().filename());
  ASSERT_EQ(beside.size(), 1u);
  EXPECT_TRUE(beside[0].starts_with("report.pdf.flvx-put-")) << beside[0];

  fs::copy_file(kShippedPdf, Host("C:\\out files\\small.pdf"));
  std::ofstream(Host("C:\\out files\\small.pdf"), std::ios::app) << "%% the second\n";
  Client(*v).UploadFile(inet, server.host(), "in box", "C:\\out files\\small.pdf", "report.pdf",
                        kUser, kPassword);
  EXPECT_TRUE(SameBytes(served / "in box" / "report.pdf", Host("C:\\out files\\small.pdf")));
}

// A caller killed while a download flows leaves its partial file beside the local file, under
// a hidden name: the next server object made on the root removes it, though nobody writes into
// that folder again.
TEST_F(FtpTransfer, ThePartialFileOfAKilledDownloadGoesWithTheNextObject) {
  const std::string local = "C:\\out files\\report.pdf";
  fs::copy_file(kShippedPdf, Host(local));
  {
    std::mt19937 gen(5);
    std::string bytes(2'000'000, '\0');
    for (char& ch : bytes)
      ch = static_cast<char>(gen());
    std::ofstream(served / "in box" / "big.pdf", std::ios::binary) << bytes;
  }
  // 200 kB a second: the 2 MB would take ten.
  inet::testing::FtpServer server(served, kUser, kPassword, 200'000);
  ASSERT_TRUE(server.ok()) << server.error();
  auto partial = [&] {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(Host("C:\\out files")))
      if (entry.path().filename().string().starts_with(".flvx-get-")) found.push_back(entry.path());
    return found;
  };
  // The caller dies by its own hand once the first bytes have arrived.
  EXPECT_FALSE(plat::LeftBehindByKilledProcess([&] {
    plat::SetMessagePump([&] {
      for (const fs::path& p : partial())
        if (fs::file_size(p) > 0) ::raise(SIGKILL);
    });
    Vornelle caller;
    const ObjectRef control = plat::CreateObject("InetCtlsObjects.Inet");
    Client(caller).DownloadFile(control, server.host(), "in box", local, "big.pdf", kUser,
                                kPassword);
    return true;
  }));
  ASSERT_EQ(partial().size(), 1u);
  Vornelle next;
  EXPECT_EQ(partial().size(), 0u);
  EXPECT_TRUE(SameBytes(Host(local), kShippedPdf));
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
