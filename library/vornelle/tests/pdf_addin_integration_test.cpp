// CreatePDF end to end: the conversion add-in on the office engine (LibreOffice) and the
// Acrobat stand-in, registered in a root made by setup, on a document written at test time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "automation/testing/error_of.h"
#include "office_fixtures.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::testing::ErrorFrom;

using testing::Client;

// Each test starts from its own root: SetUp installs both servers there, makes the docs folder and
// then creates the library object. The tests write their input through Host, call CreatePDF with
// the Windows path of the same file, and judge what is left on the host side.
class DocumentOnAcrobat : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  // Declared after root, so it is destroyed first, while the root still stands.
  std::unique_ptr<Vornelle> v;

  void SetUp() override {
    std::string error;
    // A fatal failure here makes gtest skip the test body, so no test dereferences a null v.
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error, {ACROBAT_SERVER, PDFMAKER_SERVER}))
        << error;
    fs::create_directories(Host("C:\\docs"));
    v = std::make_unique<Vornelle>();
  }
  static fs::path Host(const std::string& path) { return plat::ResolvePath(path); }
};

TEST_F(DocumentOnAcrobat, ADocumentBecomesAPdfWithItsTextAndPages) {
  office_fixtures::DocxOptions options;
  options.pages = 3;
  office_fixtures::MakeDocx(Host("C:\\docs\\Q3 Report.docx").string(), options);
  Client(*v).CreatePDF(std::string("C:\\docs\\Q3 Report.docx"), std::string("C:\\docs\\q3 out.pdf"),
                       int16_t(0));
  const std::string pdf = Host("C:\\docs\\q3 out.pdf").string();
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(office_fixtures::PdfPages(pdf), 3);
  const std::string text = office_fixtures::PdfText(pdf);
  EXPECT_NE(text.find("PAGEMARK-01"), std::string::npos) << text;
  EXPECT_NE(text.find("PAGEMARK-03"), std::string::npos) << text;
}

TEST_F(DocumentOnAcrobat, ADocumentTheOfficeCannotReadFailsThroughTheFailurePath) {
  // The bytes open with a zip entry's signature but no archive follows. The temporary stream
  // closes at the semicolon, so the content is written before the call.
  std::ofstream(Host("C:\\docs\\broken.docx"), std::ios::binary) << "PK\x03\x04 not a zip";
  std::ofstream(Host("C:\\docs\\out.pdf")) << "old";
  auto e = ErrorFrom([&] {
    Client(*v).CreatePDF(std::string("C:\\docs\\broken.docx"), std::string("C:\\docs\\out.pdf"),
                         int16_t(0));
  });
  EXPECT_NE(e.number(), 0);
  EXPECT_EQ(e.source(), "Corvane");
  EXPECT_NE(e.description().find("cannot be read"), std::string::npos) << e.description();
  // The "old" file existed before the call, so its absence shows the failed conversion removed it.
  EXPECT_FALSE(fs::exists(Host("C:\\docs\\out.pdf")));
}

}  // namespace
}  // namespace corvane
