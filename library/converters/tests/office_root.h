// What the converter tests end to end share: a root made by setup with the office,
// Distiller and Acrobat servers and the printers, the folders C:\docs and C:\out, a
// Vornelle with C:\tmp for its temporary files, and the pauses on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "automation/testing/error_of.h"
#include "setup.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/testing.h"

namespace corvane::testing {

class OfficeRoot : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  std::unique_ptr<plat::ScopedClock> scoped;
  std::unique_ptr<Vornelle> v;

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(root.path(), error,
                                      {OFFICE_SERVER, DISTILLER_LIBRARY, ACROBAT_SERVER}))
        << error;
    plat::SetRootSetting("keyrelay", "timeout_ms", std::string("20000"));
    plat::SetRootSetting("office", "call_timeout_s", std::string("120"));
    std::filesystem::create_directories(plat::ResolvePath("C:\\docs"));
    std::filesystem::create_directories(plat::ResolvePath("C:\\out"));
    // The pauses are instant; a pause while a file is awaited lets other processes work.
    clock.OnSleep([](uint32_t ms) {
      if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    scoped = std::make_unique<plat::ScopedClock>(clock);
    v = std::make_unique<Vornelle>();
    v->put_TempFilePath("C:\\tmp");
  }
  static std::string Host(const std::string& path) { return plat::ResolvePath(path).string(); }

  // A PDF the system ships, to stand as an earlier target.
  static constexpr char kShippedPdf[] = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
  // Whether two files hold the same bytes (cmp), and whether qpdf finds a PDF sound.
  static bool SameBytes(const std::string& a, const std::string& b) {
    return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
  }
  static bool QpdfChecks(const std::string& pdf) {
    return std::system(("qpdf --check '" + pdf + "' >/dev/null 2>&1").c_str()) == 0;
  }
  // A call that fails and keeps the earlier target: an error of the library, the target's
  // bytes those of `earlier` and, for a PDF, sound, nothing left beside it.
  static void ExpectFailsAndKeeps(const std::function<void()>& call, const std::string& target,
                                  const std::string& earlier = kShippedPdf) {
    const plat::AutomationError e = plat::testing::ErrorFrom(call);
    EXPECT_NE(e.number(), 0);
    EXPECT_EQ(e.source(), "Corvane");
    EXPECT_FALSE(e.description().empty());
    EXPECT_TRUE(SameBytes(Host(target), earlier));
    if (target.ends_with(".pdf")) {
      EXPECT_TRUE(QpdfChecks(Host(target)));
    }
    EXPECT_EQ(LeftAside(target.substr(0, target.find_last_of('\\'))), std::vector<std::string>());
  }
  // The files of a folder written aside for a target that are still there.
  static std::vector<std::string> LeftAside(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host(folder)))
      if (entry.path().filename().string().find(".flvx-print-") != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }
};

}  // namespace corvane::testing
