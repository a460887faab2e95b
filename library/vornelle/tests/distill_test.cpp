// Distilling with recording fakes in the Distiller's place: the class choice, the event
// forwarding, the write-back of a blank printer name, the run file and the failure path.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "automation/class_registry.h"
#include "automation/events.h"
#include "automation/testing/error_of.h"
#include "automation/testing/recording_fake.h"
#include "automation/text.h"
#include "library_error.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Calls as a client makes them, through the interface with its defaults.
using plat::testing::ErrorOf;
using plat::testing::RecordingFake;
using testing::Client;

constexpr char kEventClass[] = "{1CD675B2-ECD1-11D1-B976-00600802DB86}";
constexpr char kSecurityClass[] = "{FC403250-51F5-4E1B-AC8C-ED9C5E551B9B}";

// The event-capable Distiller's fake: a recording fake with an event source.
class EventFake : public RecordingFake {
 public:
  EventFake(std::shared_ptr<plat::testing::CallLog> log) : RecordingFake("Distiller", log) {}
  plat::EventSource* Events() override { return &events; }
  plat::EventSource events;
};

class Distilling : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::shared_ptr<plat::testing::CallLog> log = std::make_shared<plat::testing::CallLog>();
  std::shared_ptr<EventFake> distiller = std::make_shared<EventFake>(log);
  std::shared_ptr<RecordingFake> secure = RecordingFake::Create("SecureDistiller", log);
  std::vector<std::string> raised;  // the Vornelle events a client sees, as text

  void SetUp() override {
    plat::RegisterFactory("Test.Distiller", distiller->Factory(), kEventClass);
    plat::RegisterFactory("Test.SecureDistiller", secure->Factory(), kSecurityClass);
    fs::create_directories(plat::ResolvePath("C:\\in"));
    fs::create_directories(plat::ResolvePath("C:\\out"));
    std::ofstream(plat::ResolvePath("C:\\in\\a.ps")) << "%!PS\n";
  }

  // The answer of a Distiller that works: it writes the target and reports success.
  static plat::Variant Distils(plat::Args& args) {
    std::ofstream(plat::ResolvePath(args[1].value().ToString())) << "%PDF-1.4\n";
    return plat::Variant(int16_t{1});
  }

  void SetVersion(const char* version) {
    plat::RegWriteString(plat::kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion",
                         "", version);
  }

  void Listen(Vornelle& v) {
    v.Events()->Advise(
        std::make_shared<plat::FunctionSink>([this](const std::string& name, plat::Args& args) {
          std::string text = name + "(";
          for (size_t i = 0; i < args.size(); ++i)
            text += (i ? ", " : "") + args[i].value().ToString();
          raised.push_back(text + ")");
          // A client that writes into its arguments changes nothing.
          for (auto& a : args)
            a.value() = plat::Variant("changed by the client");
        }));
  }
};

TEST_F(Distilling, ClassChoiceByVersionAndExactlyTrueFlag) {
  struct Case {
    const char* version;
    plat::Variant flag;
    bool secure;
  } cases[] = {
      {"6.0", plat::Variant(true), true},
      {"7.0", plat::Variant(true), true},
      {"5.0", plat::Variant(true), false},
      {"", plat::Variant(true), false},
      {"6.0", plat::Variant(false), false},
      {"6.0", plat::Variant(int16_t{1}), false},  // non-zero but not -1
      {"6.0", plat::Variant(int16_t{-1}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.flag.ToString());
    SetVersion(c.version);
    log->Clear();
    Vornelle v;
    v.DistilPostScript("C:\\in\\a.ps", "C:\\out\\a.pdf", plat::Variant(true), plat::Variant(false),
                       "C:\\in\\x.joboptions", c.flag);
    if (c.secure) {
      EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                                  "create SecureDistiller",
                                  "SecureDistiller.bShowWindow = True",
                                  "SecureDistiller.bSpoolJobs = False",
                                  "SecureDistiller.FileToPDF2(\"C:\\in\\a.ps\", "
                                  "\"C:\\out\\a.pdf\", \"C:\\in\\x.joboptions\", True)",
                              }));
    } else {
      EXPECT_EQ(log->Lines(), (std::vector<std::string>{
                                  "create Distiller",
                                  "Distiller.bShowWindow = True",
                                  "Distiller.bSpoolJobs = False",
                                  "Distiller.FileToPDF(\"C:\\in\\a.ps\", \"C:\\out\\a.pdf\", "
                                  "\"C:\\in\\x.joboptions\")",
                              }));
    }
    EXPECT_EQ(distiller->events.SinkCount(), 0u);  // disconnected after the call
  }
}

TEST_F(Distilling, DistillerEventsAreForwardedWhileItConverts) {
  distiller->Answers("FileToPDF", [this](plat::Args& args) {
    const std::string in = args[0].value().ToString(), out = args[1].value().ToString();
    distiller->events.Raise("OnJobStart", {in, out});
    distiller->events.Raise("OnLogMessage", {plat::Variant("working")});
    distiller->events.Raise("OnPageNumber", {plat::Variant(int32_t{1})});
    distiller->events.Raise("OnPercentDone", {plat::Variant(int32_t{100})});
    distiller->events.Raise("OnJobDone", {in, out});
    distiller->events.Raise("OnJobFail", {in, out});
    // The job's own copy of the target is untouched by what the client wrote.
    EXPECT_EQ(out, "C:\\out\\a.pdf");
    return Distils(args);
  });
  Vornelle v;
  Listen(v);
  Client(v).CreatePDFfromPS("C:\\out\\a.pdf", "C:\\in\\a.ps");
  EXPECT_EQ(raised, (std::vector<std::string>{
                        "JobStart(C:\\in\\a.ps, C:\\out\\a.pdf)",
                        "LogMessage(working)",
                        "PageNumber(1)",
                        "PercentDone(100)",
                        "JobDone(C:\\in\\a.ps, C:\\out\\a.pdf)",
                        "JobFail(C:\\in\\a.ps, C:\\out\\a.pdf)",
                    }));
  EXPECT_EQ(distiller->events.SinkCount(), 0u);
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\a.ps")));  // the input stays

  // The security-capable class raises nothing.
  SetVersion("6.0");
  raised.clear();
  secure->Answers("FileToPDF2", Distils);
  Vornelle v6;
  Listen(v6);
  Client(v6).CreatePDFfromPS("C:\\out\\a.pdf", "C:\\in\\a.ps", "", false, false, "", true);
  EXPECT_TRUE(raised.empty());
}

TEST_F(Distilling, BlankDistillerNameIsWrittenBack) {
  distiller->Answers("FileToPDF", Distils);
  for (const char* given : {"", "   ", "My Printer"}) {
    Vornelle v;
    std::string strDistiller = given;
    Client(v).CreatePDFfromPS("C:\\out\\a.pdf", "C:\\in\\a.ps", strDistiller);
    EXPECT_EQ(strDistiller, plat::Trim(given).empty() ? "Acrobat Distiller" : given);

    plat::Variant late = given;
    plat::Variant list = plat::VArray(0, {plat::Variant("C:\\in\\a.ps")});
    plat::Args args = {"C:\\out\\m.pdf", list, plat::Arg::Ref(late)};
    v.Invoke("CreatePDFfromMultiPS", plat::CallKind::Method, args);
    EXPECT_EQ(late.ToString(), plat::Trim(given).empty() ? "Acrobat Distiller" : given);
  }
}

TEST_F(Distilling, FailuresReachTheClientWithTheLibrarysSource) {
  std::ofstream(plat::ResolvePath("C:\\out\\old.pdf")) << "old";
  Vornelle v;
  // A missing input: the missing-file error before anything happens.
  try {
    Client(v).CreatePDFfromPS("C:\\out\\old.pdf", "C:\\in\\none.ps");
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "File C:\\in\\none.ps does not exist.");
  }
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\out\\old.pdf")));
  EXPECT_TRUE(log->calls().empty());

  // No Distiller on the machine: 429 with the library as source; the earlier target stays.
  plat::UnregisterClass(kEventClass, "Test.Distiller");
  try {
    Client(v).CreatePDFfromPS("C:\\out\\old.pdf", "C:\\in\\a.ps");
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), 429);
    EXPECT_EQ(e.source(), "Corvane");
  }
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\old.pdf")), "old");

  // The Distiller's own error, raised again as the library's.
  plat::RegisterFactory("Test.Distiller", distiller->Factory(), kEventClass);
  distiller->Fails("FileToPDF", 1234, "distiller broke", "Distiller");
  try {
    Client(v).CreatePDFfromPS("C:\\out\\old.pdf", "C:\\in\\a.ps");
    FAIL();
  } catch (const plat::AutomationError& e) {
    EXPECT_EQ(e.number(), 1234);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_EQ(e.description(), "distiller broke");
  }
  EXPECT_EQ(distiller->events.SinkCount(), 0u);  // emptied on the failure path
}

TEST_F(Distilling, RunFileListsTheExistingInputsInOrder) {
  std::ofstream(plat::ResolvePath("C:\\in\\c (x).ps")) << "%!PS\n";
  std::string runText;
  std::string runPath;
  bool fails = false;  // the Distiller makes no PDF of a job without pages
  distiller->Answers("FileToPDF", [&](plat::Args& args) {
    runPath = args[0].value().ToString();
    runText = plat::FileText(plat::ResolvePath(runPath));
    return fails ? plat::Variant(int16_t{0}) : Distils(args);
  });
  Vornelle v;
  plat::Variant list =
      plat::VArray(1, {plat::Variant("C:\\in\\a.ps"), plat::Variant("C:\\in\\missing.ps"),
                       plat::Variant(""), plat::Variant("C:\\in\\c (x).ps")});
  Client(v).CreatePDFfromMultiPS("C:\\out\\all.pdf", list);
  EXPECT_EQ(runPath, "C:\\out\\all.ps");
  EXPECT_EQ(runText,
            "/prun { /mysave save def\r\ndup = flush\r\nRunFile\r\nclear cleardictstack\r\n"
            "mysave restore\r\n} def\r\n\r\n(C:/in/a.ps) prun\r\n(C:/in/c (x).ps) prun\r\n");
  EXPECT_FALSE(fs::exists(plat::ResolvePath(runPath)));  // deleted after success
  EXPECT_TRUE(fs::exists(plat::ResolvePath("C:\\in\\a.ps")));

  // No input exists: the seven fixed lines, and the Distiller is still called; no PDF of
  // nothing is no success, and the earlier target stays.
  runText.clear();
  fails = true;
  EXPECT_EQ(ErrorOf([&] {
              Client(v).CreatePDFfromMultiPS("C:\\out\\all.pdf",
                                             plat::Variant(plat::VArray(0, {plat::Variant("")})));
            }),
            kLibraryError);
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\all.pdf")), "%PDF-1.4\n");
}

// The run file's name may belong to an existing file, even an input, or to a link placed
// there (leading nowhere, or to a file): that file is left alone, nothing is made where the
// link leads, and the run file takes the next name beside the target that it can make anew.
TEST_F(Distilling, RunFileNeverReplacesAnExistingFile) {
  std::ofstream(plat::ResolvePath("C:\\out\\all.ps")) << "input named like the target";
  std::ofstream(plat::ResolvePath("C:\\out\\all.1.ps")) << "another";
  fs::create_symlink(plat::ResolvePath("C:\\out\\made.ps"), plat::ResolvePath("C:\\out\\all.2.ps"));
  std::ofstream(plat::ResolvePath("C:\\in\\private.ps")) << "private";
  fs::create_symlink(plat::ResolvePath("C:\\in\\private.ps"),
                     plat::ResolvePath("C:\\out\\all.3.ps"));
  std::string runPath;
  distiller->Answers("FileToPDF", [&](plat::Args& args) {
    runPath = args[0].value().ToString();
    return Distils(args);
  });
  Vornelle v;
  Client(v).CreatePDFfromMultiPS(
      "C:\\out\\all.pdf", plat::Variant(plat::VArray(0, {plat::Variant("C:\\out\\all.ps")})));
  EXPECT_EQ(runPath, "C:\\out\\all.4.ps");
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\all.ps")), "input named like the target");
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\all.1.ps")), "another");
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\out\\made.ps")));
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\in\\private.ps")), "private");
  EXPECT_TRUE(fs::is_symlink(plat::ResolvePath("C:\\out\\all.3.ps")));
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\out\\all.4.ps")));
}

// A distil that fails takes its run file along; one a killed call left (recognisably ours)
// is replaced by the next call of the same target, and a file that is not ours is never
// touched.
TEST_F(Distilling, LeftoverRunFilesAreReplacedAndFailedCallsLeaveNone) {
  distiller->Fails("FileToPDF", 5, "the Distiller failed");
  Vornelle v;
  const plat::Variant list(plat::VArray(0, {plat::Variant("C:\\in\\a.ps")}));
  auto runFiles = [] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(plat::ResolvePath("C:\\out")))
      if (e.path().extension() == ".ps") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::string leftover =
      "/prun { /mysave save def\r\ndup = flush\r\nRunFile\r\nclear cleardictstack\r\n"
      "mysave restore\r\n} def\r\n\r\n(C:/in/a.ps) prun\r\n";
  std::ofstream(plat::ResolvePath("C:\\out\\all.ps")) << leftover;
  for (int call = 0; call < 3; ++call)
    EXPECT_EQ(ErrorOf([&] { Client(v).CreatePDFfromMultiPS("C:\\out\\all.pdf", list); }), 5);
  EXPECT_EQ(runFiles(), (std::vector<std::string>{}));

  // Beside a file of the run file's name that is not ours: the numbered leftover is ours
  // and goes, and the other file stays as it was.
  std::ofstream(plat::ResolvePath("C:\\out\\all.ps")) << "%!PS\n(an input) prun\n";
  std::ofstream(plat::ResolvePath("C:\\out\\all.1.ps")) << leftover;
  for (int call = 0; call < 3; ++call)
    EXPECT_EQ(ErrorOf([&] { Client(v).CreatePDFfromMultiPS("C:\\out\\all.pdf", list); }), 5);
  EXPECT_EQ(runFiles(), (std::vector<std::string>{"all.ps"}));
  EXPECT_EQ(plat::FileText(plat::ResolvePath("C:\\out\\all.ps")), "%!PS\n(an input) prun\n");
}

TEST_F(Distilling, ListIndexIsSixteenBits) {
  distiller->Answers("FileToPDF", Distils);
  int pumped = 0;
  plat::SetMessagePump([&] { ++pumped; });
  Vornelle v;
  // 10,000 elements: one message round per element, the existing ones listed.
  plat::VArray big(0, 9999);
  big[17] = "C:\\in\\a.ps";
  big[9999] = "C:\\in\\a.ps";
  EXPECT_EQ(
      ErrorOf([&] { Client(v).CreatePDFfromMultiPS("C:\\out\\big.pdf", plat::Variant(big)); }), 0);
  EXPECT_EQ(pumped, 10000);
  plat::SetMessagePump(nullptr);

  struct Case {
    int32_t lower, upper;
    int32_t error;
  } cases[] = {
      {32760, 32766, 0},
      {32760, 32767, 6},  // the step past 32767 overflows
      {-32769, -32768, 6},
      {-32768, -32768, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper));
    log->Clear();
    plat::VArray entries(c.lower, c.upper);
    if (c.upper >= c.lower) entries[c.lower] = "C:\\in\\a.ps";
    plat::Variant list(entries);
    try {
      Client(v).CreatePDFfromMultiPS("C:\\out\\b.pdf", list);
      EXPECT_EQ(c.error, 0);
    } catch (const plat::AutomationError& e) {
      EXPECT_EQ(e.number(), c.error);
      EXPECT_EQ(e.source(), "Corvane");
      EXPECT_TRUE(log->calls().empty());  // the Distiller was not reached
      EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\out\\b.ps")));  // nor the run file made
    }
    fs::remove(plat::ResolvePath("C:\\out\\b.ps"));
  }
  // No array, and a target too short for the run file's name.
  EXPECT_EQ(ErrorOf([&] { Client(v).CreatePDFfromMultiPS("C:\\out\\c.pdf", plat::Variant("x")); }),
            13);
  EXPECT_EQ(
      ErrorOf([&] { Client(v).CreatePDFfromMultiPS("ab", plat::Variant(plat::VArray(0, -1))); }),
      5);
}

}  // namespace
}  // namespace corvane
