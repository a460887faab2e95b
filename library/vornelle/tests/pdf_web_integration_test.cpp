// CreatePDFfromWebPage end to end: a root made by setup with the Acrobat stand-in and
// keyrelay, headless Chromium, and a web server on 127.0.0.1 started by each test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "automation/testing/error_of.h"
#include "ftp_server.h"
#include "http_server.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::testing::ErrorFrom;
using Clock = std::chrono::steady_clock;

constexpr char kTarget[] = "C:\\out\\web page.pdf";

// A PDF the system ships (pdfTeX-made), as an earlier target that a failed call must keep.
const fs::path kShippedPdf = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

bool QpdfChecks(const fs::path& pdf) {
  return std::system(("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1").c_str()) == 0;
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

using testing::Client;

class WebPageOnAcrobat : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::unique_ptr<Vornelle> v;
  std::unique_ptr<browser::testing::HttpServer> server;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER})) << error;
    plat::SetRootSetting("browser", "timeout_s", "20");
    plat::SetRootSetting("windows", "dialog_timeout_ms", "20000");
    // keyrelay's rows for error messages that never come end soon.
    plat::SetRootSetting("keyrelay", "timeout_ms", "3000");
    fs::create_directories(root.path() / "site");
    std::ofstream(root.path() / "site" / "report.html") << browser::testing::TwoPageHtml();
    fs::create_directories(Host(kTarget).parent_path());
    server = std::make_unique<browser::testing::HttpServer>(root.path() / "site");
    ASSERT_TRUE(server->ok()) << server->error();
    v = std::make_unique<Vornelle>();
  }
  static fs::path Host(const std::string& path) { return plat::ResolvePath(path); }
  void Convert(const std::string& url) {
    Client(*v).CreatePDFfromWebPage(url, std::string(kTarget), true, int16_t(0));
  }
  void ExpectTheReport() {
    const std::string pdf = Host(kTarget).string();
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_NE(plat::CommandOutput("pdfinfo '" + pdf + "'").find("Pages:           2"),
              std::string::npos);
    const std::string text = plat::CommandOutput("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Quarterly Figures"), std::string::npos) << text;
    EXPECT_NE(text.find("Details"), std::string::npos) << text;
    EXPECT_NE(text.find("outlook for the next quarter"), std::string::npos) << text;
  }
};

TEST_F(WebPageOnAcrobat, APageBecomesAPdfThroughKeyrelay) {
  Convert(server->Url("report.html"));
  ExpectTheReport();
}

TEST_F(WebPageOnAcrobat, WithoutKeyrelayTheAddressIsTypedAsKeys) {
  fs::remove(plat::ResolvePath("C:\\WINDOWS\\system32\\keyrelay.exe"));
  Convert(server->Url("report.html?a=1&b=(2)"));
  ExpectTheReport();
}

TEST_F(WebPageOnAcrobat, RefusedAndMissingPagesFailWithinTheBound) {
  plat::SetRootSetting("browser", "timeout_s", "5");
  const std::string cases[] = {
      server->Url("missing.html"),
      "http://127.0.0.1:" + std::to_string(inet::testing::ClosedPort()) + "/report.html"};
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    // The earlier target: a PDF the system ships.
    fs::copy_file(kShippedPdf, Host(kTarget), fs::copy_options::overwrite_existing);
    auto start = Clock::now();
    auto e = ErrorFrom([&] { Convert(url); });
    // The capture's bound of 5 s ended it, before the 120 s wait for the viewer window.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 120);
    EXPECT_EQ(e.number(), static_cast<int32_t>(0x80041010u)) << e.description();
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_NE(e.description().find("could not be captured"), std::string::npos);
    EXPECT_NE(e.description().find(url), std::string::npos) << e.description();
    // It is kept exactly, and sound.
    EXPECT_TRUE(SameBytes(Host(kTarget), kShippedPdf));
    EXPECT_TRUE(QpdfChecks(Host(kTarget)));
  }
}

// A caller killed with SIGKILL at several moments of a capture leaves the earlier target or
// the complete new PDF, never a part of one and never nothing.
TEST_F(WebPageOnAcrobat, ACallerKilledMidCaptureLeavesTheOldOrTheNewFile) {
  const std::string url = server->Url("report.html");
  const std::string viewer = "adobe acrobat - [" + url + "/]";
  auto savingAside = [] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Host(kTarget).parent_path(), ec))
      if (entry.path().filename().string().rfind(".flvx-save-", 0) == 0) return true;
    return false;
  };
  struct Moment {
    const char* name;
    std::function<bool()> reached;
  };
  const Moment moments[] = {
      {"at once", [] { return true; }},
      // The one-second pause before the save keeps the viewer window up.
      {"while the viewer shows the page", [&] { return plat::FindWindow("", viewer) != 0; }},
      {"while the new file is written aside", savingAside},
      {"after the call", [] { return false; }},
  };
  int replaced = 0;
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    fs::copy_file(kShippedPdf, Host(kTarget), fs::copy_options::overwrite_existing);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        Vornelle caller;
        Client(caller).CreatePDFfromWebPage(url, std::string(kTarget), true, int16_t(1));
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    plat::KillWhen(child, m.reached, std::chrono::seconds(60));
    ASSERT_TRUE(fs::exists(Host(kTarget)));
    EXPECT_TRUE(QpdfChecks(Host(kTarget)));
    if (!SameBytes(Host(kTarget), kShippedPdf)) {
      ++replaced;
      ExpectTheReport();
    }
  }
  // The call left alone replaced the target.
  EXPECT_GE(replaced, 1);
}

}  // namespace
}  // namespace corvane
