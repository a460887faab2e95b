/*
 * Sends the free time and sleep functions through one process-wide clock pointer, with a static
 * system clock standing in when it is null. The message pump and the engine totals are separate
 * shared state, each behind its own mutex. Engine timing reads the steady and CPU clocks directly,
 * so an installed virtual clock does not distort it.
 */
#include "win/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <thread>

namespace plat {

TimePoint SystemClock::Now() {
  return std::chrono::system_clock::now();
}

void SystemClock::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SystemClock::SleepOrReady(uint32_t milliseconds, int fd) {
  if (fd < 0) return Sleep(milliseconds);
  pollfd ready{fd, POLLIN, 0};
  // A signal ends the pause early, as an event would: the caller looks again.
  ::poll(&ready, 1, int(std::min<uint32_t>(milliseconds, INT32_MAX)));
}

namespace {

TimePoint DefaultVirtualStart() {
  std::tm t{};
  t.tm_year = 2004 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 9;
  // -1 lets mktime work out whether daylight saving applies in the local zone.
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

SystemClock& TheSystemClock() {
  static SystemClock c;
  return c;
}

std::atomic<Clock*>& Installed() {
  static std::atomic<Clock*> c{nullptr};
  return c;
}

std::mutex& PumpMutex() {
  static std::mutex m;
  return m;
}

std::function<void()>& Pump() {
  static std::function<void()> p;
  return p;
}

}  // namespace

VirtualClock::VirtualClock() : now_(DefaultVirtualStart()) {}
VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

TimePoint VirtualClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void VirtualClock::Sleep(uint32_t milliseconds) {
  std::function<void(uint32_t)> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += std::chrono::milliseconds(milliseconds);
    sleeps_.push_back(milliseconds);
    // Copied here and called after the lock is released, because the hook may call Now or Advance
    // on this clock, and the mutex is not recursive.
    hook = hook_;
  }
  if (hook) hook(milliseconds);
}

void VirtualClock::Advance(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += by;
}

std::vector<uint32_t> VirtualClock::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

void VirtualClock::OnSleep(std::function<void(uint32_t)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

void SetClock(Clock* clock) {
  Installed().store(clock);
}

Clock& CurrentClock() {
  Clock* c = Installed().load();
  return c != nullptr ? *c : TheSystemClock();
}

// The earlier pointer may be null, and restoring null brings the system clock back. Nested scopes
// must end in reverse order.
ScopedClock::ScopedClock(Clock& clock) : previous_(Installed().load()) {
  SetClock(&clock);
}
ScopedClock::~ScopedClock() {
  SetClock(previous_);
}

TimePoint Now() {
  return CurrentClock().Now();
}

std::tm LocalTime(TimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm out{};
  ::localtime_r(&tt, &out);
  return out;
}

double Timer() {
  // One reading serves both the whole seconds and the fraction, so they belong to the same
  // instant.
  TimePoint now = Now();
  std::tm local = LocalTime(now);
  auto sinceEpoch = now.time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  if (ms < 0) ms += 1000;
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  // Hundredths are cut, not rounded: 09:00:05.678 gives 32405 + 0.67 = 32405.67.
  return seconds + std::floor(static_cast<double>(ms) / 10.0) / 100.0;
}

void Sleep(uint32_t milliseconds) {
  CurrentClock().Sleep(milliseconds);
}

void SleepOrReady(uint32_t milliseconds, int fd) {
  CurrentClock().SleepOrReady(milliseconds, fd);
}

int32_t DoEvents() {
  std::function<void()> pump;
  {
    std::lock_guard<std::mutex> lock(PumpMutex());
    // The copy lets the pump run without the lock, so it may itself call DoEvents or
    // SetMessagePump.
    pump = Pump();
  }
  if (pump) pump();
  return 0;
}

void SetMessagePump(std::function<void()> pump) {
  std::lock_guard<std::mutex> lock(PumpMutex());
  Pump() = std::move(pump);
}

namespace {

std::mutex& EngineMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, double>& EngineTotals() {
  static std::map<std::string, double> totals;
  return totals;
}

// The CPU time of this process (all its threads) so far, in seconds.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

EngineTimer::EngineTimer(std::string engine, Count count)
    : engine_(std::move(engine)),
      count_(count),
      start_(std::chrono::steady_clock::now()),
      startCpu_(count == kLessOwnCpu ? ProcessCpuSeconds() : 0) {}

EngineTimer::~EngineTimer() {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // CPU time adds up over all threads and can exceed the elapsed time, hence the floor at zero:
  // 2.0 s elapsed with 0.5 s CPU counts 1.5 s, with 3.0 s CPU it counts 0.
  if (count_ == kLessOwnCpu) seconds = std::max(0.0, seconds - (ProcessCpuSeconds() - startCpu_));
  std::lock_guard lock(EngineMutex());
  // An engine's first entry starts at zero. Timers that overlap each add their full time.
  EngineTotals()[engine_] += seconds;
}

std::map<std::string, double> EngineSeconds() {
  std::lock_guard lock(EngineMutex());
  return EngineTotals();
}

}  // namespace plat
