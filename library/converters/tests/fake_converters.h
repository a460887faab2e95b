// What the converter tests on recording fakes share: a platform root with C:\in, C:\out and
// C:\tmp, the Distiller's printer and a fake Distiller, the virtual clock for the pauses,
// the call log, and the helpers that read it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "automation/class_registry.h"
#include "automation/testing/recording_fake.h"
#include "print/printers.h"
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

// The lines with temporary names' random numbers replaced by N (C:\tmp\N.ps, C:\tmp\N.pdf)
// and the names of files written aside for a target by "aside" (C:\out\doc.aside.ps for
// C:\out\doc.flvx-print-<owner>-<random>.ps).
inline std::vector<std::string> Normalized(const std::vector<std::string>& lines) {
  static const std::regex aside(R"(\.flvx-print-[0-9.]+-[A-Za-z0-9]{6})");
  static const std::regex temp(R"(C:\\tmp\\[0-9]+(\.aside)?\.(ps|pdf))");
  std::vector<std::string> out;
  for (const auto& l : lines)
    out.push_back(
        std::regex_replace(std::regex_replace(l, aside, ".aside"), temp, "C:\\tmp\\N$1.$2"));
  return out;
}

// The file written aside for the target `path` (a path of the system), "" when there is none.
inline std::string AsideOf(const std::string& path) {
  const std::filesystem::path host = plat::ResolvePath(path);
  const std::string name = host.filename().string();
  const std::string prefix = name.substr(0, name.find('.')) + ".flvx-print-";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(host.parent_path(), ec))
    if (entry.path().filename().string().starts_with(prefix))
      return path.substr(0, path.find_last_of('\\') + 1) + entry.path().filename().string();
  return "";
}

// The lines holding `s`.
inline std::vector<std::string> Containing(const std::vector<std::string>& lines,
                                           const std::string& s) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(s) != std::string::npos) out.push_back(l);
  return out;
}

// A print job that writes the file its `fileArgument` names, else, as the printer does, the
// file written aside for `target` (or `target` when there is none).
inline std::function<plat::Variant(plat::Args&)> WritesJob(const char* fileArgument,
                                                           std::string target) {
  return [fileArgument, target](plat::Args& args) {
    const std::string aside = AsideOf(target);
    std::string out = aside.empty() ? target : aside;
    for (auto& a : args)
      if (plat::SameName(a.name(), fileArgument)) out = a.value().ToString();
    std::ofstream(plat::ResolvePath(out)) << "%!PS job";
    return plat::Variant();
  };
}

// Printers of these names are installed (printing into C:\\tmp): the converters refuse to
// print on one that is not.
inline void InstallPrinters(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    plat::print::Printer printer;
    printer.name = name;
    printer.kind = plat::print::DriverKind::kFolder;
    printer.folder = "C:\\tmp";
    std::string error;
    ASSERT_TRUE(plat::print::AddPrinter(printer, error)) << error;
  }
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
