// Small tmpfs file systems that a test mounts at folders of its root (a full disk, a folder
// turned read-only), unmounted when the test ends, before the root goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win/path.h"
#include "win/testing.h"

namespace corvane::testing {

class TmpfsMounts {
 public:
  TmpfsMounts() = default;
  TmpfsMounts(const TmpfsMounts&) = delete;
  TmpfsMounts& operator=(const TmpfsMounts&) = delete;
  ~TmpfsMounts() {
    for (const std::filesystem::path& p : at_)
      plat::CommandOutput("umount '" + p.string() + "' 2>/dev/null");
  }

  // A tmpfs of `size` ("2m") at the folder (a path of the system), made when missing; false
  // when none can be mounted (only root can).
  bool Mount(const std::string& folder, const std::string& size) {
    const std::filesystem::path host = plat::ResolvePath(folder);
    std::filesystem::create_directories(host);
    if (plat::CommandOutput("mount -t tmpfs -o size=" + size + " folivex-test '" + host.string() +
                            "' 2>/dev/null && echo mounted") != "mounted\n")
      return false;
    at_.insert(at_.begin(), host);
    return true;
  }

 private:
  std::vector<std::filesystem::path> at_;
};

}  // namespace corvane::testing
