// The files a caller is about to have an in-process server open one after another, so that
// the server may prepare them ahead (on other cores) while it handles the earlier ones.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plat {

// Names, for this thread and while it lives, the files about to be opened in this order
// (as the caller will name them). A hint only: a server that reads it must give each open
// the very result it would give without it. What the server prepared it keeps in
// `prepared()`, which is released (and so ended) before the hint is gone.
class OpeningAhead {
 public:
  explicit OpeningAhead(std::vector<std::string> files);
  ~OpeningAhead();
  OpeningAhead(const OpeningAhead&) = delete;
  OpeningAhead& operator=(const OpeningAhead&) = delete;

  // This thread's innermost hint, or null.
  static OpeningAhead* Current();

  const std::vector<std::string>& files() const { return files_; }
  std::shared_ptr<void>& prepared() { return prepared_; }

 private:
  std::vector<std::string> files_;
  std::shared_ptr<void> prepared_;
  OpeningAhead* outer_;
};

}  // namespace plat
