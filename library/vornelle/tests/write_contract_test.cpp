// The checks of the write contract on files of other programs (Ghostscript and qpdf made them
// here), and what it does when the member fails: the earlier target back, or a sound file
// that is not its own left alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "automation/testing/error_of.h"
#include "corvane/identity.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/testing.h"
#include "write_contract.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::testing::ErrorFrom;

class WriteContract : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  fs::path pdf, encrypted;

  void SetUp() override {
    fs::create_directories(plat::ResolvePath("C:\\out"));
    pdf = root.path() / "sound.pdf";
    encrypted = root.path() / "locked.pdf";
    ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" + pdf.string() +
                           "' -c showpage </dev/null >/dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("qpdf --encrypt pw pw 256 -- '" + pdf.string() + "' '" +
                           encrypted.string() + "'")
                              .c_str()),
              0);
  }
  static void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
};

TEST_F(WriteContract, WhatCountsAsWhole) {
  const std::string whole = plat::FileText(pdf);
  Write(root.path() / "cut.pdf", whole.substr(0, whole.size() * 2 / 3));
  Write(root.path() / "whole.ps", "%!PS\nshowpage\n%%EOF\n");
  Write(root.path() / "cut.ps", "%!PS\n/a 1 def\n");
  Write(root.path() / "text.ps", "plain words\n%%EOF\n");
  struct Case {
    const char* name;
    fs::path file;
    WrittenKind kind;
    std::vector<std::string> passwords;
    bool whole;
  } cases[] = {
      {"a sound PDF", pdf, WrittenKind::kPdf, {}, true},
      {"a PDF cut short", root.path() / "cut.pdf", WrittenKind::kPdf, {}, false},
      {"an encrypted PDF and its password", encrypted, WrittenKind::kPdf, {"pw"}, true},
      {"an encrypted PDF, no password", encrypted, WrittenKind::kPdf, {}, false},
      {"no file", root.path() / "none.pdf", WrittenKind::kPdf, {}, false},
      {"a whole PostScript program", root.path() / "whole.ps", WrittenKind::kPostScript, {}, true},
      {"a program cut short", root.path() / "cut.ps", WrittenKind::kPostScript, {}, false},
      {"no program at all", root.path() / "text.ps", WrittenKind::kPostScript, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WhyNotWhole(c.file.string(), c.kind, c.passwords).empty(), c.whole) << c.name;
}

// A member that fails: a target it cut short or removed is put back; a sound file that is not
// the earlier one (another caller's result) stays; the description names the target.
TEST_F(WriteContract, AFailedMemberLeavesTheEarlierTargetOrASoundOne) {
  const fs::path target = plat::ResolvePath("C:\\out\\t.pdf");
  const std::string earlier = plat::FileText(pdf);
  const std::string other = plat::FileText(encrypted);
  struct Case {
    const char* name;
    std::function<void()> work;
    std::string after;  // the target's bytes afterwards
    // The member's sources: a list of these (none: no sources).
    std::vector<std::string> list = {};
  } cases[] = {
      {"removed, then failed",
       [&] {
         fs::remove(target);
         plat::Raise(53);
       },
       earlier},
      {"cut short in place, then failed",
       [&] {
         Write(target.string() + ".new", earlier.substr(0, 100));
         fs::rename(target.string() + ".new", target);
         plat::Raise(75);
       },
       earlier},
      {"a list of one file that is not there, the target removed and returned",
       [&] { fs::remove(target); },
       earlier,
       {"C:\\in\\missing.pdf"}},
      {"cut short and returned",
       [&] {
         Write(target.string() + ".new", earlier.substr(0, 100));
         fs::rename(target.string() + ".new", target);
       },
       earlier},
      {"another caller's sound file, then failed",
       [&] {
         Write(target.string() + ".new", other);
         fs::rename(target.string() + ".new", target);
         plat::Raise(5);
       },
       other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(target, earlier);
    WriteCall call;
    call.member = "Test";
    call.target = "C:\\out\\t.pdf";
    call.kind = WrittenKind::kPdf;
    call.passwords = {"pw"};
    if (!c.list.empty()) {
      std::vector<plat::Variant> entries(c.list.begin(), c.list.end());
      call.AddSources(plat::Variant(plat::VArray(0, entries)));
    }
    const plat::AutomationError e = ErrorFrom([&] { WithWriteContract(call, c.work); });
    EXPECT_NE(e.number(), 0);
    EXPECT_EQ(e.source(), kLibraryTitle);
    EXPECT_NE(e.description().find("C:\\out\\t.pdf"), std::string::npos) << e.description();
    EXPECT_EQ(plat::FileText(target), c.after);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
      beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"t.pdf"});
  }
}

// A caller killed mid call leaves the second name of its earlier target beside it: the next
// call that writes into that folder sweeps it, also one that writes a new file there (and
// holds nothing); what a live caller holds stays.
TEST_F(WriteContract, WhatKilledCallersHeldGoesWithTheNextCallInTheirFolder) {
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const fs::path folder = plat::ResolvePath("C:\\out");
  const std::string killed = ".flvx-keep-" + std::to_string(dead) + ".1-aaaaaa";
  const std::string live = ".flvx-keep-" + plat::detail::OwnerTag() + "-bbbbbb";
  for (const char* target : {"C:\\out\\new.pdf", "C:\\out\\new.pdf"}) {
    SCOPED_TRACE(fs::exists(plat::ResolvePath(target)) ? "replacing a file" : "a new file");
    Write(folder / killed, "earlier");
    Write(folder / live, "held");
    WriteCall call;
    call.member = "Test";
    call.target = target;
    call.kind = WrittenKind::kPdf;
    WithWriteContract(call, [&] {
      fs::copy_file(pdf, plat::ResolvePath(target), fs::copy_options::overwrite_existing);
    });
    EXPECT_FALSE(fs::exists(folder / killed));
    EXPECT_TRUE(fs::exists(folder / live));
    fs::remove(folder / live);
  }
}

// Two calls that change one file in place (named in two spellings) take turns: each reads what
// the other wrote, and neither change is lost while both are told they succeeded.
TEST_F(WriteContract, CallsThatChangeOneFileInPlaceTakeTurns) {
  const fs::path file = plat::ResolvePath("C:\\out\\t.txt");
  Write(file, "0");
  std::mutex m;
  std::condition_variable cv;
  bool firstInside = false, secondInside = false;
  // Reads the file, appends `mark` and writes it aside and over the file, as the members do.
  auto change = [&](const std::string& spelled, char mark, bool first) {
    WriteCall call;
    call.member = "Test";
    call.target = spelled;
    call.kind = WrittenKind::kFile;
    call.inPlace = true;
    call.AddSource(spelled);
    WithWriteContract(call, [&] {
      const std::string read = plat::FileText(file);
      std::unique_lock<std::mutex> lock(m);
      (first ? firstInside : secondInside) = true;
      cv.notify_all();
      // The first waits (briefly) for the second to come in too: it may not.
      if (first) cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return secondInside; });
      lock.unlock();
      const std::string aside = file.string() + "." + mark + ".new";
      Write(aside, read + mark);
      fs::rename(aside, file);
    });
  };
  std::thread a([&] { change("C:\\out\\t.txt", 'a', true); });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return firstInside; });
  }
  std::thread b([&] { change("c:\\OUT\\T.TXT", 'b', false); });
  a.join();
  b.join();
  EXPECT_EQ(plat::FileText(file), "0ab");
}

}  // namespace
}  // namespace corvane
