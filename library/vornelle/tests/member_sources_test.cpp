// Every file a member reads is a source, and every member's sources are checked before it
// switches, starts or touches anything: through the object the server hands out, on a root
// where no application is registered (a member that got past the checks would fail with 429,
// or wait on what it read). The generator refuses a member line that names a file without
// saying what the member does with it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "automation/testing/error_of.h"
#include "corvane/identity.h"
#include "print/printers.h"
#include "vornelle_class.h"
#include "win/path.h"
#include "win/profile.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::Variant;
using plat::testing::ErrorFrom;

fs::path Host(const std::string& path) {
  return plat::ResolvePath(path);
}

class MemberSources : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::shared_ptr<plat::Object> object;

  _Vornelle& v() { return static_cast<_Vornelle&>(*object); }

  void SetUp() override {
    plat::EnsureRootLayout();
    for (const char* d : {"C:\\in", "C:\\in\\pdfs", "C:\\out"})
      fs::create_directories(Host(d));
    object = NewVornelle();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(Host(path), std::ios::binary) << bytes;
  }
};

// A job options file is read by every member that takes one: named as the target, in any
// spelling, it is refused before anything is written, and keeps its bytes.
TEST_F(MemberSources, AJobOptionsFileIsNeverOverwritten) {
  const std::string options = "<< /CompatibilityLevel 1.4 >> setdistillerparams\n";
  Write("C:\\in\\a.joboptions", options);
  Write("C:\\in\\a.ps", "%!PS\nshowpage\n");
  Write("C:\\in\\a.doc", "a document");
  using Call = std::function<void(const std::string& target, const std::string& options)>;
  const std::pair<const char*, Call> members[] = {
      {"CreatePDFfromPS",
       [&](const std::string& t, const std::string& o) {
         v().CreatePDFfromPS(t, std::string("C:\\in\\a.ps"), std::string(), false, false, o);
       }},
      {"CreatePDFfromMultiPS",
       [&](const std::string& t, const std::string& o) {
         Variant list(plat::VArray(0, {Variant("C:\\in\\a.ps")}));
         v().CreatePDFfromMultiPS(t, list, std::string(), false, false, o);
       }},
      {"CreatePDFfromWord",
       [&](const std::string& t, const std::string& o) {
         v().CreatePDFfromWord(t, std::string("C:\\in\\a.doc"), std::string(), std::string(),
                               std::string(), false, false, false, 1, false, std::string(), false,
                               false, o);
       }},
      {"CreatePDFfromExcel",
       [&](const std::string& t, const std::string& o) {
         v().CreatePDFfromExcel(t, std::string("C:\\in\\a.doc"), Variant(int16_t(1)), std::string(),
                                std::string(), std::string(), false, false, std::string(), 1,
                                std::string(), 0, 0, 0, 0, 0, 0, 0, 1, std::string(), false, false,
                                o);
       }},
      {"CreatePDFfromTextFile",
       [&](const std::string& t, const std::string& o) {
         v().CreatePDFfromTextFile(t, std::string("C:\\in\\a.doc"), false, std::string(), false,
                                   int16_t(8), 0, false, false, false, false, 1, 0.f, 0.f, 0.f, 0.f,
                                   false, std::string(), false, false, o);
       }},
      {"CreatePDFfromPowerPoint",
       [&](const std::string& t, const std::string& o) {
         v().CreatePDFfromPowerPoint(t, std::string("C:\\in\\a.doc"), -1, -1, false, std::string(),
                                     false, false, o);
       }},
  };
  for (const auto& [name, call] : members) {
    for (const char* spelled :
         {"C:\\in\\a.joboptions", "c:\\IN\\A.JOBOPTIONS", "C:\\out\\..\\in\\a.joboptions"}) {
      SCOPED_TRACE(std::string(name) + " on " + spelled);
      const plat::AutomationError e = ErrorFrom([&] { call(spelled, "C:\\in\\a.joboptions"); });
      EXPECT_EQ(e.number(), kLibraryError);
      EXPECT_NE(e.description().find("is its own source C:\\in\\a.joboptions"), std::string::npos)
          << e.description();
      EXPECT_EQ(plat::FileText(Host("C:\\in\\a.joboptions")), options);
    }
  }
}

// A source that is no file (a named pipe, whose reader would wait for a writer for ever; a
// folder) is refused with the name the caller gave, for members that write and members that
// only read alike, before the default printer is switched; one that cannot be read is refused
// too.
TEST_F(MemberSources, ASourceThatIsNoFileOrCannotBeReadIsRefusedFirst) {
  ASSERT_EQ(::mkfifo(Host("C:\\in\\pipe.txt").c_str(), 0644), 0);
  fs::create_directories(Host("C:\\in\\folder.pdf"));
  Write("C:\\in\\locked.pdf", "%PDF-1.4\n");
  fs::permissions(Host("C:\\in\\locked.pdf"), fs::perms::none);
  plat::WriteProfileString("windows", "Device", std::string("Kept Printer,winspool,FILE:"));
  const std::string before = plat::print::DefaultPrinterName();
  using Call = std::function<void(const std::string& source)>;
  const std::pair<const char*, Call> members[] = {
      {"GetNumPagesPDF", [&](const std::string& s) { v().GetNumPagesPDF(s); }},
      {"PrintPDF", [&](const std::string& s) { v().PrintPDF(s, std::string("Adobe PDF")); }},
      {"OpenPDF", [&](const std::string& s) { v().OpenPDF(s); }},
      {"FindTextInPDF", [&](const std::string& s) { v().FindTextInPDF(s, std::string("x")); }},
      {"UploadFile",
       [&](const std::string& s) {
         plat::ObjectRef none;
         v().UploadFile(none, std::string("127.0.0.1"), std::string(), s, std::string("r.pdf"));
       }},
      {"CreateTextfileFromPDF",
       [&](const std::string& s) { v().CreateTextfileFromPDF(s, std::string("C:\\out\\t.txt")); }},
      {"CreatePDFfromTextFile3",
       [&](const std::string& s) { v().CreatePDFfromTextFile3(std::string("C:\\out\\t.pdf"), s); }},
      {"CreatePDFfromMultiPDF",
       [&](const std::string& s) {
         Variant list(plat::VArray(0, {Variant(s)}));
         v().CreatePDFfromMultiPDF(std::string("C:\\out\\m.pdf"), list);
       }},
      {"SetOpenPassword", [&](const std::string& s) { v().SetOpenPassword(s, std::string("pw")); }},
  };
  const struct {
    std::string source;
    int32_t number;
    std::string said;
  } sources[] = {
      {"C:\\in\\pipe.txt", plat::kErrPathFileAccess,
       "the source C:\\in\\pipe.txt is a named pipe, not a file."},
      {"C:\\in\\folder.pdf", plat::kErrPathFileAccess,
       "the source C:\\in\\folder.pdf is a folder, not a file."},
      {"C:\\in\\locked.pdf", plat::kErrPermissionDenied,
       "the file C:\\in\\locked.pdf cannot be read."},
  };
  for (const auto& [name, call] : members) {
    for (const auto& s : sources) {
      SCOPED_TRACE(std::string(name) + " on " + s.source);
      const plat::AutomationError e = ErrorFrom([&] { call(s.source); });
      EXPECT_EQ(e.number(), s.number) << e.description();
      EXPECT_EQ(e.description(), plat::ErrorText(s.number) + ": " + s.said);
      EXPECT_EQ(e.source(), kLibraryTitle);
      EXPECT_EQ(plat::print::DefaultPrinterName(), before);
    }
  }
  EXPECT_FALSE(fs::exists(Host("C:\\out\\t.txt")));
  EXPECT_FALSE(fs::exists(Host("C:\\out\\t.pdf")));
}

// The files of a folder that a member reads (those its pattern matches) are sources too; the
// target of a merge lying in that folder is its output, not one of them.
TEST_F(MemberSources, TheFilesOfAFolderAreSources) {
  Write("C:\\in\\pdfs\\1.pdf", "%PDF-1.4\n");
  Write("C:\\in\\pdfs\\2.pdf", "%PDF-1.4\n");
  fs::permissions(Host("C:\\in\\pdfs\\2.pdf"), fs::perms::none);
  plat::AutomationError e = ErrorFrom([&] {
    v().CreatePDFfromMultiPDFinDir(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\pdfs"));
  });
  EXPECT_EQ(e.number(), plat::kErrPermissionDenied) << e.description();
  EXPECT_NE(e.description().find("C:\\in\\pdfs\\2.pdf cannot be read"), std::string::npos);
  e = ErrorFrom([&] {
    v().PrintPDFinDir(std::string("C:\\in\\pdfs\\"), std::string("*.PDF"), std::string("Any"));
  });
  EXPECT_EQ(e.number(), plat::kErrPermissionDenied) << e.description();
  // Only what the pattern matches: without the unreadable file, the member itself runs (and
  // fails here, where Acrobat is not registered); so does a merge whose target is in the folder.
  e = ErrorFrom([&] {
    v().CreatePDFfromMultiPDFinDir(std::string("C:\\out\\all.pdf"), std::string("C:\\in\\pdfs"),
                                   std::string("1.*"));
  });
  EXPECT_EQ(e.number(), plat::kErrCannotCreateObject) << e.description();
  fs::permissions(Host("C:\\in\\pdfs\\2.pdf"), fs::perms(0644));
  e = ErrorFrom([&] {
    v().CreatePDFfromMultiPDFinDir(std::string("C:\\in\\pdfs\\1.pdf"), std::string("C:\\in\\pdfs"));
  });
  EXPECT_EQ(e.number(), plat::kErrCannotCreateObject) << e.description();
}

// The generator refuses a parameter that names a file without a role, and a folder without the
// pattern that says which of its files are read.
TEST(MemberLines, TheGeneratorRefusesAFileWithoutARole) {
  plat::ScopedTestRoot root;
  const struct {
    const char* name;
    std::string lines;
    std::string said;
  } cases[] = {
      {"a file without a role", "method M -\n  strSettingsFile String opt\n",
       "strSettingsFile names a file: give it a role"},
      {"a folder without a role", "method M -\n  strDirectory String\n",
       "strDirectory names a file: give it a role"},
      {"a folder without its pattern", "method M -\n  strDirectory String folder\n",
       "M: a folder goes with its pattern"},
      {"a role that is no more", "method M -\n  strPDFFile String read\n",
       "unknown word read of strPDFFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path members = root.path() / "members";
    std::ofstream(members) << c.lines;
    const fs::path out = root.path() / "out";
    const std::string said = plat::CommandOutput(
        "python3 '" GEN_VORNELLE "' '" + members.string() + "' '" + out.string() + ".h' '" +
        out.string() + "1.cpp' '" + out.string() + "2.h' '" + out.string() + "3.cpp' 2>&1");
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace corvane
