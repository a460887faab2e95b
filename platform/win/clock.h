// The one clock: the current time, sleeps and the message pump. Tests install a
// VirtualClock, whose sleeps advance its time at once, so no test waits in real time.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // A pause that something happening may end early: `fd` becoming readable. Time that does
  // not pass by itself has nothing to wait for, and pauses as Sleep does.
  virtual void SleepOrReady(uint32_t milliseconds, int fd) {
    (void)fd;
    Sleep(milliseconds);
  }
};

// Real time.
class SystemClock : public Clock {
 public:
  TimePoint Now() override;
  void Sleep(uint32_t milliseconds) override;
  void SleepOrReady(uint32_t milliseconds, int fd) override;
};

// Time that moves only when slept or advanced. A hook sees every sleep after time has
// moved (tests use it to let something happen "during" a pause).
class VirtualClock : public Clock {
 public:
  // Starts at the local time 01/05/2004 09:00:00 unless told otherwise.
  VirtualClock();
  explicit VirtualClock(TimePoint start);

  TimePoint Now() override;
  void Sleep(uint32_t milliseconds) override;
  void Advance(std::chrono::milliseconds by);

  // The pauses asked for, in order.
  std::vector<uint32_t> Sleeps() const;
  void OnSleep(std::function<void(uint32_t milliseconds)> hook);

 private:
  mutable std::mutex mutex_;
  TimePoint now_;
  std::vector<uint32_t> sleeps_;
  std::function<void(uint32_t)> hook_;
};

// Installs a clock for this process (nullptr: the system clock). The caller keeps it alive.
void SetClock(Clock* clock);
Clock& CurrentClock();

// Installs a clock for one scope and puts the earlier one back.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// Now: the current time; its local calendar form.
TimePoint Now();
std::tm LocalTime(TimePoint t);
// Timer: seconds since local midnight, with hundredths.
double Timer();
// Sleep: pauses the calling thread (messages are not processed).
void Sleep(uint32_t milliseconds);
// SleepOrReady: Sleep, ended early when `fd` becomes readable (under the system clock): a wait
// for an event of another process that still looks again after the pause.
void SleepOrReady(uint32_t milliseconds, int fd);

// DoEvents: runs the host program's message pump once (none is set: nothing happens).
// Returns 0.
int32_t DoEvents();
void SetMessagePump(std::function<void()> pump);

// The time the outside engines take (LibreOffice's export, pdftops, Ghostscript), summed by
// engine for the whole process, so that a call's engines can be told from its own work. An
// EngineTimer counts from its making to its end; it measures on the steady clock, never the
// platform clock, whose pauses may be virtual.
//
// Calls into an engine in another process (LibreOffice's calls over its bridge) are counted
// `kLessOwnCpu`: the time less the CPU time this process spent meanwhile (the arguments and
// answers written and read, by whichever of its threads), which stays the caller's own work.
class EngineTimer {
 public:
  enum Count { kAll, kLessOwnCpu };
  explicit EngineTimer(std::string engine, Count count = kAll);
  ~EngineTimer();
  EngineTimer(const EngineTimer&) = delete;
  EngineTimer& operator=(const EngineTimer&) = delete;

 private:
  std::string engine_;
  Count count_;
  std::chrono::steady_clock::time_point start_;
  double startCpu_ = 0;
};
// The seconds counted so far, by engine.
std::map<std::string, double> EngineSeconds();

}  // namespace plat
