// What the converter tests on recording fakes share: a platform root with C:\in, C:\out and
// C:\tmp, the Distiller's printer and a fake Distiller, the virtual clock for the pauses,
// the call log, and the helpers that read it.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/testing/recording_fake.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/path.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane::testing {

// The Distiller's event class: the fake Distiller is created by it.
inline constexpr char kEventClass[] = "{1CD675B2-ECD1-11D1-B976-00600802DB86}";

// The lines with temporary names' random numbers replaced by N (C:\tmp\N.ps, C:\tmp\N.pdf).
inline std::vector<std::string> Normalized(const std::vector<std::string>& lines) {
  static const std::regex temp(R"(C:\\tmp\\[0-9]+\.(ps|pdf))");
  std::vector<std::string> out;
  for (const auto& l : lines)
    out.push_back(std::regex_replace(l, temp, "C:\\tmp\\N.$1"));
  return out;
}

// The lines holding `s`.
inline std::vector<std::string> Containing(const std::vector<std::string>& lines,
                                           const std::string& s) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(s) != std::string::npos) out.push_back(l);
  return out;
}

// A print job that writes the file its `fileArgument` names, else `target`.
inline std::function<plat::Variant(plat::Args&)> WritesJob(const char* fileArgument,
                                                           std::string target) {
  return [fileArgument, target](plat::Args& args) {
    std::string out = target;
    for (auto& a : args)
      if (plat::SameName(a.name(), fileArgument)) out = a.value().ToString();
    std::ofstream(plat::ResolvePath(out)) << "%!PS job";
    return plat::Variant();
  };
}

class FakeConverters : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  plat::ScopedClock scoped{clock};
  std::shared_ptr<plat::testing::CallLog> log = std::make_shared<plat::testing::CallLog>();
  std::shared_ptr<plat::testing::RecordingFake> distiller =
      plat::testing::RecordingFake::Create("Distiller", log);

  void SetUp() override {
    plat::EnsureRootLayout();
    for (const char* d : {"C:\\in", "C:\\out", "C:\\tmp"})
      plat::MkDir(d);
    plat::RegWriteString(plat::kHkeyLocalMachine,
                         "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName", "", "PS Printer");
    plat::RegisterFactory("Test.Distiller", distiller->Factory(), kEventClass);
  }

  // The fake Distiller's FileToPDF writes the PDF it is given and succeeds.
  void DistillerWritesPdf() {
    distiller->Answers("FileToPDF", [](plat::Args& args) {
      std::ofstream(plat::ResolvePath(args[1].value().ToString())) << "%PDF-1.4";
      return plat::Variant(int16_t(1));
    });
  }

  std::unique_ptr<Vornelle> NewVornelle() {
    auto v = std::make_unique<Vornelle>();
    v->put_TempFilePath("C:\\tmp");
    return v;
  }
  // The record of the n-th call of a member.
  plat::testing::CallRecord Record(const std::string& member, size_t n = 0) {
    return log->Of(member).at(n);
  }
};

}  // namespace corvane::testing
