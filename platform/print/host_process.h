// Running a host program of the print system (lp, lpstat, espeak-ng...) with an argument
// vector: no shell, no quoting, stdin from /dev/null, a time bound.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace plat::print::detail {

// Runs argv[0] (looked up on PATH) and waits for it. The exit code, or nullopt when it could
// not start or ran past `timeout` (it is killed then). Its stdout goes to `out` when given,
// else to /dev/null; stderr goes to /dev/null.
std::optional<int> RunHost(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                           std::string* out = nullptr);

// Whether a program is on PATH.
bool OnPath(const std::string& program);

}  // namespace plat::print::detail
