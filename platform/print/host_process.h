// Running a host program of the print system (lp, lpstat, espeak-ng...) with an argument
// vector: no shell, no quoting, stdin from /dev/null, a time bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plat::print::detail {

// Starts argv[0] (looked up on PATH) without waiting: its stdin from `inputFd`, its stdout
// into `outputFd` (each /dev/null when -1), its stderr to /dev/null. The process id, 0 when
// it could not start.
int64_t SpawnHost(const std::vector<std::string>& argv, int inputFd = -1, int outputFd = -1);

// Runs argv[0] (looked up on PATH) and waits for it. The exit code, or nullopt when it could
// not start or ran past `timeout` (it is killed then). Its stdout goes to `out` when given,
// else to /dev/null; stderr goes to /dev/null.
std::optional<int> RunHost(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                           std::string* out = nullptr);

// Whether a program is on PATH.
bool OnPath(const std::string& program);

}  // namespace plat::print::detail
