// Every member that writes a file, on the real engines, under every way a write can go wrong:
// a target that names a source (three spellings), a full disk (a small tmpfs), a read-only
// target, a read-only folder (a read-only mount, or a folder without write permission), a
// missing folder and a source that cannot be read. Each row checks the error, the sources
// intact, the earlier target byte for byte (cmp) and nothing left beside it; after the rows
// that reach the engines, and at the end, the next call on the same root works. The object
// is the one the server hands out, so the contract is met where clients meet it. Each member
// is its own test (and CTest entry), so they run side by side.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "automation/class_registry.h"
#include "automation/testing/error_of.h"
#include "corvane/identity.h"
#include "ftp_server.h"
#include "http_server.h"
#include "office_fixtures.h"
#include "print/printers.h"
#include "setup.h"
#include "tmpfs_mounts.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/root.h"
#include "win/station/dialog.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::Variant;
using plat::testing::ErrorFrom;

constexpr char kShippedPdf[] = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
constexpr char kUser[] = "tester";
constexpr char kPassword[] = "pw";

Variant List(const std::vector<Variant>& items) {
  return Variant(plat::VArray(0, items));
}

fs::path Host(const std::string& path) {
  return plat::ResolvePath(path);
}

bool SameBytes(const fs::path& a, const fs::path& b) {
  return std::system(("cmp -s '" + a.string() + "' '" + b.string() + "'").c_str()) == 0;
}

// The member, and how a call of it is made with a target and its (first) source.
class Contract;
struct Member {
  const char* name;
  // What the member reads, in C:\in ("" for none: a web page, a folder, a remote file).
  std::string source;
  // What it writes: "pdf", "ps", "txt" or "file" (the target's extension too).
  std::string kind;
  std::function<void(Contract&, const std::string& target, const std::string& source)> call;
  bool inPlace = false;
  // The error every call gives on this machine (an application that has no engine here).
  int32_t steadyError = 0;
};

// Shown by name (in the test's name and its CTest entry).
void PrintTo(const Member& m, std::ostream* out) {
  *out << m.name;
}

class Contract : public ::testing::TestWithParam<Member> {
 protected:
  plat::ScopedTestRoot root;
  plat::VirtualClock clock;
  std::unique_ptr<plat::ScopedClock> scoped;
  std::shared_ptr<plat::Object> object;
  std::unique_ptr<browser::testing::HttpServer> web;
  std::unique_ptr<inet::testing::FtpServer> ftp;
  plat::ObjectRef inet;
  std::string defaultPrinter;   // the root's, which no refused call may leave switched
  testing::TmpfsMounts mounts;  // unmounted before the root goes

 public:
  _Vornelle& v() { return static_cast<_Vornelle&>(*object); }
  std::string Url() const { return web->Url("report.html"); }
  std::string FtpHost() const { return ftp->host(); }
  plat::ObjectRef& Inet() { return inet; }

 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(plat::setup::RunSetup(
        root.path(), error,
        {OFFICE_SERVER, DISTILLER_LIBRARY, ACROBAT_SERVER, PDFMAKER_SERVER, INET_SERVER}))
        << error;
    plat::SetRootSetting("keyrelay", "timeout_ms", std::string("20000"));
    plat::SetRootSetting("office", "call_timeout_s", std::string("120"));
    plat::SetRootSetting("corvane", "file_wait_s", std::string("60"));
    plat::SetRootSetting("browser", "timeout_s", "20");
    plat::SetRootSetting("inet", "connect_timeout_s", "6");
    for (const char* d : {"C:\\in", "C:\\in\\pdfs", "C:\\out", "C:\\tmp"})
      fs::create_directories(Host(d));
    // The system's fixed pauses (a second and more) pass at once; a dialog's polls (at most
    // kDialogPollMaxMs each) pass in real time, so that keyrelay, a process of its own, has
    // real time to answer before the dialog's bound runs out on this clock, however busy the
    // machine is.
    clock.OnSleep([](uint32_t ms) {
      if (ms <= plat::kDialogPollMaxMs) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    scoped = std::make_unique<plat::ScopedClock>(clock);
    object = NewVornelle();
    v().put_TempFilePath("C:\\tmp");
    defaultPrinter = plat::print::DefaultPrinterName();
    MakeSources();
  }

  // The member's sources, a second one for the lists, and the servers it talks to.
  void MakeSources() {
    const std::string source = GetParam().source;
    auto gs = [](const std::string& device, const fs::path& out, const std::string& words) {
      const std::string ps =
          "/Helvetica findfont 24 scalefont setfont 72 700 moveto (" + words + ") show showpage";
      ASSERT_EQ(std::system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device + " -r20 -o '" +
                             out.string() + "' -c '" + ps + "' </dev/null >/dev/null")
                                .c_str()),
                0);
    };
    const std::string ext = fs::path(source).extension().string();
    if (ext == ".pdf" || source.empty()) {
      gs("pdfwrite", Host("C:\\in\\a.pdf"), "Alpha Beta https://example.com/x");
      gs("pdfwrite", Host("C:\\in\\b.pdf"), "Second Beta");
      gs("pdfwrite", Host("C:\\in\\pdfs\\1.pdf"), "Folder One");
      gs("pdfwrite", Host("C:\\in\\pdfs\\2.pdf"), "Folder Two");
    } else if (ext == ".png") {
      gs("png16m", Host("C:\\in\\a.png"), "Picture");
      gs("png16m", Host("C:\\in\\b.png"), "Second");
    } else if (ext == ".ps") {
      for (const char* name : {"C:\\in\\a.ps", "C:\\in\\b.ps"})
        std::ofstream(Host(name), std::ios::binary)
            << "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Distilled) show "
               "showpage\n";
    } else if (ext == ".txt") {
      std::ofstream(Host("C:\\in\\a.txt"), std::ios::binary) << "Plain notes\r\nSecond line\r\n";
    } else if (ext == ".docx") {
      fs::copy_file(fs::path(DOCUMENTS_DIR) / "headings.docx", Host("C:\\in\\a.docx"));
    } else if (ext == ".pptx") {
      fs::copy_file(fs::path(DOCUMENTS_DIR) / "paragraph-spacing.pptx", Host("C:\\in\\a.pptx"));
    } else if (ext == ".xlsx") {
      // With links between its sheets, which no print of one sheet may turn into a path.
      ASSERT_EQ(std::system(("/usr/bin/python3 '" MAKE_OFFICE_FILES "' xlsx '" +
                             Host("C:\\in\\a.xlsx").string() + "' --sheets 2 --links")
                                .c_str()),
                0);
    } else if (ext == ".vsdx" || ext == ".dxf") {
      ASSERT_EQ(std::system(("/usr/bin/python3 '" MAKE_DRAWINGS_SCRIPT "' " + ext.substr(1) + " '" +
                             Host("C:\\in\\a" + ext).string() + "'")
                                .c_str()),
                0);
    } else {
      std::ofstream(Host(source), std::ios::binary) << "no engine reads this here";
    }
    if (std::string(GetParam().name) == "CreatePDFfromWebPage") {
      fs::create_directories(root.path() / "site");
      std::ofstream(root.path() / "site" / "report.html") << browser::testing::TwoPageHtml();
      web = std::make_unique<browser::testing::HttpServer>(root.path() / "site");
      ASSERT_TRUE(web->ok()) << web->error();
    }
    if (std::string(GetParam().name) == "DownloadFile") {
      fs::create_directories(root.path() / "served");
      fs::copy_file(kShippedPdf, root.path() / "served" / "remote.pdf");
      ftp = std::make_unique<inet::testing::FtpServer>(root.path() / "served", kUser, kPassword);
      ASSERT_TRUE(ftp->ok()) << ftp->error();
      inet = plat::CreateObject("InetCtlsObjects.Inet");
    }
  }

  // The root's folder on this machine, as links and titles would spell it.
  std::string RootHostPath() const { return fs::weakly_canonical(root.path()).string(); }

  // A copy of every file of C:\in, to tell that none changed.
  void KeepPristine() {
    fs::remove_all(root.path() / "pristine");
    fs::copy(Host("C:\\in"), root.path() / "pristine", fs::copy_options::recursive);
  }
  void ExpectSourcesIntact() {
    for (const auto& e : fs::recursive_directory_iterator(root.path() / "pristine")) {
      if (!e.is_regular_file()) continue;
      const fs::path now = Host("C:\\in") / fs::relative(e.path(), root.path() / "pristine");
      EXPECT_TRUE(SameBytes(e.path(), now)) << now;
    }
  }
  // An earlier target of the member's kind.
  void PlaceEarlier(const std::string& target) {
    fs::remove(Host(target));
    if (GetParam().kind == "pdf")
      fs::copy_file(kShippedPdf, Host(target));
    else
      std::ofstream(Host(target), std::ios::binary) << "earlier bytes of the target\n";
  }
  static std::vector<std::string> LeftBeside(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Host(folder), ec))
      if (e.path().filename().string().find("flvx-") != std::string::npos)
        names.push_back(e.path().filename().string());
    return names;
  }

  // One failing row: the call raises `number` (0: any) with a description holding `names`,
  // leaves the sources and the earlier target (`kept`, its bytes as in `earlier`) as they were
  // and nothing beside it.
  void ExpectRefused(const char* row, const std::function<void()>& call, int32_t number,
                     const std::string& names, const std::string& kept, const fs::path& earlier) {
    SCOPED_TRACE(row);
    const plat::AutomationError e = ErrorFrom(call);
    if (GetParam().steadyError != 0 && e.number() == GetParam().steadyError) {
      // Refused by the application's absence before the row's cause: still nothing touched.
    } else {
      if (number != 0) {
        EXPECT_EQ(e.number(), number) << e.description();
      }
      EXPECT_NE(e.number(), 0);
      EXPECT_NE(e.description().find(names), std::string::npos) << e.description();
    }
    EXPECT_EQ(e.source(), kLibraryTitle);
    EXPECT_EQ(plat::print::DefaultPrinterName(), defaultPrinter);
    ExpectSourcesIntact();
    if (!kept.empty()) {
      EXPECT_TRUE(SameBytes(earlier, Host(kept))) << kept;
      EXPECT_EQ(LeftBeside(kept.substr(0, kept.rfind('\\'))), std::vector<std::string>());
    }
  }

  // The next call on the root works: a new target of the member's kind, sound.
  void ExpectNextCallWorks(const char* after) {
    SCOPED_TRACE(std::string("the call after ") + after);
    const Member& m = GetParam();
    std::string target = "C:\\out\\next." + m.kind;
    if (m.inPlace) {
      fs::copy_file(Host("C:\\in\\a.pdf"), Host("C:\\out\\next.pdf"),
                    fs::copy_options::overwrite_existing);
      target = "C:\\out\\next.pdf";
    } else {
      fs::remove(Host(target));
    }
    if (m.steadyError != 0) {
      EXPECT_EQ(ErrorFrom([&] { m.call(*this, target, m.source); }).number(), m.steadyError);
      return;
    }
    try {
      m.call(*this, target, m.source);
    } catch (const plat::AutomationError& e) {
      ADD_FAILURE() << e.number() << " " << e.description();
      return;
    }
    const std::string host = Host(target).string();
    if (m.kind == "pdf") {
      // The open password's member encrypts the file with the password it was given.
      const std::string password = std::string(m.name) == "SetOpenPassword" ? "--password=pw " : "";
      EXPECT_EQ(
          std::system(("qpdf " + password + "--check '" + host + "' >/dev/null 2>&1").c_str()), 0)
          << "qpdf --check";
      EXPECT_NE(plat::CommandOutput("qpdf " + password + "--show-npages '" + host + "'"), "0\n");
      // No path of this machine's root in it (a link, a title), its streams decompressed.
      const fs::path plain = root.path() / "plain.pdf";
      plat::CommandOutput("qpdf " + password + "--decrypt --qdf --object-streams=disable '" + host +
                          "' '" + plain.string() + "' 2>/dev/null");
      ASSERT_TRUE(fs::exists(plain));
      EXPECT_EQ(plat::FileText(plain.string()).find(RootHostPath()), std::string::npos)
          << "a path of the root in " << target;
      fs::remove(plain);
    } else if (m.kind == "ps") {
      EXPECT_EQ(plat::FileText(host).substr(0, 2), "%!");
      EXPECT_EQ(plat::FileText(host).find(RootHostPath()), std::string::npos)
          << "a path of the root in " << target;
    } else {
      EXPECT_GT(fs::file_size(host), 0u);
    }
    // A new file is the caller's, no secret: it has the permissions the caller's umask gives.
    if (!m.inPlace) {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      EXPECT_EQ(fs::status(host).permissions() & fs::perms::all, fs::perms(0666 & ~mask))
          << "the permissions of " << target;
    }
    EXPECT_EQ(LeftBeside("C:\\out"), std::vector<std::string>());
  }
};

TEST_P(Contract, EveryWayAWriteCanFail) {
  const Member& m = GetParam();
  const fs::path shippedCopy = root.path() / "earlier";
  const std::string source = m.source;
  auto call = [&](const std::string& target, const std::string& from) {
    return [&m, this, target, from] { m.call(*this, target, from); };
  };
  KeepPristine();

  // 1. The target names a source, in three spellings: refused before anything is touched.
  if (!m.inPlace && !source.empty()) {
    const std::string name = source.substr(source.rfind('\\') + 1);
    std::string upper = "c:\\IN\\";
    for (char c : name)
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string host = Host(source).string();
    for (char& c : host)
      if (c == '/') c = '\\';
    for (const std::string& spelled : {"C:\\out\\..\\in\\" + name, upper, "Z:" + host}) {
      ExpectRefused(("the target " + spelled).c_str(), call(spelled, source), kLibraryError,
                    "is its own source", "", {});
      EXPECT_TRUE(SameBytes(root.path() / "pristine" / name, Host(source)));
    }
  }

  // 2. A missing folder.
  // (A file changed in place is missing with its folder: the member's missing-file error.)
  ExpectRefused("a missing folder", call("C:\\out\\missing\\x." + m.kind, source),
                m.inPlace ? kLibraryError : plat::kErrPathNotFound, "C:\\out\\missing", "", {});
  EXPECT_FALSE(fs::exists(Host("C:\\out\\missing")));

  // 3. A read-only target.
  const std::string readOnly = m.inPlace ? "C:\\in\\a.pdf" : "C:\\out\\ro." + m.kind;
  if (!m.inPlace) PlaceEarlier(readOnly);
  fs::copy_file(Host(readOnly), shippedCopy, fs::copy_options::overwrite_existing);
  fs::permissions(Host(readOnly), fs::perms(0444));
  ExpectRefused("a read-only target", call(readOnly, source), kLibraryError, "read-only", readOnly,
                shippedCopy);
  fs::permissions(Host(readOnly), fs::perms(0644));

  // 4. A source that cannot be read.
  if (!source.empty()) {
    const std::string target = m.inPlace ? source : "C:\\out\\u." + m.kind;
    if (!m.inPlace) PlaceEarlier(target);
    fs::copy_file(Host(target), shippedCopy, fs::copy_options::overwrite_existing);
    fs::permissions(Host(source), fs::perms(0));
    ExpectRefused("an unreadable source", call(target, source), plat::kErrPermissionDenied, source,
                  target, shippedCopy);
    fs::permissions(Host(source), fs::perms(0644));
  }
  // 5. A damaged source (half of it: a cut document, PDF, image, drawing or program; every
  //    text is a text): the call fails and the earlier target stays.
  if (!source.empty() && !source.ends_with(".txt")) {
    const std::string ext = fs::path(source).extension().string();
    const std::string bad = "C:\\in\\bad" + ext;
    const std::string whole = plat::FileText(Host(source));
    std::ofstream(Host(bad), std::ios::binary) << whole.substr(0, whole.size() / 2);
    KeepPristine();
    const std::string target = m.inPlace ? bad : "C:\\out\\d." + m.kind;
    if (!m.inPlace) PlaceEarlier(target);
    fs::copy_file(Host(target), shippedCopy, fs::copy_options::overwrite_existing);
    if (std::string(m.name) == "CreatePDFfromMultiImage") {
      // Its images are each made a PDF first, and one that cannot be is left out of the
      // merge: the target is written without it, and the call says so.
      const plat::AutomationError e = ErrorFrom(call(target, bad));
      EXPECT_EQ(e.number(), kLibraryError);
      EXPECT_NE(e.description().find("The image " + bad + " cannot be opened as an image"),
                std::string::npos)
          << e.description();
      EXPECT_NE(e.description().find(target + " was written without"), std::string::npos)
          << e.description();
      EXPECT_EQ(plat::CommandOutput("qpdf --show-npages '" + Host(target).string() + "'"), "1\n");
      ExpectSourcesIntact();
    } else {
      ExpectRefused("a damaged source", call(target, bad), 0, "", target, shippedCopy);
    }
  }
  // 6. A source that is a named pipe (a reader would wait for a writer for ever): refused
  //    before anything is switched or started.
  if (!source.empty()) {
    const std::string pipe = "C:\\in\\pipe" + fs::path(source).extension().string();
    ASSERT_EQ(::mkfifo(Host(pipe).c_str(), 0644), 0);
    const std::string target = m.inPlace ? pipe : "C:\\out\\f." + m.kind;
    if (!m.inPlace) {
      PlaceEarlier(target);
      fs::copy_file(Host(target), shippedCopy, fs::copy_options::overwrite_existing);
    }
    ExpectRefused("a named pipe as the source", call(target, pipe), plat::kErrPathFileAccess,
                  "the source " + pipe + " is a named pipe, not a file.", m.inPlace ? "" : target,
                  shippedCopy);
    fs::remove(Host(pipe));
  }
  // 7. A target whose name holds a character no file name may hold: refused up front, and
  //    nothing is written anywhere.
  if (!m.inPlace) {
    for (const char* name : {"tf<3>", "a|b", "q?", "s*", "\"x\"", "g>h"}) {
      const std::string target = "C:\\out\\" + std::string(name) + "." + m.kind;
      ExpectRefused(("the target " + target).c_str(), call(target, source), 52, target, "", {});
      EXPECT_FALSE(fs::exists(Host(target)));
      EXPECT_EQ(LeftBeside("C:\\out"), std::vector<std::string>());
    }
  }
  ExpectNextCallWorks("the refused calls");

  // 8. A read-only folder: a read-only mount (or, when no mount can be made, a folder without
  //    write permission, which binds callers other than root).
  const bool mounting = mounts.Mount("C:\\ro", "4m");
  if (!mounting && ::geteuid() == 0) GTEST_SKIP() << "no tmpfs can be mounted here";
  {
    const std::string target = "C:\\ro\\" + std::string(m.inPlace ? "a.pdf" : "t." + m.kind);
    if (m.inPlace)
      fs::copy_file(Host("C:\\in\\a.pdf"), Host(target));
    else
      PlaceEarlier(target);
    fs::copy_file(Host(target), shippedCopy, fs::copy_options::overwrite_existing);
    if (mounting)
      ASSERT_EQ(
          plat::CommandOutput("mount -o remount,ro '" + Host("C:\\ro").string() + "' && echo ro"),
          "ro\n");
    else
      fs::permissions(Host("C:\\ro"), fs::perms(0555));
    ExpectRefused("a read-only folder", call(target, m.inPlace ? target : source), 0, "C:\\ro",
                  target, shippedCopy);
    // A new file in that folder: the folder is what refuses it.
    if (!m.inPlace)
      ExpectRefused("a new file in a read-only folder", call("C:\\ro\\new." + m.kind, source),
                    plat::kErrPathFileAccess, "the folder C:\\ro", "", {});
  }

  // 9. A full disk: a small tmpfs filled up to its last byte, the earlier target in it.
  if (!mounts.Mount("C:\\full", "2m")) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
  {
    const std::string target = "C:\\full\\" + std::string(m.inPlace ? "a.pdf" : "t." + m.kind);
    if (m.inPlace)
      fs::copy_file(Host("C:\\in\\a.pdf"), Host(target));
    else
      PlaceEarlier(target);
    fs::copy_file(Host(target), shippedCopy, fs::copy_options::overwrite_existing);
    plat::CommandOutput("dd if=/dev/zero of='" + Host("C:\\full\\filler").string() +
                        "' bs=4k 2>/dev/null");
    // Whatever the engines said on the way, the call says that the disk is full.
    ExpectRefused("a full disk", call(target, m.inPlace ? target : source), plat::kErrDiskFull,
                  "C:\\full", target, shippedCopy);
  }
  ExpectNextCallWorks("a full disk");
}

// The names made in some folders while this watches them (inotify): what a call creates there,
// also what it removed again before the call returned.
class NamesMade {
 public:
  explicit NamesMade(const std::vector<fs::path>& folders)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const fs::path& folder : folders) {
      const int wd = ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
      if (wd >= 0) watched_[wd] = folder;
    }
  }
  ~NamesMade() { ::close(fd_); }
  NamesMade(const NamesMade&) = delete;

  std::set<fs::path> Names() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->len > 0 && watched_.contains(e->wd)) names_.insert(watched_[e->wd] / e->name);
        at += sizeof(inotify_event) + e->len;
      }
    }
    return names_;
  }

 private:
  int fd_;
  std::map<int, fs::path> watched_;
  std::set<fs::path> names_;
};

// What another user can place in the caller's way, in a folder they share (a group's, mode
// 2775) and in a root opened to them: links under every name the member made for a while in
// an earlier call there, beside the target and in the root's folders (and under the names an
// earlier version used for its files beside a target), leading to a private file of the
// caller's or to where no file is. The next call works, and writes nothing through any of them: the
// private file is as it was, and nothing is made where a link leads. A target that is itself a link
// (another user's), or a file with another name, is refused and the file it leads to kept.
TEST_P(Contract, NothingAnotherUserPlacesIsWrittenThrough) {
  if (!plat::CanActAsAnotherUser()) GTEST_SKIP() << "acting as another user needs root (setuid)";
  const Member& m = GetParam();
  const fs::path privateFolder = root.path() / "private";
  fs::create_directories(privateFolder);
  const fs::path secret = privateFolder / "secret";
  std::ofstream(secret, std::ios::binary) << "the caller's private bytes\n";
  fs::permissions(secret, fs::perms(0600));
  const fs::path shared = Host("C:\\shared");
  plat::ShareWithAnotherUser(shared, root.path());
  const std::string target = "C:\\shared\\out." + m.kind;
  auto place = [&] {
    if (m.inPlace)
      fs::copy_file(Host("C:\\in\\a.pdf"), Host(target), fs::copy_options::overwrite_existing);
  };
  auto call = [&](const std::string& t) { m.call(*this, t, m.inPlace ? t : m.source); };
  auto works = [&](const char* which) {
    SCOPED_TRACE(which);
    try {
      call(target);
      EXPECT_EQ(m.steadyError, 0) << "the call worked";
    } catch (const plat::AutomationError& e) {
      EXPECT_EQ(e.number(), m.steadyError) << e.description();
    }
  };
  // The root's folders where calls make files, open to the other user.
  std::vector<fs::path> folders = {shared,
                                   root.path() / "locks",
                                   root.path() / "asides",
                                   root.path() / "helpers",
                                   plat::SpoolFolder(),
                                   Host("C:\\tmp"),
                                   plat::TempFolderHost(),
                                   plat::WindowsFolderHost()};
  for (const fs::path& folder : folders) {
    fs::create_directories(folder);
    if (folder != shared) fs::permissions(folder, fs::perms(0777));
  }
  fs::permissions(root.path(), fs::perms(0711));

  // An earlier call in the shared folder: the names it made.
  place();
  std::set<fs::path> made;
  {
    NamesMade watch(folders);
    works("the earlier call");
    made = watch.Names();
  }
  // The names it made for a while (what it keeps, as win.ini or a job's record, is the
  // caller's own file and not another user's to replace).
  for (auto it = made.begin(); it != made.end();)
    it = fs::exists(fs::symlink_status(*it)) ? made.erase(it) : std::next(it);
  const std::string ext = "." + m.kind;
  made.insert(shared / ("out.flvx-print-aside" + ext));
  if (m.inPlace) {
    place();
    struct stat st {};
    ASSERT_EQ(::stat(Host(target).c_str(), &st), 0);
    made.insert(
        root.path() / "locks" /
        ("in-place-" + std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".lock"));
  }
  // The other user places a link under each name: to the private file, or to nowhere.
  std::vector<fs::path> nowhere;
  for (size_t i = 0; i < made.size(); ++i)
    nowhere.push_back(privateFolder / ("made-" + std::to_string(i)));
  ASSERT_TRUE(plat::AsAnotherUser([&] {
    size_t i = 0;
    for (const fs::path& name : made) {
      std::error_code ec;
      fs::remove(name, ec);
      fs::create_symlink(i % 2 == 0 ? secret : nowhere[i], name, ec);
      ++i;
    }
    return true;
  }));
  SCOPED_TRACE(::testing::PrintToString(made));
  works("the call after the links were placed");
  EXPECT_EQ(plat::FileText(secret), "the caller's private bytes\n");
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));
  for (const fs::path& p : nowhere)
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p << " was made through a link";

  // The target itself a link the other user placed, or a file with another name: refused.
  const fs::path copy = privateFolder / ("copy" + ext);
  fs::copy_file(m.inPlace ? Host("C:\\in\\a.pdf") : fs::path(kShippedPdf), copy);
  fs::permissions(copy, fs::perms(0600));
  ASSERT_TRUE(plat::AsAnotherUser([&] {
    std::error_code ec;
    fs::create_symlink(copy, Host("C:\\shared\\link" + ext), ec);
    return !ec;
  }));
  fs::create_hard_link(copy, Host("C:\\shared\\hard" + ext));
  const fs::path kept = root.path() / "kept";
  fs::copy_file(copy, kept);
  KeepPristine();
  ExpectRefused("a target that is another user's link", [&] { call("C:\\shared\\link" + ext); },
                kLibraryError, "is a symbolic link", "", {});
  ExpectRefused("a target with another name", [&] { call("C:\\shared\\hard" + ext); },
                kLibraryError, "has other names", "", {});
  EXPECT_TRUE(SameBytes(copy, kept));
  EXPECT_TRUE(fs::is_symlink(Host("C:\\shared\\link" + ext)));
  EXPECT_EQ(fs::hard_link_count(copy), 2u);
}

// Every member of vornelle.members that writes a file.
const Member kMembers[] = {
    {"CreateTextfileFromPDF", "C:\\in\\a.pdf", "txt",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreateTextfileFromPDF(s, t);
     }},
    {"CreatePDFfromMultiPDFinDir", "", "pdf",
     [](Contract& c, const std::string& t, const std::string&) {
       c.v().CreatePDFfromMultiPDFinDir(t, std::string("C:\\in\\pdfs"));
     }},
    {"CreatePDFfromMultiPDF", "C:\\in\\a.pdf", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       Variant list = List({Variant(s), Variant("C:\\in\\b.pdf")});
       c.v().CreatePDFfromMultiPDF(t, list);
     }},
    {"CreatePDFfromImageFile", "C:\\in\\a.png", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromImageFile(t, s);
     }},
    {"CreatePDFfromMultiImage", "C:\\in\\a.png", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       Variant list = List({Variant(s), Variant("C:\\in\\b.png")});
       c.v().CreatePDFfromMultiImage(t, list);
     }},
    {"CreatePDFfromExcel", "C:\\in\\a.xlsx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromExcel(t, s, Variant(int16_t(1)), std::string("A1:C3"));
     }},
    {"CreatePDFfromExcel2", "C:\\in\\a.xlsx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromExcel2(t, s, Variant(int16_t(1)), std::string("A1:C3"));
     }},
    {"CreatePDFfromMultiExcel", "C:\\in\\a.xlsx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       Variant sheets = List({Variant(int16_t(1))}), ranges = List({Variant("A1:C3")});
       Variant landscape = List({Variant(false)});
       c.v().CreatePDFfromMultiExcel(t, s, sheets, ranges, std::string(), std::string(), false, landscape);
     }},
    {"CreatePDFfromMultiExcel2", "C:\\in\\a.xlsx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       Variant sheets = List({Variant(int16_t(1))}), ranges = List({Variant("A1:C3")});
       Variant landscape = List({Variant(false)});
       c.v().CreatePDFfromMultiExcel2(t, s, sheets, ranges, std::string(), std::string(), false, landscape);
     }},
    {"CreatePSfromExcel", "C:\\in\\a.xlsx", "ps",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePSfromExcel(t, s, Variant(int16_t(1)), std::string("A1:C3"));
     }},
    {"CreatePDFfromWebPage", "", "pdf",
     [](Contract& c, const std::string& t, const std::string&) {
       c.v().CreatePDFfromWebPage(c.Url(), t, true, int16_t(0));
     }},
    {"CreatePDFfromVisio", "C:\\in\\a.vsdx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromVisio(t, s);
     }},
    {"CreatePDF", "C:\\in\\a.docx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDF(s, t, int16_t(0));
     }},
    {"CreateBookmarksInPDF", "C:\\in\\a.pdf", "pdf",
     [](Contract& c, const std::string& t, const std::string&) {
       Variant titles = List({Variant("Beta")});
       c.v().CreateBookmarksInPDF(t, titles);
     },
     true},
    {"CreateBookmarkInPDF", "C:\\in\\a.pdf", "pdf",
     [](Contract& c, const std::string& t, const std::string&) {
       c.v().CreateBookmarkInPDF(t, std::string("Beta"));
     },
     true},
    {"CreateLinksInPDF", "C:\\in\\a.pdf", "pdf",
     [](Contract& c, const std::string& t, const std::string&) { c.v().CreateLinksInPDF(t); },
     true},
    {"CreatePDFfromWord", "C:\\in\\a.docx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromWord(t, s);
     }},
    {"CreatePDFfromWord2", "C:\\in\\a.docx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromWord2(t, s);
     }},
    {"CreatePDFfromMultiAutoCAD", "C:\\in\\a.dxf", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       Variant layouts = List({Variant("Model")});
       c.v().CreatePDFfromMultiAutoCAD(t, s, layouts);
     }},
    {"CreatePDFfromAutoCAD", "C:\\in\\a.dxf", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromAutoCAD(t, s, Variant("Model"));
     }},
    {"CreatePDFfromAccessReport", "C:\\in\\a.mdb", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromAccessReport(t, s, std::string("Sales"));
     },
     false, plat::kErrCannotCreateObject},
    {"CreatePDFfromMultiAccessReport", "C:\\in\\a.mdb", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       Variant reports = List({Variant("Sales")});
       c.v().CreatePDFfromMultiAccessReport(t, s, reports);
     },
     false, plat::kErrCannotCreateObject},
    {"SetOpenPassword", "C:\\in\\a.pdf", "pdf",
     [](Contract& c, const std::string& t, const std::string&) {
       c.v().SetOpenPassword(t, std::string("pw"));
     },
     true},
    {"CreatePDFfromCrystalReport", "C:\\in\\a.rpt", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromCrystalReport(t, s);
     },
     false, plat::kErrCannotCreateObject},
    {"CreatePSfromWord", "C:\\in\\a.docx", "ps",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePSfromWord(t, s);
     }},
    {"CreatePDFfromTextFile", "C:\\in\\a.txt", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromTextFile(t, s);
     }},
    {"CreatePDFfromTextFile2", "C:\\in\\a.txt", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromTextFile2(t, s);
     }},
    {"CreatePDFfromTextFile3", "C:\\in\\a.txt", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromTextFile3(t, s);
     }},
    {"CreatePSfromTextFile", "C:\\in\\a.txt", "ps",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePSfromTextFile(t, s);
     }},
    {"CreatePDFfromPowerPoint", "C:\\in\\a.pptx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromPowerPoint(t, s);
     }},
    {"CreatePDFfromPowerPoint2", "C:\\in\\a.pptx", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromPowerPoint2(t, s);
     }},
    {"CreatePSfromPowerPoint", "C:\\in\\a.pptx", "ps",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePSfromPowerPoint(t, s);
     }},
    {"CreatePDFfromPS", "C:\\in\\a.ps", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       c.v().CreatePDFfromPS(t, s);
     }},
    {"CreatePDFfromMultiPS", "C:\\in\\a.ps", "pdf",
     [](Contract& c, const std::string& t, const std::string& s) {
       Variant list = List({Variant(s), Variant("C:\\in\\b.ps")});
       c.v().CreatePDFfromMultiPS(t, list);
     }},
    {"DownloadFile", "", "file",
     [](Contract& c, const std::string& t, const std::string&) {
       c.v().DownloadFile(c.Inet(), c.FtpHost(), std::string(), t, std::string("remote.pdf"),
                          std::string(kUser), std::string(kPassword));
     }},
};

INSTANTIATE_TEST_SUITE_P(EveryWritingMember, Contract, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<Member>& info) {
                           return std::string(info.param.name);
                         });

// The members above are every member whose line in vornelle.members names a target.
TEST(ContractTable, CoversEveryMemberThatWritesAFile) {
  std::ifstream in(VORNELLE_MEMBERS);
  std::vector<std::string> writing, member;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.starts_with("method ")) current = line.substr(7, line.find(' ', 7) - 7);
    if ((line.starts_with("  ") || line.starts_with("\t")) && !current.empty() &&
        (line.find(" target:") != std::string::npos || line.find(" inplace:") != std::string::npos))
      writing.push_back(current);
    if (!line.empty() && line[0] != ' ' && line[0] != '\t' && !line.starts_with("method "))
      current.clear();
  }
  for (const Member& m : kMembers)
    member.push_back(m.name);
  EXPECT_EQ(writing, member);
}

}  // namespace
}  // namespace corvane
