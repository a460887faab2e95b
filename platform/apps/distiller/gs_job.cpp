#include "gs_job.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "automation/text.h"
#include "marked_text.h"
#include "print/postscript.h"
#include "shared_fonts.h"
#include "shared_images.h"
#include "win/clock.h"
#include "win/fsutil.h"
#include "win/helpers.h"
#include "win/path.h"
#include "win/root.h"

extern char** environ;

namespace plat::distiller {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPageMarker = "@@flvx:page ";
constexpr std::string_view kPagesMarker = "@@flvx:pages ";
constexpr std::string_view kFileMarker = "@@flvx:file";
// Names of a job's private folder (in TMPDIR) and partial PDF (beside the target), each
// followed by the owner tag of the process, "-" and a unique part.
constexpr std::string_view kPrivatePrefix = "folivex-distil-";
constexpr std::string_view kPartialPrefix = ".flvx-distil-";

// Progress markers and RunFile. It must not begin with "%!": the job's own header comments
// would be taken for the prelude's. Page markers are flushed at most every 100 ms (and at
// the end), not one write and one wake-up of the reader per page. The page counter lives in global
// VM so that it counts across the save/restore of every input; the DSC hook reports each file's
// "%%Pages:".
constexpr char kPrelude[] = R"ps(% Folivex distiller prelude
currentglobal true setglobal
globaldict /FlvxPage 0 put
globaldict /FlvxFlushed realtime put
globaldict /FlvxPrevDSC currentuserparams /ProcessDSCComment get put
globaldict /FlvxDSC {
  dup (%%Pages:) anchorsearch
  { pop (@@flvx:pages ) print print (\n) print flush } { pop } ifelse
  globaldict /FlvxPrevDSC get dup null eq { pop pop pop } { exec } ifelse
} bind put
<< /ProcessDSCComment globaldict /FlvxDSC get >> setuserparams
globaldict /FlvxMark {
  dup {
    globaldict /FlvxPage 2 copy get 1 add put
    (@@flvx:page ) print globaldict /FlvxPage get =string cvs print (\n) print
    realtime globaldict /FlvxFlushed get sub 100 ge
    { flush globaldict /FlvxFlushed realtime put } if
  } if
} bind put
setglobal
[ currentpagedevice /EndPage get /exec load globaldict /FlvxMark get /exec load ] cvx
<< /EndPage 3 -1 roll >> setpagedevice
% A job's own EndPage keeps the marker after it.
userdict /setpagedevice {
  dup /EndPage known {
    dup length dict copy dup /EndPage get
    [ exch /exec load globaldict /FlvxMark get /exec load ] cvx
    1 index exch /EndPage exch put
  } if
  systemdict /setpagedevice get exec
} bind put
userdict /RunFile {
  userdict /FlvxPaths get 1 index 2 copy known { get exch pop } { pop pop } ifelse
  (@@flvx:file\n) print flush
  run
} bind put
)ps";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool IsRegularFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

fs::path Absolute(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal();
}

bool Balanced(std::string_view s) {
  int depth = 0;
  for (char c : s) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// What a run file asks RunFile to read: every line "(path) name" names a file. The paths
// are written unchanged, so parentheses in them may leave the literal unbalanced; such a
// line is written again with the literal escaped. Each path that names an existing file
// goes into the table RunFile maps through, and is allowed to be read.
struct RunFilePlan {
  bool runs = false;  // the file calls RunFile at all
  std::map<std::string, fs::path> table;
  std::set<fs::path> readable;
  bool changed = false;
};

// A run file's line names one file: a longer line is none, and is passed on in pieces.
constexpr size_t kRunLineLimit = 64 * 1024;

// Calls `visit(text, whole)` for each line of the file, its end included, in bounded memory:
// a line of up to kRunLineLimit bytes whole, a longer one in pieces (`whole` false). False
// when the file cannot be read to its end.
bool VisitLines(const fs::path& file,
                const std::function<void(std::string_view text, bool whole)>& visit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::vector<char> buffer(64 * 1024);
  std::string line;
  bool cut = false;  // the line began in a piece already passed on
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::string_view chunk(buffer.data(), static_cast<size_t>(in.gcount()));
    while (!chunk.empty()) {
      const size_t end = chunk.find('\n');
      const size_t room = kRunLineLimit - line.size();
      const size_t take = std::min(end == std::string_view::npos ? chunk.size() : end + 1, room);
      line.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
      if (line.back() == '\n') {
        visit(line, !cut);
        cut = false;
        line.clear();
      } else if (line.size() == kRunLineLimit) {
        visit(line, false);
        cut = true;
        line.clear();
      }
    }
  }
  if (!line.empty()) visit(line, !cut);
  return !in.bad();
}

// The literal of a run file's line "(path) name" that must be written again escaped, or
// nullopt; `literal` gets the path of any such line ("" for other lines).
std::optional<std::string> RunLine(std::string_view line, std::string& literal) {
  static const std::regex tail(R"(^\s+[^\s()<>\[\]{}/%]+\s*$)");
  literal.clear();
  std::string_view body = line;
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
    body.remove_suffix(1);
  const size_t lead = body.find_first_not_of(" \t");
  const size_t close = body.rfind(')');
  if (lead == std::string_view::npos || body[lead] != '(' || close == std::string_view::npos ||
      close <= lead)
    return std::nullopt;
  std::string path(body.substr(lead + 1, close - lead - 1));
  const std::string rest(body.substr(close + 1));
  if (path.find('\\') != std::string::npos || !std::regex_match(rest, tail)) return std::nullopt;
  literal = path;
  if (Balanced(path)) return std::nullopt;
  return std::string(body.substr(0, lead)) + PostScriptString(path) + rest +
         std::string(line.substr(body.size()));
}

// Whether the file calls RunFile at all, read as a stream (its size does not matter).
bool CallsRunFile(const fs::path& file) {
  constexpr std::string_view kName = "RunFile";
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(64 * 1024);
  std::string window;  // the end of the bytes before, for a name cut between two reads
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::string_view chunk(buffer.data(), static_cast<size_t>(in.gcount()));
    window.append(chunk.substr(0, std::min(chunk.size(), kName.size())));
    if (window.find(kName) != std::string::npos || chunk.find(kName) != std::string_view::npos)
      return true;
    window.assign(chunk.substr(chunk.size() - std::min(chunk.size(), kName.size() - 1)));
  }
  return false;
}

// What a run file runs, read line by line in bounded memory.
RunFilePlan PlanRunFile(const fs::path& file) {
  RunFilePlan plan;
  plan.runs = CallsRunFile(file);
  if (!plan.runs) return plan;
  std::string literal;
  VisitLines(file, [&](std::string_view text, bool whole) {
    if (!whole) return;
    if (RunLine(text, literal)) plan.changed = true;
    if (literal.empty()) return;
    const fs::path host = Absolute(ResolvePath(literal));
    if (IsRegularFile(host)) {
      plan.table[literal] = host;
      plan.readable.insert(host);
    }
  });
  return plan;
}

// The run file written again with every literal that needs it escaped, line by line.
bool RewriteRunFile(const fs::path& file, const fs::path& rewritten) {
  std::ofstream out(rewritten, std::ios::binary);
  std::string literal;
  const bool read = VisitLines(file, [&](std::string_view text, bool whole) {
    const std::optional<std::string> escaped =
        whole ? RunLine(text, literal) : std::optional<std::string>();
    if (escaped)
      out << *escaped;
    else
      out << text;
  });
  out.close();
  return read && !out.fail();
}

// Writes `plain` again as `encrypted`, with the passwords and permissions of `security`
// (128-bit RC4, revision 3, as the Distiller's security settings make it), in this process:
// no password reaches a command line. Returns why it could not ("" when it did).
std::string Encrypt(const fs::path& plain, const fs::path& encrypted,
                    const DistillerSecurity& security) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(plain.c_str());
    QPDFWriter writer(pdf, encrypted.c_str());
    const int64_t p = security.permissions;
    auto allows = [p](int bit) { return (p & (int64_t(1) << (bit - 1))) != 0; };
    const qpdf_r3_print_e print = !allows(3)   ? qpdf_r3p_none
                                  : allows(12) ? qpdf_r3p_full
                                               : qpdf_r3p_low;
    writer.setR3EncryptionParametersInsecure(security.userPassword.c_str(),
                                             security.ownerPassword.c_str(), allows(10), allows(5),
                                             allows(11), allows(6), allows(9), allows(4), print);
    writer.write();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// gs reads an output name as a format: a literal "%" is written "%%".
std::string OutputFileArgument(const fs::path& p) {
  std::string out = "-sOutputFile=";
  for (char c : p.string()) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Why the PDF gs wrote is no complete PDF ("" when it is one): qpdf must open it as it is,
// without reconstructing anything, and find its pages. A disk that filled up as gs wrote
// leaves a file cut short, while gs itself still ends with exit code 0.
std::string DamageOf(const fs::path& pdf, const std::string& password) {
  try {
    QPDF q;
    q.setSuppressWarnings(true);
    q.setAttemptRecovery(false);
    q.processFile(pdf.c_str(), password.empty() ? nullptr : password.c_str());
    if (q.getAllPages().empty()) return "it has no pages";
    if (q.anyWarnings()) return "it is damaged";
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Everything the job leaves on disk and the child itself, undone unless the job committed.
class JobResources {
 public:
  ~JobResources() {
    StopChild();
    std::error_code ec;
    if (!privateDir.empty()) fs::remove_all(privateDir, ec);
    for (int fd : fds)
      if (fd >= 0) close(fd);
  }
  void StopChild() {
    if (pid <= 0) return;
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    plat::detail::ForgetHelperGroup(pid);
    pid = -1;
  }

  fs::path privateDir;
  pid_t pid = -1;
  int fds[2] = {-1, -1};
};

std::vector<std::string> ChildEnvironment(const fs::path& tmp) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("TMPDIR=")) continue;
    env.emplace_back(v);
  }
  env.push_back("TMPDIR=" + tmp.string());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings)
    out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

double TimeoutSeconds() {
  double t = Val(RootSetting("distiller", "timeout_s", ""));
  return t > 0 ? t : 600;
}

int16_t RunJob(const JobRequest& request, const JobCallbacks& cb) {
  auto log = [&](const std::string& m) {
    if (cb.log) cb.log(m);
  };

  const fs::path input = Absolute(ResolvePath(request.input));
  if (request.input.empty() || !IsRegularFile(input)) {
    log("PostScript file not found: " + request.input);
    return kJobNotStarted;
  }
  const fs::path output = Absolute(ResolvePath(request.output));
  std::error_code ec;
  if (request.output.empty() || !fs::is_directory(output.parent_path(), ec)) {
    log("The folder of the PDF file does not exist: " + request.output);
    return kJobNotStarted;
  }
  fs::path jobOptions;
  std::string jobOptionsText;
  if (!request.jobOptions.empty()) {
    jobOptions = Absolute(ResolvePath(request.jobOptions));
    if (!IsRegularFile(jobOptions)) {
      log("Job options file not found: " + request.jobOptions);
      return kJobNotStarted;
    }
    jobOptionsText = ReadAll(jobOptions);
  }

  // Jobs of a client that was killed leave their private folder and partial PDF behind:
  // they go now, so that they pile up nowhere.
  const char* tmpBase = getenv("TMPDIR");
  const fs::path tmpFolder = tmpBase && *tmpBase ? tmpBase : "/tmp";
  const std::string tag = detail::OwnerTag() + "-";
  detail::SweepAbandoned(tmpFolder, kPrivatePrefix);
  detail::SweepHelperGroups();

  JobResources res;
  {
    std::string tmpl = (tmpFolder / (std::string(kPrivatePrefix) + tag + "XXXXXX")).string();
    if (!mkdtemp(tmpl.data())) {
      log("Cannot create a temporary folder: " + std::string(std::strerror(errno)));
      return kJobNotStarted;
    }
    res.privateDir = tmpl;
  }

  // A run file: map and allow what it runs; write it again when a literal needs escaping.
  fs::path job = input;
  std::map<std::string, fs::path> table;
  std::set<fs::path> readable;
  {
    RunFilePlan plan = PlanRunFile(input);
    if (plan.runs) {
      table = std::move(plan.table);
      readable = std::move(plan.readable);
      if (plan.changed) {
        job = res.privateDir / "job.ps";
        if (!RewriteRunFile(input, job)) {
          log("Cannot write the job's run file: " + std::string(std::strerror(errno)));
          return kJobNotStarted;
        }
      }
    }
  }
  // Ghostscript reads the file names it is given as UTF-8 and drops the bytes that are not:
  // a name that is not valid UTF-8 reaches it as a link of a plain name in the private folder.
  int links = 0;
  auto forGhostscript = [&](const fs::path& host) {
    if (ValidUtf8(host.string())) return host;
    const fs::path link = res.privateDir / ("link-" + std::to_string(++links));
    std::error_code linkError;
    fs::create_symlink(host, link, linkError);
    return linkError ? host : link;
  };
  if (job == input) job = forGhostscript(input);
  if (!jobOptions.empty()) jobOptions = forGhostscript(jobOptions);
  readable.clear();
  for (auto& [text, host] : table) {
    host = forGhostscript(host);
    readable.insert(host);
  }
  const fs::path prelude = res.privateDir / "prelude.ps";
  {
    std::ofstream out(prelude, std::ios::binary);
    out << kPrelude;
    out << "userdict /FlvxPaths " << std::max<size_t>(1, table.size()) << " dict put\n";
    for (const auto& [text, host] : table)
      out << "FlvxPaths " << PostScriptString(text) << " " << PostScriptString(host.string())
          << " put\n";
    if (!out) {
      log("Cannot write the job's prelude.");
      return kJobNotStarted;
    }
  }

  // The PDF is written under a hidden name beside the target and renamed over it only when
  // it is complete; what jobs of killed clients left there goes first.
  detail::AsideFile aside(output, kPartialPrefix, ".pdf");
  if (aside.path().empty()) {
    log("Cannot write the PDF file " + request.output + ": " + std::strerror(errno));
    return kJobNotStarted;
  }

  // The security the job options ask for is applied here to what Ghostscript wrote (into the
  // private folder then), never handed to it on its command line, where any local user could
  // read the passwords for as long as the job runs.
  const DistillerSecurity security =
      request.applySecurity ? DistillerSecurityOf(jobOptionsText) : DistillerSecurity();
  if (security.encrypts && security.ownerPassword.empty()) {
    log("The job options give a user password without an owner password; no PDF was written.");
    return kJobFailed;
  }
  const fs::path written = security.encrypts ? res.privateDir / "plain.pdf" : aside.path();
  std::vector<std::string> args = {"gs",      "-q",        "-dSAFER",
                                   "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
  for (const fs::path& p : readable)
    args.push_back("--permit-file-read=" + p.string());
  args.push_back(OutputFileArgument(forGhostscript(written)));
  args.push_back(prelude.string());
  if (!jobOptions.empty()) args.push_back(jobOptions.string());
  args.push_back("-f");
  args.push_back(job.string());

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return kJobNotStarted;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return kJobNotStarted;
  }
  std::vector<std::string> env = ChildEnvironment(res.privateDir);
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  // gs dies with the thread that started it (a parent-death signal), so a client killed in
  // the middle of a job leaves no engine running; it runs in its own process group. An
  // exec that fails reports its errno through a pipe closed by a successful exec.
  int execPipe[2];
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    return kJobNotStarted;
  }
  const plat::EngineTimer timer("Ghostscript");
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent is gone already
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(outPipe[1], 1) < 0 ||
        ::dup2(errPipe[1], 2) < 0) {
      const int error = errno;
      (void)!::write(execPipe[1], &error, sizeof error);
      ::_exit(127);
    }
    // None of the caller's other descriptors (the exec pipe closes itself at exec).
    const unsigned keep = static_cast<unsigned>(execPipe[1]);
    if (keep > 3) ::syscall(SYS_close_range, 3U, keep - 1, 0U);
    ::syscall(SYS_close_range, keep + 1, ~0U, 0U);
    ::execvpe("gs", argv.data(), envp.data());
    const int error = errno;
    (void)!::write(execPipe[1], &error, sizeof error);
    ::_exit(127);
  }
  if (pid > 0) ::setpgid(pid, pid);  // as the child does, whichever runs first
  if (pid > 0) plat::detail::RecordHelperGroup(pid);
  close(execPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  res.fds[0] = outPipe[0];
  res.fds[1] = errPipe[0];
  int rc = pid < 0 ? errno : 0;
  if (pid > 0) {
    int error = 0;
    ssize_t got;
    while ((got = ::read(execPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == sizeof error) {
      rc = error;
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  close(execPipe[0]);
  if (rc != 0) {
    log("Ghostscript (gs) cannot be started: " + std::string(std::strerror(rc)));
    return kJobNotStarted;
  }
  res.pid = pid;

  std::string engineError;  // the first error gs reported on stderr
  int32_t pagesInJob = 0, pagesInFile = 0, declaredInFile = 0, lastPercent = -1;
  auto percent = [&](int32_t p) {
    if (p == lastPercent) return;
    lastPercent = p;
    if (cb.percent) cb.percent(p);
  };
  auto line = [&](int which, const std::string& text) {
    if (which == 0 && text.starts_with(kPageMarker)) {
      int32_t n = static_cast<int32_t>(Val(text.substr(kPageMarker.size())));
      ++pagesInFile;
      ++pagesInJob;
      if (cb.page) cb.page(n);
      if (declaredInFile > 0) percent(std::min(100, pagesInFile * 100 / declaredInFile));
    } else if (which == 0 && text.starts_with(kPagesMarker)) {
      double n = Val(text.substr(kPagesMarker.size()));
      if (n >= 1 && n < 1e9) declaredInFile = static_cast<int32_t>(n);
    } else if (which == 0 && text == kFileMarker) {
      pagesInFile = 0;
      declaredInFile = 0;
    } else if (!Trim(text).empty()) {
      if (which == 1 && engineError.empty() &&
          (text.find("ERROR") != std::string::npos || text.find("Error") != std::string::npos))
        engineError = Trim(text);
      log(text);
    }
  };

  using SteadyClock = std::chrono::steady_clock;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(static_cast<int64_t>(
                                                 std::min(request.timeoutSeconds, 1e7) * 1000.0));
  std::string pending[2];
  bool open[2] = {true, true};
  bool timedOut = false;
  char buf[16384];
  while (open[0] || open[1]) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[2] = {{res.fds[0], POLLIN, 0}, {res.fds[1], POLLIN, 0}};
    for (int i = 0; i < 2; ++i)
      if (!open[i]) fds[i].fd = -1;
    int n = poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(res.fds[i], buf, sizeof buf);
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        open[i] = false;
        if (!pending[i].empty()) line(i, pending[i]);
        pending[i].clear();
        continue;
      }
      pending[i].append(buf, static_cast<size_t>(got));
      size_t start = 0, nl;
      while ((nl = pending[i].find('\n', start)) != std::string::npos) {
        std::string one = pending[i].substr(start, nl - start);
        if (!one.empty() && one.back() == '\r') one.pop_back();
        start = nl + 1;
        line(i, one);
      }
      pending[i].erase(0, start);
    }
    if (cb.idle) cb.idle();
  }

  if (timedOut) {
    res.StopChild();
    std::ostringstream m;
    m << "The job took longer than " << request.timeoutSeconds << " s and was stopped.";
    log(m.str());
    return kJobTimedOut;
  }
  int status = 0;
  while (waitpid(res.pid, &status, 0) < 0 && errno == EINTR) {
  }
  kill(-res.pid, SIGKILL);  // whatever gs left in its group
  plat::detail::ForgetHelperGroup(res.pid);
  res.pid = -1;
  // A job that failed: why, and a full disk said as such while what gs wrote still takes its
  // room (the engine's own words for it are an I/O error or a file cut short).
  auto failed = [&](const std::string& why) {
    log(why);
    if (plat::detail::NoRoomLeft(aside.path().parent_path()))
      log("Cannot write the PDF file " + request.output + ": the disk is full.");
    return kJobFailed;
  };
  const bool exitedOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!exitedOk)
    return failed(WIFEXITED(status)
                      ? "Ghostscript ended with exit code " + std::to_string(WEXITSTATUS(status)) +
                            "; no PDF was written."
                      : "Ghostscript was ended by a signal; no PDF was written.");
  // pdfwrite makes a blank page of a job that drew none: that is no PDF of the job.
  if (pagesInJob == 0) return failed("The job produced no pages; no PDF was written.");
  if (fs::file_size(written, ec) == 0 || ec) return failed("Ghostscript wrote no PDF.");
  // gs ends with exit code 0 when it cannot finish the file (a full disk): its error on
  // stderr and a PDF that does not open say so.
  if (!engineError.empty())
    return failed("Ghostscript reported an error; no PDF was written: " + engineError);
  // A picture drawn many times is stored once (Ghostscript stores every drawing of one with a
  // soft mask, and of any while the route's pages with soft masks are drawn); a file that
  // cannot be read here is left to the check that follows.
  try {
    ShareRepeatedImages(written.string(), "");
  } catch (const std::exception&) {
  }
  // Subsets of one font that the files of a job each brought are one font (a file that
  // cannot be read here is left to the check that follows).
  try {
    ShareRepeatedFonts(written.string(), "");
  } catch (const std::exception&) {
  }
  // The text runs of glyphs stand for is read where they are drawn (a file that cannot be
  // read here is left to the check that follows).
  try {
    ActualTextInPlace(written.string(), "");
  } catch (const std::exception&) {
  }
  if (security.encrypts) {
    if (const std::string why = Encrypt(written, aside.path(), security); !why.empty())
      return failed("The PDF could not be encrypted (" + why + "); no PDF was written.");
  }
  if (const std::string damage = DamageOf(aside.path(), security.OpeningPassword());
      !damage.empty()) {
    return failed("The PDF Ghostscript wrote is incomplete (" + damage + "); no PDF was written.");
  }
  if (!aside.Commit()) {
    log("Cannot write the PDF file " + request.output + ": " + std::strerror(errno));
    return kJobFailed;
  }
  if (lastPercent >= 0 || declaredInFile > 0) percent(100);
  return kJobDone;
}

}  // namespace plat::distiller
