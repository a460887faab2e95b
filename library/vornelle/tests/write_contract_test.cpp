// The checks of the write contract on files of other programs (Ghostscript and qpdf made them
// here), and what it does when the member fails: the earlier target back, or a sound file
// that is not its own left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/testing/error_of.h"
#include "corvane/identity.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/root.h"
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
  // Its cross-reference table cut out, its trailer kept: every object is there, and qpdf
  // opens it only by rebuilding the table.
  const size_t xref = whole.rfind("\nxref"), trailer = whole.rfind("trailer");
  ASSERT_LT(xref, trailer);
  Write(root.path() / "no-xref.pdf", whole.substr(0, xref + 1) + whole.substr(trailer));
  ASSERT_EQ(plat::CommandOutput("qpdf --show-npages '" + (root.path() / "no-xref.pdf").string() +
                                "' 2>/dev/null"),
            "1\n");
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
      {"a PDF cut before its cross-reference table",
       root.path() / "no-xref.pdf",
       WrittenKind::kPdf,
       {},
       false},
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

// A member that fails: a target it cut short or removed is put back, a new one it left unsound
// goes; a sound file that is not the earlier one (another caller's result) stays; the
// description names the target.
TEST_F(WriteContract, AFailedMemberLeavesTheEarlierTargetOrASoundOne) {
  const fs::path target = plat::ResolvePath("C:\\out\\t.pdf");
  const std::string earlier = plat::FileText(pdf);
  const std::string other = plat::FileText(encrypted);
  struct Case {
    const char* name;
    std::function<void()> work;
    std::string after;  // the target's bytes afterwards ("": no target)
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
      {"no earlier target: cut short, then failed",
       [&] {
         Write(target, earlier.substr(0, 100));
         plat::Raise(75);
       },
       ""},
      {"no earlier target: cut short and returned",
       [&] {
         Write(target, earlier.substr(0, earlier.rfind("\nxref") + 1) +
                           earlier.substr(earlier.rfind("trailer")));
       },
       ""},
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
    if (c.after.empty())
      fs::remove(target);
    else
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
    EXPECT_EQ(fs::exists(target), !c.after.empty());
    if (!c.after.empty()) {
      EXPECT_EQ(plat::FileText(target), c.after);
    }
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
      beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside,
              c.after.empty() ? std::vector<std::string>{} : std::vector<std::string>{"t.pdf"});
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

// An in-place call on `spelled` whose work is `work` (the file's host path given).
void ChangeInPlace(const std::string& spelled, const std::function<void()>& work) {
  WriteCall call;
  call.member = "Test";
  call.target = spelled;
  call.kind = WrittenKind::kFile;
  call.inPlace = true;
  call.AddSource(spelled);
  WithWriteContract(call, work);
}

// Reads the file and writes it aside with `mark` appended and over it, as the members do.
void Append(const fs::path& file, const std::string& read, char mark) {
  const std::string aside = file.string() + "." + mark + ".new";
  std::ofstream(aside, std::ios::binary) << read + mark;
  fs::rename(aside, file);
}

// The lock files of the in-place turns left in the root.
std::vector<std::string> Locks() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(plat::Root() / "locks", ec))
    names.push_back(e.path().filename().string());
  return names;
}

// Calls that change one file in place take turns on the file, however each spells it (one case
// flip, "..", a link to its folder, a bind mount of its folder): the second is seen waiting
// (a pause of its wait on the platform clock) while the first holds the turn, and comes in
// only when the first is done, so that each reads what the other wrote. Decided by these
// events alone, never by how long anything takes.
TEST_F(WriteContract, CallsThatChangeOneFileInPlaceTakeTurnsHoweverTheySpellIt) {
  const fs::path file = plat::ResolvePath("C:\\out\\t.txt");
  fs::create_directories(plat::ResolvePath("C:\\out\\sub"));
  fs::create_symlink(file.parent_path(), plat::ResolvePath("C:\\") / "link");
  fs::create_directories(plat::ResolvePath("C:\\") / "bound");
  const bool bound = plat::CommandOutput("mount --bind '" + file.parent_path().string() + "' '" +
                                         (plat::ResolvePath("C:\\") / "bound").string() +
                                         "' 2>/dev/null && echo bound") == "bound\n";
  struct Unmount {
    bool mounted;
    fs::path at;
    ~Unmount() {
      if (mounted) plat::CommandOutput("umount '" + at.string() + "' 2>/dev/null");
    }
  } unmount{bound, plat::ResolvePath("C:\\") / "bound"};
  struct Case {
    const char* name;
    std::string second;
    bool runs;
  } cases[] = {
      {"the same spelling", "C:\\out\\t.txt", true},
      {"one case flip", "C:\\out\\T.txt", true},
      {"a \"..\"", "C:\\out\\sub\\..\\t.txt", true},
      {"a link to its folder", "C:\\link\\t.txt", true},
      {"a bind mount of its folder", "C:\\bound\\t.txt", bound},
  };
  plat::VirtualClock clock;
  plat::ScopedClock scoped(clock);
  for (const Case& c : cases) {
    if (!c.runs) {
      std::cout << "[ SKIPPED  ] " << c.name << ": no bind mount can be made here\n";
      continue;
    }
    SCOPED_TRACE(c.name);
    Write(file, "0");
    std::mutex m;
    std::condition_variable cv;
    bool firstInside = false, firstDone = false, secondWaiting = false, secondInside = false,
         secondEnded = false, secondInsideWhileFirstHeld = false;
    std::thread::id secondThread;
    // A pause of the second caller's wait: it is waiting for its turn. It goes on once the
    // first caller is done.
    clock.OnSleep([&](uint32_t) {
      std::unique_lock<std::mutex> lock(m);
      if (std::this_thread::get_id() != secondThread) return;
      secondWaiting = true;
      cv.notify_all();
      cv.wait(lock, [&] { return firstDone; });
    });
    std::thread first([&] {
      ChangeInPlace("C:\\out\\t.txt", [&] {
        const std::string read = plat::FileText(file);
        std::unique_lock<std::mutex> lock(m);
        firstInside = true;
        cv.notify_all();
        // Until the second caller is seen waiting, or (without a turn) inside too.
        cv.wait(lock, [&] { return secondWaiting || secondInside || secondEnded; });
        secondInsideWhileFirstHeld = secondInside;
        lock.unlock();
        Append(file, read, 'a');
      });
      std::lock_guard<std::mutex> lock(m);
      firstDone = true;
      cv.notify_all();
    });
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return firstInside; });
    }
    std::thread second([&] {
      {
        std::lock_guard<std::mutex> lock(m);
        secondThread = std::this_thread::get_id();
      }
      try {
        ChangeInPlace(c.second, [&] {
          {
            std::lock_guard<std::mutex> lock(m);
            secondInside = true;
            cv.notify_all();
          }
          Append(file, plat::FileText(file), 'b');
        });
      } catch (const plat::AutomationError& e) {
        ADD_FAILURE() << e.description();
      }
      std::lock_guard<std::mutex> lock(m);
      secondEnded = true;
      cv.notify_all();
    });
    first.join();
    second.join();
    clock.OnSleep(nullptr);
    EXPECT_TRUE(secondWaiting) << "the second caller waited for its turn";
    EXPECT_FALSE(secondInsideWhileFirstHeld);
    EXPECT_EQ(plat::FileText(file), "0ab");
    EXPECT_EQ(Locks(), std::vector<std::string>()) << "each turn's lock goes with it";
  }
}

// Calls on different files never wait for each other, however many there are at once: 65
// files (more than any fixed number of shared locks) are each changed by a call of their own,
// all inside at the same moment, and none is ever seen waiting.
TEST_F(WriteContract, CallsOnDifferentFilesNeverWaitForEachOther) {
  constexpr int kFiles = 65;
  plat::VirtualClock clock;
  plat::ScopedClock scoped(clock);
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool waited = false;
  clock.OnSleep([&](uint32_t) {
    std::lock_guard<std::mutex> lock(m);
    waited = true;
    cv.notify_all();
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < kFiles; ++i) {
    const std::string spelled = "C:\\out\\f" + std::to_string(i) + ".txt";
    Write(plat::ResolvePath(spelled), "0");
    callers.emplace_back([&, spelled] {
      ChangeInPlace(spelled, [&] {
        std::unique_lock<std::mutex> lock(m);
        ++inside;
        cv.notify_all();
        cv.wait(lock, [&] { return inside == kFiles || waited; });
      });
    });
  }
  for (std::thread& t : callers)
    t.join();
  clock.OnSleep(nullptr);
  EXPECT_FALSE(waited) << "a call waited for another file's";
  EXPECT_EQ(Locks(), std::vector<std::string>());
}

// A lock file another user placed in the root's lock folder (a root opened to others) as a
// link, under the name of a file's turn: the call takes its turn all the same, and nothing is
// made or changed where the link leads.
TEST_F(WriteContract, ALinkPlacedInTheLockFolderIsNotFollowed) {
  // A turn that never comes fails the call within this bound instead of holding the test.
  plat::SetRootSetting("corvane", "file_wait_s", std::string("10"));
  const fs::path file = plat::ResolvePath("C:\\out\\t.txt");
  Write(file, "0");
  const fs::path locks = plat::Root() / "locks";
  fs::create_directories(locks);
  const fs::path secret = root.path() / "secret.txt";
  Write(secret, "private");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const std::string name =
      "in-place-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock";
  auto place = [&] {
    std::error_code ec;
    fs::create_symlink(root.path() / "made-by-the-lock", locks / name, ec);
    fs::create_symlink(secret, locks / (name + ".other"), ec);
    return !ec;
  };
  if (plat::CanActAsAnotherUser()) {
    fs::permissions(root.path(), fs::perms(0711));
    fs::permissions(locks, fs::perms(0777));
    ASSERT_TRUE(plat::AsAnotherUser(place));
  } else {
    ASSERT_TRUE(place());
  }
  ChangeInPlace("C:\\out\\t.txt", [&] { Append(file, plat::FileText(file), 'a'); });
  EXPECT_EQ(plat::FileText(file), "0a");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "made-by-the-lock")));
  EXPECT_EQ(plat::FileText(secret), "private");
}

// A target that is a link is refused, never written through nor replaced by a plain file: a
// symbolic link (to a file, or leading nowhere), and a file with another name (a hard link).
// The second name a call holds of its earlier target while it replaces it does not count: a
// second call on that target at the same moment goes through.
TEST_F(WriteContract, ATargetThatIsALinkIsRefused) {
  const fs::path folder = plat::ResolvePath("C:\\out");
  const std::string earlier = plat::FileText(pdf);
  struct Case {
    const char* name;
    std::function<void(const fs::path& target)> place;
    const char* refusal;  // "" when the call goes through
  } cases[] = {
      {"a symbolic link to a file",
       [&](const fs::path& t) {
         Write(folder / "linked.pdf", earlier);
         fs::create_symlink(folder / "linked.pdf", t);
       },
       "is a symbolic link; name the file it leads to."},
      {"a symbolic link leading nowhere",
       [&](const fs::path& t) { fs::create_symlink(folder / "nowhere.pdf", t); },
       "is a symbolic link; name the file it leads to."},
      {"a file with another name",
       [&](const fs::path& t) {
         Write(folder / "linked.pdf", earlier);
         fs::create_hard_link(folder / "linked.pdf", t);
       },
       "has other names (hard links)"},
      {"a file another call is replacing", [&](const fs::path& t) { Write(t, earlier); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(folder))
      fs::remove_all(e.path());
    const fs::path target = folder / "t.pdf";
    c.place(target);
    const fs::file_status before = fs::symlink_status(target);
    WriteCall call;
    call.member = "Test";
    call.target = "C:\\out\\t.pdf";
    call.kind = WrittenKind::kPdf;
    call.passwords = {"pw"};
    auto write = [&] { fs::copy_file(pdf, target, fs::copy_options::overwrite_existing); };
    if (*c.refusal == '\0') {
      // While this call holds the earlier target, another one writes it.
      WithWriteContract(call, [&] {
        WithWriteContract(call, [&] {
          Write(folder / "new.pdf", plat::FileText(encrypted));
          fs::rename(folder / "new.pdf", target);
        });
        Write(folder / "new.pdf", earlier);
        fs::rename(folder / "new.pdf", target);
      });
      EXPECT_EQ(plat::FileText(target), earlier);
      continue;
    }
    const plat::AutomationError e = ErrorFrom([&] { WithWriteContract(call, write); });
    EXPECT_EQ(e.number(), kLibraryError);
    EXPECT_NE(e.description().find("The target C:\\out\\t.pdf " + std::string(c.refusal)),
              std::string::npos)
        << e.description();
    EXPECT_EQ(fs::symlink_status(target).type(), before.type());
    if (fs::exists(folder / "linked.pdf")) {
      EXPECT_EQ(plat::FileText(folder / "linked.pdf"), earlier);
    }
    EXPECT_FALSE(fs::exists(folder / "nowhere.pdf"));
  }
}

// PDFs made by Ghostscript (three pages, "Alpha page" ..., four bookmarks at two depths) and
// changed by qpdf as a member might change them: in its editable form, `edit` applied, the
// form mended again (fix-qdf).
class JudgedPdfs : public WriteContract {
 protected:
  fs::path marked;

  void SetUp() override {
    WriteContract::SetUp();
    marked = root.path() / "marked.pdf";
    const fs::path ps = root.path() / "marked.ps";
    std::ofstream(ps) << "/Helvetica findfont 24 scalefont setfont\n"
                         "[/Title (Alpha) /Page 1 /OUT pdfmark\n"
                         "[/Title (Beta) /Page 2 /Count 1 /OUT pdfmark\n"
                         "[/Title (Beta child) /Page 2 /OUT pdfmark\n"
                         "[/Title (Gamma) /Page 3 /OUT pdfmark\n"
                         "72 700 moveto (Alpha page) show showpage\n"
                         "72 700 moveto (Beta page) show showpage\n"
                         "72 700 moveto (Gamma page) show showpage\n";
    ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" +
                           marked.string() + "' '" + ps.string() + "' </dev/null >/dev/null")
                              .c_str()),
              0);
  }
  // `from` written to `to` through qpdf's editable form with `edit` made to it.
  void Edited(const fs::path& from, const fs::path& to,
              const std::function<void(std::string&)>& edit) {
    const fs::path qdf = root.path() / "edit.qdf";
    ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + from.string() + "' '" +
                           qdf.string() + "'")
                              .c_str()),
              0);
    std::string text = plat::FileText(qdf);
    edit(text);
    Write(qdf, text);
    const fs::path mended = to.string() + ".mended";
    ASSERT_EQ(std::system(("fix-qdf '" + qdf.string() + "' > '" + mended.string() + "'").c_str()),
              0);
    fs::rename(mended, to);
    fs::remove(qdf);
  }
  // `text` with `from` replaced by `to` in the object that holds `marker` (or that follows
  // it, a comment of the editable form).
  static void Replace(std::string& text, const std::string& marker, const std::string& from,
                      const std::string& to) {
    const size_t mark = text.find(marker);
    ASSERT_NE(mark, std::string::npos) << marker;
    size_t begin = text.rfind(" obj\n", mark);
    if (begin == std::string::npos || text.rfind("endobj", mark) > begin) begin = mark;
    const size_t at = text.find(from, begin);
    ASSERT_LT(at, text.find("endobj", mark)) << from;
    text.replace(at, from.size(), to);
  }
  // Writes the target through qpdf as `command` says (its input "IN"), aside and over it.
  static std::function<void()> Qpdf(const fs::path& target, const std::string& command) {
    return [target, command] {
      std::string line = command;
      const std::string aside = target.string() + ".aside";
      for (size_t at; (at = line.find("IN")) != std::string::npos;)
        line.replace(at, 2, "'" + target.string() + "'");
      ASSERT_EQ(std::system(("qpdf " + line + " '" + aside + "'").c_str()), 0);
      fs::rename(aside, target);
    };
  }
};

// A PDF changed in place that lost a page, a page's content or a bookmark raises naming the
// file and what was lost, and the earlier file is back; a change that keeps them all stands.
// Judged against the file before the call, whatever the work did.
TEST_F(JudgedPdfs, APdfChangedInPlaceKeepsItsPagesContentAndBookmarks) {
  const fs::path target = plat::ResolvePath("C:\\out\\t.pdf");
  struct Case {
    const char* name;
    std::function<void()> work;
    std::string lost;  // what the error says was lost; "" for none
  } cases[] = {
      {"written again, linearized", Qpdf(target, "--linearize IN"), ""},
      {"encrypted with the call's password", Qpdf(target, "--encrypt pw pw 256 -- IN"), ""},
      {"a page lost", Qpdf(target, "IN --pages IN 1,3 --"), "it has 2 pages where it had 3"},
      {"a page's content that no longer decodes",
       [&] {
         Edited(target, target, [&](std::string& text) {
           Replace(text, "%% Contents for page 2", "/Length", "/Filter /FlateDecode\n  /Length");
         });
       },
       "the content of page 2 no longer decodes"},
      {"bookmarks cut off",
       [&] {
         Edited(target, target,
                [&](std::string& text) { Replace(text, "/Title (Alpha)", "/Next", "/Foo"); });
       },
       "3 bookmarks are gone (\"Beta\", \"Beta child\", \"Gamma\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(marked, target, fs::copy_options::overwrite_existing);
    WriteCall call;
    call.member = "Test";
    call.target = "C:\\out\\t.pdf";
    call.kind = WrittenKind::kPdf;
    call.inPlace = true;
    call.AddSource(call.target);
    call.passwords = {"pw"};
    const plat::AutomationError e = ErrorFrom([&] { WithWriteContract(call, c.work); });
    if (c.lost.empty()) {
      EXPECT_EQ(e.number(), 0) << e.description();
      continue;
    }
    EXPECT_EQ(e.description(), "The file C:\\out\\t.pdf that was written is not sound: " + c.lost +
                                   "; the earlier file is kept.");
    EXPECT_EQ(plat::FileText(target), plat::FileText(marked));
  }
}

// A merge holds every page of every PDF merged: a result that left one out raises naming it,
// and a PDF whose pages qpdf cannot read (while the file holds them) is refused before the
// work, which then never runs.
TEST_F(JudgedPdfs, AMergeHoldsEveryPageOfWhatItMerges) {
  const fs::path second = plat::ResolvePath("C:\\out\\second.pdf");
  const fs::path damaged = plat::ResolvePath("C:\\out\\damaged.pdf");
  fs::copy_file(pdf, second);
  // Its second page's dictionary holds a number beyond 64 bits, which qpdf cannot parse.
  Edited(marked, damaged, [&](std::string& text) {
    Replace(text, "%% Page 2", "/Type /Page", "/Type /Page /Foo 99999999999999999999999999999");
  });
  const fs::path target = plat::ResolvePath("C:\\out\\merged.pdf");
  const std::string first = "C:\\out\\first.pdf";
  fs::copy_file(marked, plat::ResolvePath(first));
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::string work;   // the qpdf command that writes the target
    std::string error;  // "" for none
    bool ran = true;    // the work ran
  } cases[] = {
      {"every page", {first, "C:\\out\\second.pdf"}, "--empty --pages FIRST SECOND --", ""},
      {"the second left out",
       {first, "C:\\out\\second.pdf"},
       "--empty --pages FIRST --",
       "The file C:\\out\\merged.pdf that was written is not sound: page 1 of "
       "C:\\out\\second.pdf is missing; it was removed."},
      {"a page of the first left out",
       {first, "C:\\out\\second.pdf"},
       "--empty --pages FIRST 1,3 SECOND --",
       "The file C:\\out\\merged.pdf that was written is not sound: page 2 of C:\\out\\first.pdf "
       "is missing; it was removed."},
      {"a PDF whose page qpdf cannot read",
       {first, "C:\\out\\damaged.pdf"},
       "--empty --pages FIRST --",
       "Unable to create the PDF file C:\\out\\merged.pdf: page 2 of C:\\out\\damaged.pdf cannot "
       "be read here (its object in the file is damaged).",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(target);
    WriteCall call;
    call.member = "Test";
    call.target = "C:\\out\\merged.pdf";
    call.kind = WrittenKind::kPdf;
    call.merges = true;
    std::vector<plat::Variant> list(c.inputs.begin(), c.inputs.end());
    call.AddSources(plat::Variant(plat::VArray(0, list)));
    bool ran = false;
    const plat::AutomationError e = ErrorFrom([&] {
      WithWriteContract(call, [&] {
        ran = true;
        std::string command = c.work;
        for (const auto& [name, file] : {std::pair{"FIRST", plat::ResolvePath(first)},
                                         std::pair{"SECOND", plat::ResolvePath(c.inputs[1])}}) {
          const size_t at = command.find(name);
          if (at != std::string::npos)
            command.replace(at, std::string(name).size(), "'" + file.string() + "'");
        }
        ASSERT_EQ(std::system(("qpdf " + command + " '" + target.string() + "'").c_str()), 0);
      });
    });
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(e.description(), c.error);
    EXPECT_EQ(fs::exists(target), c.error.empty());
  }
}

}  // namespace
}  // namespace corvane
