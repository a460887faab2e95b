// Every member that prints, when its print job fails: the call ends at once with the job's
// reason, long before the wait for the job's file runs out ([corvane] file_wait_s), and keeps
// the earlier target. The members are the objects the server hands out, on a root made by
// setup with the office, Distiller and Acrobat servers, the printers, keyrelay and Notepad.
//
// Time is the platform's virtual clock. While a job runs, short pauses pass in real time so
// that the printer can work; once the job has ended none does, so a call that missed the end
// would run to its bound at once (600 virtual seconds in a moment). The print pause lasts until
// the job has ended: the job fails during the pause, as on a machine where the pause is 2 s and
// the job fails within one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "automation/testing/error_of.h"
#include "automation/text.h"
#include "office_root.h"
#include "pipeline.h"
#include "print/jobs.h"
#include "setup.h"
#include "tmpfs_mounts.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::Variant;
using plat::testing::ErrorFrom;

Variant List(const std::vector<Variant>& items) {
  return Variant(plat::VArray(0, items));
}

// A member that prints, and a call of it with a target and a source.
struct Member {
  const char* name;
  std::string source;  // in C:\in
  std::string kind;    // what it writes: "pdf" or "ps"
  // The job goes to the PDF printer, whose save dialog keyrelay answers; else the application
  // prints into a file and the Distiller distils it.
  bool printer;
  // The printer writes parts in the temporary folder, which are then merged into the target.
  bool parts;
  std::function<void(_Vornelle&, const std::string& target, const std::string& source)> call;
};

void PrintTo(const Member& m, std::ostream* out) {
  *out << m.name;
}

// The converters' root made by setup (office_root.h), with drawings going through the
// Distiller printer too, C:\in beside it, and the object the server hands out.
class PrintingRoot : public testing::OfficeRoot {
 protected:
  std::shared_ptr<plat::Object> object;

  _Vornelle& v() { return static_cast<_Vornelle&>(*object); }

  void SetUp() override {
    OfficeRoot::SetUp();
    if (HasFatalFailure()) return;
    plat::RegWriteString(plat::kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion",
                         "", "6.0");
    fs::create_directories(Host("C:\\in"));
    object = NewVornelle();
    v().put_TempFilePath("C:\\tmp");
  }
};

class FailedPrintJobs : public PrintingRoot, public ::testing::WithParamInterface<Member> {
 protected:
  int32_t jobsBefore = 0;  // the newest job of the root when the row began
  testing::TmpfsMounts mounts;

  void SetUp() override {
    PrintingRoot::SetUp();
    if (HasFatalFailure()) return;
    clock.OnSleep([this](uint32_t ms) {
      if (ms == kPrintPauseMs && plat::print::NewestJobId() > jobsBefore) {
        const int32_t job = plat::print::NewestJobId();
        ASSERT_TRUE(plat::print::WaitForJob(job, std::chrono::minutes(2)))
            << "job " << job << " did not end";
        return;
      }
      if (ms < 100 && !AJobEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    MakeSource();
  }

  bool AJobEnded() const {
    for (int32_t id = plat::print::NewestJobId(); id > jobsBefore; --id) {
      const std::optional<plat::print::JobStatus> job = plat::print::GetJob(id);
      if (job && job->state != plat::print::JobState::kSpooled &&
          job->state != plat::print::JobState::kPrinting)
        return true;
    }
    return false;
  }

  void MakeSource() {
    const std::string source = GetParam().source;
    const std::string ext = fs::path(source).extension().string();
    const std::string host = Host(source);
    if (ext == ".docx") {
      fs::copy_file(fs::path(DOCUMENTS_DIR) / "headings.docx", host);
    } else if (ext == ".pptx") {
      fs::copy_file(fs::path(DOCUMENTS_DIR) / "paragraph-spacing.pptx", host);
    } else if (ext == ".xlsx") {
      ASSERT_EQ(
          std::system(("/usr/bin/python3 '" MAKE_OFFICE_FILES "' xlsx '" + host + "'").c_str()), 0);
    } else if (ext == ".vsdx" || ext == ".dxf") {
      ASSERT_EQ(std::system(("/usr/bin/python3 '" MAKE_DRAWINGS_SCRIPT "' " + ext.substr(1) + " '" +
                             host + "'")
                                .c_str()),
                0);
    } else {
      std::ofstream(host, std::ios::binary) << "Plain notes\r\nSecond line\r\n";
    }
  }

  // A small tmpfs at the folder, holding an earlier target `t.<kind>`; false when none can be
  // mounted (not root).
  bool MountWithEarlierTarget(const std::string& folder) {
    if (!mounts.Mount(folder, "2m")) return false;
    const fs::path target = Host(folder + "\\t." + GetParam().kind);
    if (GetParam().kind == "pdf")
      fs::copy_file(kShippedPdf, target);
    else
      std::ofstream(target, std::ios::binary) << "%!PS earlier\n%%EOF\n";
    fs::copy_file(target, root.path() / "earlier");
    return true;
  }

  // The call fails long before its bound, keeps the earlier target and names the target, never
  // the file written aside for it nor a path of the host.
  plat::AutomationError ExpectEndsAtOnce(const std::string& target) {
    jobsBefore = plat::print::NewestJobId();
    const plat::TimePoint start = plat::Now();
    const plat::AutomationError e =
        ErrorFrom([&] { GetParam().call(v(), target, GetParam().source); });
    const double seconds = std::chrono::duration<double>(plat::Now() - start).count();
    EXPECT_LT(seconds, 60) << e.description();
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description().find("was not complete within"), std::string::npos)
        << e.description();
    EXPECT_NE(e.description().find(target.substr(0, target.rfind('\\'))), std::string::npos)
        << e.description();
    EXPECT_EQ(e.description().find("flvx-"), std::string::npos) << e.description();
    EXPECT_EQ(e.description().find(root.path().string()), std::string::npos) << e.description();
    EXPECT_EQ(plat::FileText(Host(target)), plat::FileText(root.path() / "earlier"));
    return e;
  }
};

// The disk of the target full: the job cannot write its file, and the call says so.
TEST_P(FailedPrintJobs, AFullDiskEndsTheCallAtOnce) {
  if (!MountWithEarlierTarget("C:\\full")) GTEST_SKIP() << "no tmpfs can be mounted here";
  plat::CommandOutput("dd if=/dev/zero of='" + Host("C:\\full\\filler") + "' bs=4k 2>/dev/null");
  const std::string target = "C:\\full\\t." + GetParam().kind;
  const plat::AutomationError e = ExpectEndsAtOnce(target);
  // What the caller can act on, whatever the engines said on the way.
  EXPECT_EQ(e.number(), plat::kErrDiskFull);
  EXPECT_EQ(e.description(), "Disk full: there is no room left in the folder C:\\full for " +
                                 target + "; the earlier file is kept.");
}

const Member kMembers[] = {
    {"CreatePDFfromWord2", "C:\\in\\a.docx", "pdf", true, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) { v.CreatePDFfromWord2(t, s); }},
    {"CreatePDFfromExcel2", "C:\\in\\a.xlsx", "pdf", true, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromExcel2(t, s, Variant(int16_t(1)), std::string("A1:C3"));
     }},
    {"CreatePDFfromMultiExcel2", "C:\\in\\a.xlsx", "pdf", true, true,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       Variant sheets = List({Variant(int16_t(1))}), ranges = List({Variant("A1:C3")});
       v.CreatePDFfromMultiExcel2(t, s, sheets, ranges);
     }},
    {"CreatePDFfromPowerPoint2", "C:\\in\\a.pptx", "pdf", true, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromPowerPoint2(t, s);
     }},
    {"CreatePDFfromTextFile2", "C:\\in\\a.txt", "pdf", true, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromTextFile2(t, s);
     }},
    {"CreatePDFfromTextFile3", "C:\\in\\a.txt", "pdf", true, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromTextFile3(t, s);
     }},
    {"CreatePDFfromVisio", "C:\\in\\a.vsdx", "pdf", true, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) { v.CreatePDFfromVisio(t, s); }},
    {"CreatePDFfromAutoCAD", "C:\\in\\a.dxf", "pdf", true, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromAutoCAD(t, s, Variant("Model"));
     }},
    {"CreatePDFfromMultiAutoCAD", "C:\\in\\a.dxf", "pdf", true, true,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       Variant layouts = List({Variant("Model")});
       v.CreatePDFfromMultiAutoCAD(t, s, layouts);
     }},
    {"CreatePDFfromWord", "C:\\in\\a.docx", "pdf", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) { v.CreatePDFfromWord(t, s); }},
    {"CreatePSfromWord", "C:\\in\\a.docx", "ps", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) { v.CreatePSfromWord(t, s); }},
    {"CreatePDFfromExcel", "C:\\in\\a.xlsx", "pdf", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromExcel(t, s, Variant(int16_t(1)), std::string("A1:C3"));
     }},
    {"CreatePDFfromMultiExcel", "C:\\in\\a.xlsx", "pdf", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       Variant sheets = List({Variant(int16_t(1))}), ranges = List({Variant("A1:C3")});
       v.CreatePDFfromMultiExcel(t, s, sheets, ranges);
     }},
    {"CreatePSfromExcel", "C:\\in\\a.xlsx", "ps", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePSfromExcel(t, s, Variant(int16_t(1)), std::string("A1:C3"));
     }},
    {"CreatePDFfromPowerPoint", "C:\\in\\a.pptx", "pdf", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromPowerPoint(t, s);
     }},
    {"CreatePSfromPowerPoint", "C:\\in\\a.pptx", "ps", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePSfromPowerPoint(t, s);
     }},
    {"CreatePDFfromTextFile", "C:\\in\\a.txt", "pdf", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePDFfromTextFile(t, s);
     }},
    {"CreatePSfromTextFile", "C:\\in\\a.txt", "ps", false, false,
     [](_Vornelle& v, const std::string& t, const std::string& s) {
       v.CreatePSfromTextFile(t, s);
     }},
};

// A job that never writes its file (nobody answers the printer's save dialog): the call ends
// when [corvane] file_wait_s has passed on the platform clock, with its error, and the earlier
// target stays.
TEST_F(PrintingRoot, AJobThatNeverWritesEndsTheCallAtTheFileWaitBound) {
  clock.OnSleep([](uint32_t) {});  // every pause passes at once
  std::ofstream(Host("C:\\in\\a.txt"), std::ios::binary) << "Plain notes\r\n";
  fs::copy_file(kShippedPdf, Host("C:\\out\\t.pdf"));
  std::ofstream(plat::SystemFolderHost() / "keyrelay.exe") << "#!/bin/sh\nexit 0\n";
  for (const char* bound : {"7.5", "12"}) {
    SCOPED_TRACE(bound);
    plat::SetRootSetting("corvane", "file_wait_s", std::string(bound));
    const plat::TimePoint start = plat::Now();
    const plat::AutomationError e = ErrorFrom([&] {
      v().CreatePDFfromTextFile2(std::string("C:\\out\\t.pdf"), std::string("C:\\in\\a.txt"));
    });
    const double seconds = std::chrono::duration<double>(plat::Now() - start).count();
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.description(),
              "The file C:\\out\\t.pdf was not complete within " + std::string(bound) + " s.");
    EXPECT_GE(seconds, plat::Val(bound));
    EXPECT_LT(seconds, plat::Val(bound) + 1);
    EXPECT_TRUE(plat::FileText(Host("C:\\out\\t.pdf")) == plat::FileText(kShippedPdf));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryMemberThatPrints, FailedPrintJobs, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<Member>& info) {
                           return std::string(info.param.name);
                         });

// The members whose job goes to a printer.
class PrinterJobs : public FailedPrintJobs {};

// The folder of the job's file turned read-only once the job was under way (when keyrelay was
// started to answer its save dialog): the printer cannot write the file, and the call ends with
// the job's reason. (The file is the target, or a part in the temporary folder.)
TEST_P(PrinterJobs, AFolderThatTurnsReadOnlyEndsTheCallWithTheJobsReason) {
  if (!MountWithEarlierTarget("C:\\ro")) GTEST_SKIP() << "no tmpfs can be mounted here";
  if (GetParam().parts) v().put_TempFilePath("C:\\ro");
  const fs::path system = plat::SystemFolderHost();
  fs::rename(system / "keyrelay.exe", system / "keyrelay-real.exe");
  std::ofstream(system / "keyrelay.exe")
      << "#!/bin/sh\nmount -o remount,ro '" << Host("C:\\ro") << "'\nexec '"
      << (system / "keyrelay-real.exe").string() << "' \"$@\"\n";
  fs::permissions(system / "keyrelay.exe", fs::perms::owner_all);
  const std::string target = "C:\\ro\\t." + GetParam().kind;
  const plat::AutomationError e = ExpectEndsAtOnce(target);
  const std::string file = GetParam().parts ? "C:\\ro\\" : target;
  EXPECT_NE(e.description().find(" ended without writing it: the folder of " + file),
            std::string::npos)
      << e.description();
  EXPECT_NE(e.description().find(" cannot be written to."), std::string::npos) << e.description();
}

std::vector<Member> OnPrinters() {
  std::vector<Member> printing;
  for (const Member& m : kMembers)
    if (m.printer) printing.push_back(m);
  return printing;
}

INSTANTIATE_TEST_SUITE_P(EveryMemberThatPrintsOnAPrinter, PrinterJobs,
                         ::testing::ValuesIn(OnPrinters()),
                         [](const ::testing::TestParamInfo<Member>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace corvane
