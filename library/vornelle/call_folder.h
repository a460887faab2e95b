// A folder of one call's part files inside the temporary path: several callers on one root
// each write their fixed part names (_temp_0.pdf, ...) in a folder of their own. The folder
// goes when the call ends; folders of callers that have gone are swept by the next call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace corvane {

class CallFolder {
 public:
  // `parent` in the platform's form, ending in "\". Sweeps the folders of callers that are
  // gone, then makes "~call-<process id>-<start time>-<n>" in `parent`. When it cannot be
  // made, path() is `parent` itself (where the parts then cannot be written either).
  explicit CallFolder(const std::string& parent);
  // Removes the folder with everything in it.
  ~CallFolder();
  CallFolder(const CallFolder&) = delete;
  CallFolder& operator=(const CallFolder&) = delete;

  // The folder in the platform's form, ending in "\".
  const std::string& path() const { return path_; }

  // Where the call's `index`th file (from 0) named `name` goes, in the platform's form: in a
  // sub-folder of the folder that holds at most kFilesPerFolder of them, made when needed.
  // A file not yet there costs a walk of its folder each time its path is resolved (names
  // match without regard to case), so no folder the call works in grows with its count.
  std::string FilePath(int64_t index, const std::string& name);

  static constexpr int64_t kFilesPerFolder = 64;

 private:
  std::string path_;
  std::filesystem::path host_;
  std::set<int64_t> madeBuckets_;
  bool made_ = false;
};

}  // namespace corvane
