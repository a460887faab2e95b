// Damaged and hostile PDFs through the PDF members: each call runs in a child process of its
// own with a bound on its time and its memory, and must end in a result that tools not ours
// confirm or in a clear error, never in a signal, a hang or a blow-up.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "acrobat_root_test.h"
#include "automation/error.h"
#include "pdf_fixtures.h"
#include "pdf_tools.h"
#include "setup.h"
#include "vornelle_class.h"
#include "vornelle_testing.h"
#include "win/clock.h"
#include "win/path.h"
#include "win/testing.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using plat::Variant;
using testing::Client;
namespace fx = plat::acrobat::testing;

// What a call may take: a few hundred MB of memory at most on inputs under 10 MB, and a bound
// on its time far beyond what a good file of this size needs.
constexpr long kMemoryCapKb = 400 * 1024;
constexpr auto kTimeBound = std::chrono::seconds(30);

struct Outcome {
  int signal = 0;         // the signal that ended the child, 0 for none
  bool overTime = false;  // killed at the bound
  long maxRssKb = 0;      // the child's peak resident memory, as it accounts for it
  bool ok = false;        // the call returned
  std::string text;       // its result, or the error's description
};

// Runs `call` in a child process: it returns its result as text or throws. The child reports
// its own peak memory (getrusage) after the call.
Outcome RunBounded(const std::function<std::string()>& call) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // A net under the measured cap, so that a blow-up cannot take the machine with it.
    struct rlimit limit {
      8ull << 30, 8ull << 30
    };
    // The address checker reserves far more address space than it uses: no net under it.
    if (!std::getenv("ASAN_OPTIONS")) ::setrlimit(RLIMIT_AS, &limit);
    std::string report;
    try {
      report = "ok\n" + call();
    } catch (const plat::AutomationError& e) {
      report = "error\n" + e.description();
    } catch (const std::exception& e) {
      report = "error\n" + std::string(e.what());
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    report = std::to_string(usage.ru_maxrss) + "\n" + report;
    const char* p = report.data();
    size_t left = report.size();
    while (left > 0) {
      const ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  Outcome out;
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + kTimeBound;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      out.overTime = true;
      ::kill(pid, SIGKILL);
      break;
    }
    struct pollfd pfd {
      fds[0], POLLIN, 0
    };
    if (::poll(&pfd, 1, int(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, size_t(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && !out.overTime) out.signal = WTERMSIG(status);
  std::istringstream in(got);
  std::string kind;
  in >> out.maxRssKb >> kind;
  in.get();
  out.ok = kind == "ok";
  out.text.assign(std::istreambuf_iterator<char>(in), {});
  return out;
}

// The pages qpdf finds in the page tree (it lists each); -1 when qpdf cannot read the file.
int QpdfPages(const fs::path& file) {
  fx::ProgramResult r =
      fx::RunProgram({"qpdf", "--no-warn", "--warning-exit-0", "--show-pages", file.string()});
  if (r.exitCode != 0) return -1;
  int pages = 0;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);)
    pages += line.starts_with("page ");
  return pages;
}

// Whether qpdf finds the page tree odd (kids that are no pages, a loop, a catalogue that
// leads to no tree's root): readers read such a tree otherwise than qpdf's walk.
bool OddPageTree(const fs::path& file) {
  const std::string said = fx::RunProgram({"qpdf", "--check", file.string()}).output;
  for (const char* odd :
       {"kid ", "/Type key should be /Page", "Loop detected", "root -> /Pages", "pages tree"})
    if (said.find(odd) != std::string::npos) return true;
  return false;
}

// The first word pdftotext reads in `file` as qpdf writes it out (a page tree that claims
// what it does not hold is written as it is); "" when there is none.
std::string FirstWord(const fs::path& file) {
  const fs::path copy = file.string() + ".written";
  std::string word;
  if (fx::RunProgram({"qpdf", "--no-warn", "--warning-exit-0", file.string(), copy.string()})
          .exitCode == 0) {
    fx::ProgramResult text = fx::RunProgram({"pdftotext", "-q", copy.string(), "-"});
    if (text.exitCode == 0) std::istringstream(text.output) >> word;
  }
  std::error_code ec;
  fs::remove(copy, ec);
  return word;
}

class HostilePdfs : public testing::AcrobatRootTest {
 protected:
  // The corpus: small hostile files of other programs' test suites (committed), and the
  // system's own manuals cut short and with bytes flipped (made here).
  std::vector<std::string> Corpus() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(HOSTILE_CORPUS)) {
      if (entry.path().filename() == "README.md") continue;
      const std::string name = "corpus-" + entry.path().filename().string();
      fs::copy_file(entry.path(), HostOf(name));
      names.push_back(name);
    }
    std::mt19937 random(31);
    int manuals = 0;
    for (const char* manual : {"/usr/share/doc/libtasn1-doc/libtasn1.pdf",
                               "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"}) {
      if (!fs::exists(manual)) continue;
      std::string bytes = plat::FileText(manual);
      const std::string base = "manual" + std::to_string(manuals++);
      auto write = [&](const std::string& name, const std::string& data) {
        std::ofstream(HostOf(name), std::ios::binary) << data;
        names.push_back(name);
      };
      write(base + "-half.pdf", bytes.substr(0, bytes.size() / 2));
      // Its first page alone, written by qpdf in its editable form, whose page tree then
      // claims the most pages a count can say; fix-qdf mends the offsets: a sound file that
      // lies about its pages.
      const fs::path qdf = HostOf(base + ".qdf");
      fx::RunProgram({"qpdf", "--qdf", "--object-streams=disable", manual, "--pages", ".", "1",
                      "--", qdf.string()});
      std::string edited = plat::FileText(qdf);
      const size_t count = edited.find("/Count 1\n  /Kids");
      if (count != std::string::npos) {
        edited.replace(count, 8, "/Count 2147483647");
        std::ofstream(qdf, std::ios::binary) << edited;
        write(base + "-claims.pdf", plat::CommandOutput("fix-qdf '" + qdf.string() + "'"));
      }
      fs::remove(qdf);
      write(base + "-tail.pdf", bytes.substr(bytes.size() / 3));
      for (int k = 0; k < 3; ++k) {
        std::string flipped = bytes;
        for (int i = 0; i < 40; ++i)
          flipped[random() % flipped.size()] ^= char(1 << (random() % 8));
        write(base + "-flipped" + std::to_string(k) + ".pdf", flipped);
      }
    }
    return names;
  }
};

TEST_F(HostilePdfs, EveryCallEndsBoundedWithAResultOrAClearError) {
  fx::WritePdf(HostOf("good.pdf"), {{{"good page"}}});
  const std::vector<std::string> corpus = Corpus();
  ASSERT_GT(corpus.size(), 20u);
  struct Call {
    const char* name;
    std::function<std::string(const std::string&)> run;
    // Checks a result against tools not ours; `pages` is what qpdf counts (-1: unreadable).
    std::function<void(const std::string& file, const std::string& result, int pages)> check;
  };
  // The pages GetNumPagesPDF counted in the file at hand (-1: it failed); whether qpdf finds
  // its page tree odd.
  int counted = -1;
  bool odd = false;
  const Call calls[] = {
      {"GetNumPagesPDF",
       [&](const std::string& f) { return std::to_string(Client(*v).GetNumPagesPDF(Path(f))); },
       [&](const std::string&, const std::string& result, int pages) {
         counted = std::stoi(result);
         // A sound tree has the pages qpdf lists; an odd one those readers read (only
         // dictionaries, a loop passed over), never more than qpdf's walk takes.
         if (!odd) {
           EXPECT_EQ(result, std::to_string(pages)) << "the page tree's pages";
         } else if (pages >= 0) {
           EXPECT_LE(counted, pages);
         }
       }},
      {"CreateTextfileFromPDF",
       [&](const std::string& f) {
         Client(*v).CreateTextfileFromPDF(Path(f), Path("out.txt"));
         return plat::FileText(HostOf("out.txt"));
       },
       [&](const std::string& f, const std::string& result, int pages) {
         if (!odd) {
           EXPECT_GE(pages, 0);
         }
         // The first word pdftotext reads in the file as qpdf writes it out is in the text.
         const std::string word = FirstWord(HostOf(f));
         if (!word.empty()) {
           EXPECT_NE(result.find(word), std::string::npos) << word;
         }
       }},
      {"FindTextInPDF",
       [&](const std::string& f) {
         Client(*v).FindTextInPDF(Path(f), std::string("qqzx"));
         return std::string();
       },
       [](const std::string&, const std::string&, int) {}},
      {"CreatePDFfromMultiPDF",
       [&](const std::string& f) {
         Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"),
                                          plat::MakeArray({Path(f), Path("good.pdf")}));
         return std::to_string(QpdfPages(HostOf("merged.pdf")));
       },
       [&](const std::string&, const std::string& result, int) {
         // The merge is a PDF that qpdf reads, with every page of both files.
         if (counted >= 0) {
           EXPECT_EQ(result, std::to_string(counted + 1));
         }
       }},
  };
  for (const std::string& file : corpus) {
    const int pages = QpdfPages(HostOf(file));
    counted = -1;
    odd = OddPageTree(HostOf(file));
    for (const Call& call : calls) {
      SCOPED_TRACE(file + " " + call.name);
      const Outcome out = RunBounded([&] { return call.run(file); });
      EXPECT_EQ(out.signal, 0);
      EXPECT_FALSE(out.overTime);
      EXPECT_GT(out.maxRssKb, 0);
      EXPECT_LT(out.maxRssKb, kMemoryCapKb);
      if (out.signal || out.overTime) continue;
      if (out.ok) {
        call.check(file, out.text, pages);
      } else {
        // A clear error: it names the file or says what is wrong, never an engine's
        // exhaustion.
        EXPECT_FALSE(out.text.empty());
        EXPECT_EQ(out.text.find("Out of memory"), std::string::npos) << out.text;
        EXPECT_EQ(out.text.find("std::"), std::string::npos) << out.text;
        // Nor an engine's own text: the host path it read.
        EXPECT_EQ(out.text.find(root.path().string()), std::string::npos) << out.text;
      }
    }
  }
}

// A sweep of a corpus of damaged PDFs outside the repository through every PDF member, for a
// build under the address and undefined-behaviour checkers (not part of the usual run):
// FOLIVEX_SWEEP_CORPUS names the folder, FOLIVEX_SWEEP_SHARD "k/n" takes every n-th file from
// the k-th. A finding of the checkers ends the child that met it, which shows here as a
// signal or a call that neither returned nor failed.
TEST_F(HostilePdfs, SweepOfAnOutsideCorpus) {
  const char* folder = std::getenv("FOLIVEX_SWEEP_CORPUS");
  if (!folder) GTEST_SKIP() << "FOLIVEX_SWEEP_CORPUS is not set";
  int shard = 0, shards = 1;
  if (const char* s = std::getenv("FOLIVEX_SWEEP_SHARD")) std::sscanf(s, "%d/%d", &shard, &shards);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  fx::WritePdf(HostOf("good.pdf"), {{{"good page"}}});
  fs::create_directories(HostOf("dir"));
  using Member = std::function<void(const std::string&)>;
  const std::vector<std::pair<const char*, Member>> members = {
      {"GetNumPagesPDF", [&](const std::string& f) { Client(*v).GetNumPagesPDF(Path(f)); }},
      {"CreateTextfileFromPDF",
       [&](const std::string& f) { Client(*v).CreateTextfileFromPDF(Path(f), Path("out.txt")); }},
      {"FindTextInPDF",
       [&](const std::string& f) { Client(*v).FindTextInPDF(Path(f), std::string("the")); }},
      {"CreatePDFfromMultiPDF",
       [&](const std::string& f) {
         Client(*v).CreatePDFfromMultiPDF(Path("merged.pdf"),
                                          plat::MakeArray({Path(f), Path("good.pdf")}));
       }},
      {"CreatePDFfromMultiPDFinDir",
       [&](const std::string& f) {
         fs::copy_file(HostOf(f), HostOf("dir\\a.pdf"), fs::copy_options::overwrite_existing);
         Client(*v).CreatePDFfromMultiPDFinDir(Path("dirmerged.pdf"), Path("dir"));
       }},
      {"PrintPDF",
       [&](const std::string& f) { Client(*v).PrintPDF(Path(f), std::string("Print to Folder")); }},
      {"OpenPDF", [&](const std::string& f) { Client(*v).OpenPDF(Path(f), std::string(), 2); }},
      {"CreateBookmarkInPDF",
       [&](const std::string& f) { Client(*v).CreateBookmarkInPDF(Path(f), std::string("the")); }},
      {"CreateLinksInPDF", [&](const std::string& f) { Client(*v).CreateLinksInPDF(Path(f)); }},
      {"SetOpenPassword",
       [&](const std::string& f) { Client(*v).SetOpenPassword(Path(f), std::string("pw")); }},
  };
  int calls = 0, failed = 0;
  for (size_t i = size_t(shard); i < files.size(); i += size_t(shards)) {
    for (const auto& [name, member] : members) {
      SCOPED_TRACE(files[i].filename().string() + " " + name);
      // Each member on a fresh copy: some change the file.
      const std::string copy = "sweep.pdf";
      fs::copy_file(files[i], HostOf(copy), fs::copy_options::overwrite_existing);
      const Outcome out = RunBounded([&] {
        member(copy);
        return std::string();
      });
      ++calls;
      failed += !out.ok;
      if (!out.ok) std::printf("%s %s: %s\n", files[i].filename().c_str(), name, out.text.c_str());
      EXPECT_EQ(out.signal, 0);
      EXPECT_FALSE(out.overTime);
      EXPECT_TRUE(out.ok || !out.text.empty()) << "the call ended without a word";
      EXPECT_EQ(out.text.find(root.path().string()), std::string::npos) << out.text;
    }
  }
  std::printf("sweep: %d calls, %d with an error\n", calls, failed);
}

}  // namespace
}  // namespace corvane
