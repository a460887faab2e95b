// What every benchmark measures with: the median of its rounds, the seconds a piece of
// work takes, and the bare engines run as programs.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "automation/class_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The seconds `work` takes.
template <typename Fn>
double Time(Fn work) {
  const auto start = Clock::now();
  work();
  return Seconds(Clock::now() - start);
}

// Runs a program (found on the PATH) with its output thrown away, and its errors too with
// `quietErrors`; `env` ("NAME=value") is added to its environment. Returns its exit code
// (-1 when it did not exit).
inline int RunProgram(const std::vector<std::string>& args, bool quietErrors = false,
                      const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (quietErrors) dup2(null, 2);
    for (const std::string& e : env)
      putenv(const_cast<char*>(e.c_str()));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wall time and the peak memory (KB, the child's own accounting) of `work` run in a child
// process of its own; ends the benchmark when the child fails.
struct Measured {
  double seconds = 0;
  long maxRssKb = 0;
};
template <typename Fn>
Measured InChild(Fn work) {
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    ::_exit(0);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a measured run failed\n");
    std::exit(1);
  }
  return {Seconds(Clock::now() - start), usage.ru_maxrss};
}

// RunProgram that ends the benchmark when the program fails.
inline void RunOrExit(const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}) {
  if (RunProgram(args, false, env) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
}

// A program run as a whole process: its wall time and its peak resident size (MB), with what
// it waited for (getrusage of the children).
struct ProcessRun {
  double seconds = 0;
  double megabytes = 0;
};
// Runs a program with its output thrown away, `env` ("NAME=value") added to its environment;
// ends the benchmark when it fails.
inline ProcessRun MeasureProcess(const std::vector<std::string>& args,
                                 const std::vector<std::string>& env = {}) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (const std::string& e : env)
      putenv(const_cast<char*>(e.c_str()));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ProcessRun run{Seconds(Clock::now() - start), double(usage.ru_maxrss) / 1024.0};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return run;
}

// A PDF of `pages` pages made by Ghostscript, 25 lines of text a page, `word` on the last page
// only (a text file beside it while it is made).
inline void MakeTextDocument(const std::filesystem::path& pdf, int pages, const char* word) {
  const std::filesystem::path ps = pdf.parent_path() / "make.ps";
  FILE* f = std::fopen(ps.c_str(), "w");
  std::fprintf(f,
               "/Helvetica findfont 10 scalefont setfont\n"
               "1 1 %d { /p exch def\n"
               "  0 1 24 { /l exch def 60 740 l 17 mul sub moveto\n"
               "    (The quick brown fox jumps over the lazy dog, line ) show\n"
               "    l 3 string cvs show ( of page ) show p 8 string cvs show (.) show } for\n"
               "  p %d eq { 60 40 moveto (%s marks the end) show } if\n"
               "  showpage } for\n",
               pages, pages, word);
  std::fclose(f);
  RunOrExit({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
             "-sOutputFile=" + pdf.string(), ps.string()});
  std::filesystem::remove(ps);
}

// Registers the servers a benchmark calls (library files) in the platform root; ends the
// benchmark when one does not register.
inline void RegisterServersOrExit(std::initializer_list<const char*> servers) {
  std::string message;
  for (const char* server : servers) {
    if (plat::RegisterServerLibrary(server, false, &message) != plat::kSOk) {
      std::fprintf(stderr, "%s\n", message.c_str());
      std::exit(1);
    }
  }
}

}  // namespace
