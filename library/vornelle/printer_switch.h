// The default printer is one for the whole root: a call that switches it, prints and sets it
// back holds this for that whole stretch, so that two callers never print on each other's
// switch. Beside the lock the holder records what its switch replaced, until it has set that
// back: a caller that dies mid switch (killed, or ended by a signal it does not handle) leaves
// the record, and the next caller sets the default printer back from it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "win/lock.h"

namespace corvane {

class Vornelle;

class PrinterSwitchLock {
 public:
  // Waits for another caller's switch to end, up to the root setting
  // [printers] switch_timeout_ms (default ten minutes); past it raises the library error
  // "The default printer is being switched by another program; ...". Then sets back what a
  // holder that is gone left switched.
  explicit PrinterSwitchLock(Vornelle& v);
  // Removes this switch's record (the caller has set the printer back by then).
  ~PrinterSwitchLock();
  PrinterSwitchLock(const PrinterSwitchLock&) = delete;
  PrinterSwitchLock& operator=(const PrinterSwitchLock&) = delete;

  // The default printer when the lock was taken: what a switch replaces.
  const std::string& replaced() const { return replaced_; }
  // Records what the switch replaces and the printer it switches to, then makes `name` the
  // default printer (Vornelle::SwitchDefaultPrinter, which raises when it could not).
  void SwitchTo(const std::string& name);

 private:
  Vornelle& v_;
  std::unique_ptr<plat::FileLock> lock_;
  std::string replaced_;
  bool recorded_ = false;
};

// Sets back the default printer that a caller which died mid switch left switched, when no
// caller holds the switch now; nothing when none did. Every Vornelle object does this when
// it is made, so the next client of the root puts the printer back even before it switches.
void SetBackAbandonedSwitch(Vornelle& v);

}  // namespace corvane
