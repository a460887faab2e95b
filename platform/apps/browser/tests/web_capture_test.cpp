// Web capture with the real Chromium: a page with its text, and every way a page can fail.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ftp_server.h"
#include "http_server.h"
#include "web_capture.h"
#include "win/testing.h"

namespace plat::browser {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(WebAddress, SchemesAndCredentials) {
  struct Case {
    const char* name;
    const char* typed;
    const char* address;
  };
  const Case cases[] = {
      {"http", "http://127.0.0.1:8000/a.html", "http://127.0.0.1:8000/a.html"},
      {"https in capitals", " HTTPS://h/ ", "HTTPS://h/"},
      {"no scheme", "www.example.com/a", "http://www.example.com/a"},
      {"host and port without scheme", "127.0.0.1:8000/a", "http://127.0.0.1:8000/a"},
      {"a file", "file:///etc/passwd", ""},
      {"ftp", "ftp://127.0.0.1/a", ""},
      {"script", "javascript:alert(1)", ""},
      {"data", "data:text/html,<p>x</p>", ""},
      {"empty", "  ", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WebAddress(c.typed), c.address) << c.name;
  EXPECT_EQ(AddressForMessages("http://anna:s3cret@h:80/a@b"), "http://h:80/a@b");
  EXPECT_EQ(AddressForMessages("http://h/a@b"), "http://h/a@b");
}

class WebCapture : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  fs::path site, out;
  void SetUp() override {
    site = root.path() / "site";
    out = root.path() / "out";
    fs::create_directories(site);
    fs::create_directories(out);
    std::ofstream(site / "report.html") << ::browser::testing::TwoPageHtml();
    std::ofstream(site / "loop.html") << "<html><body><p>x</p><script>for(;;){}</script>"
                                         "</body></html>";
  }
};

TEST_F(WebCapture, APageBecomesAPdfWithItsText) {
  ::browser::testing::HttpServer server(site);
  ASSERT_TRUE(server.ok()) << server.error();
  const fs::path pdf = out / "report.pdf";
  CaptureResult r = CapturePage(server.Url("report.html"), pdf, 60);
  ASSERT_TRUE(r.ok) << r.reason;
  EXPECT_NE(plat::CommandOutput("pdfinfo '" + pdf.string() + "'").find("Pages:           2"),
            std::string::npos);
  const std::string text = plat::CommandOutput("pdftotext '" + pdf.string() + "' -");
  EXPECT_NE(text.find("Quarterly Figures"), std::string::npos) << text;
  EXPECT_NE(text.find("Details"), std::string::npos) << text;
  EXPECT_NE(text.find("outlook for the next quarter"), std::string::npos) << text;
}

TEST_F(WebCapture, FailuresEndWithinTheBoundAndWriteNothing) {
  ::browser::testing::HttpServer server(site);
  ASSERT_TRUE(server.ok()) << server.error();
  ::inet::testing::SilentServer silent;
  struct Case {
    const char* name;
    std::string address;
    const char* reason;
  };
  const Case cases[] = {
      {"404", server.Url("missing.html"), "status 404"},
      {"refused",
       "http://127.0.0.1:" + std::to_string(::inet::testing::ClosedPort()) + "/report.html",
       "could not be reached"},
      {"not http", "file://" + (site / "report.html").string(), "not an http or https"},
      {"a server that never answers", "http://127.0.0.1:" + std::to_string(silent.port()) + "/",
       "did not answer in time"},
      {"a page that never finishes", server.Url("loop.html"), "did not finish within 4"},
      {"credentials stay out of the reason",
       "http://anna:s3cret@127.0.0.1:" + std::to_string(::inet::testing::ClosedPort()) + "/",
       "http://127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path pdf = out / "target.pdf";
    auto start = Clock::now();
    CaptureResult r = CapturePage(c.address, pdf, 4);
    // The root's bound of 4 s ended it, not the default one of 60 s.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 60);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    EXPECT_EQ(r.reason.find("s3cret"), std::string::npos) << r.reason;
    EXPECT_FALSE(fs::exists(pdf));
  }
}

}  // namespace
}  // namespace plat::browser
