#include "call_folder.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>

#include "automation/text.h"
#include "win/files.h"
#include "win/path.h"
#include "win/shell.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "~call-";

// The owner a folder's name gives, and whether it still runs.
bool OwnerGone(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return false;
  std::istringstream in(plat::Replace(name.substr(kPrefix.size()), "-", " "));
  int64_t pid = 0;
  uint64_t start = 0;
  if (!(in >> pid >> start) || pid <= 0) return false;
  return plat::ProcessStartTime(pid) != start;
}

}  // namespace

CallFolder::CallFolder(const std::string& parent) {
  const fs::path host = plat::ResolvePath(parent);
  std::error_code ec;
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code gone;
    if (it->is_directory(gone) && OwnerGone(name)) fs::remove_all(it->path(), gone);
  }
  static std::atomic<int64_t> next{0};
  const int64_t pid = ::getpid();
  const std::string name = std::string(kPrefix) + std::to_string(pid) + "-" +
                           std::to_string(plat::ProcessStartTime(pid)) + "-" +
                           std::to_string(next++);
  try {
    plat::MkDir(parent + name);
    path_ = parent + name + "\\";
    host_ = host / name;
    made_ = true;
  } catch (...) {
    path_ = parent;  // a path where nothing can be made: the parts fail there as they would
  }
}

std::string CallFolder::FilePath(int64_t index, const std::string& name) {
  if (!made_) return path_ + name;
  const std::string bucket = std::to_string(index / kFilesPerFolder);
  // Made by its host path: resolving a new name would walk the call's folder.
  std::error_code ec;
  if (madeBuckets_.insert(index / kFilesPerFolder).second) fs::create_directory(host_ / bucket, ec);
  return path_ + bucket + "\\" + name;
}

CallFolder::~CallFolder() {
  std::error_code ec;
  if (made_) fs::remove_all(plat::ResolvePath(path_), ec);
}

}  // namespace corvane
