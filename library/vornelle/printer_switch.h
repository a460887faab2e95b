// The default printer is one for the whole root: a call that switches it, prints and sets it
// back holds this for that whole stretch, so that two callers never print on each other's
// switch.
#pragma once

#include <chrono>
#include <memory>

#include "win/lock.h"

namespace corvane {

class PrinterSwitchLock {
 public:
  // Waits for another caller's switch to end, up to the root setting
  // [printers] switch_timeout_ms (default ten minutes); past it raises the library error
  // "The default printer is being switched by another program; ...".
  PrinterSwitchLock();
  ~PrinterSwitchLock();
  PrinterSwitchLock(const PrinterSwitchLock&) = delete;
  PrinterSwitchLock& operator=(const PrinterSwitchLock&) = delete;

 private:
  std::unique_ptr<plat::FileLock> lock_;
};

}  // namespace corvane
