// Distilling end to end: the library creates the Distiller stand-in through the class
// registry, and real Ghostscript makes the PDF.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "apps/distiller/testing/postscript_fixture.h"
#include "automation/class_registry.h"
#include "automation/events.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/path.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Calls as a client makes them, through the interface with its defaults.
using plat::distiller::testing::WritePostScript;
using testing::Client;

int PdfPages(const std::string& pdf) {
  std::string info =
      plat::CommandOutput("pdfinfo '" + plat::ResolvePath(pdf).string() + "' 2>/dev/null");
  auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The page labels in page order, from the PDF's text.
std::vector<std::string> PageLabels(const std::string& pdf) {
  std::string text =
      plat::CommandOutput("pdftotext '" + plat::ResolvePath(pdf).string() + "' - 2>/dev/null");
  std::vector<std::string> labels;
  for (size_t at = 0; (at = text.find("Label", at)) != std::string::npos; at += 5) {
    size_t end = text.find('\n', at);
    labels.push_back(text.substr(at, end - at));
  }
  return labels;
}

class DistillingOnGhostscript : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::vector<std::string> events;

  void SetUp() override {
    std::string message;
    ASSERT_EQ(plat::RegisterServerLibrary(DISTILLER_LIBRARY, false, &message), plat::kSOk)
        << message;
    fs::create_directories(plat::ResolvePath("C:\\in (1)"));
    fs::create_directories(plat::ResolvePath("C:\\out"));
  }
  void Listen(Vornelle& v) {
    v.Events()->Advise(
        std::make_shared<plat::FunctionSink>([this](const std::string& name, plat::Args& args) {
          if (name == "LogMessage") return;
          std::string text = name;
          for (auto& a : args)
            text += " " + a.value().ToString();
          events.push_back(text);
        }));
  }
};

TEST_F(DistillingOnGhostscript, PostScriptBecomesThePdfWithEventsInOrder) {
  WritePostScript(plat::ResolvePath("C:\\in (1)\\four.ps"), {.pages = 4, .totalAtEnd = true});
  Vornelle v;
  Listen(v);
  Client(v).CreatePDFfromPS("C:\\out\\four.pdf", "C:\\in (1)\\four.ps");
  EXPECT_EQ(PdfPages("C:\\out\\four.pdf"), 4);
  const std::string paths = " C:\\in (1)\\four.ps C:\\out\\four.pdf";
  EXPECT_EQ(events, (std::vector<std::string>{"JobStart" + paths, "PageNumber 1", "PageNumber 2",
                                              "PageNumber 3", "PageNumber 4", "PercentDone 100",
                                              "JobDone" + paths}));
}

TEST_F(DistillingOnGhostscript, MultiPSJoinsTheExistingInputsInOrder) {
  WritePostScript(plat::ResolvePath("C:\\in (1)\\a (first).ps"), {.pages = 2, .label = "LabelA"});
  WritePostScript(plat::ResolvePath("C:\\in (1)\\c) third.ps"), {.pages = 3, .label = "LabelC"});
  Vornelle v;
  Listen(v);
  plat::Variant list = plat::VArray(
      0, {plat::Variant("C:\\in (1)\\a (first).ps"), plat::Variant("C:\\in (1)\\b missing.ps"),
          plat::Variant("C:\\in (1)\\c) third.ps")});
  Client(v).CreatePDFfromMultiPS("C:\\out\\all.pdf", list);
  EXPECT_EQ(PageLabels("C:\\out\\all.pdf"),
            (std::vector<std::string>{"LabelA 1", "LabelA 2", "LabelC 1", "LabelC 2", "LabelC 3"}));
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\out\\all.ps")));
  EXPECT_EQ(events.back(), "JobDone C:\\out\\all.ps C:\\out\\all.pdf");
}

TEST_F(DistillingOnGhostscript, GarbageRaisesJobFailAndReturnsNormally) {
  std::ofstream(plat::ResolvePath("C:\\in (1)\\junk.ps")) << "this is ) no { PostScript\n";
  Vornelle v;
  Listen(v);
  Client(v).CreatePDFfromPS("C:\\out\\junk.pdf", "C:\\in (1)\\junk.ps");
  EXPECT_FALSE(fs::exists(plat::ResolvePath("C:\\out\\junk.pdf")));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "JobStart C:\\in (1)\\junk.ps C:\\out\\junk.pdf");
  EXPECT_EQ(events[1], "JobFail C:\\in (1)\\junk.ps C:\\out\\junk.pdf");
}

}  // namespace
}  // namespace corvane
