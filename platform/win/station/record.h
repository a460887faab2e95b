// Inside the window station (not for system code): the folder's lock, the record files and
// their text form.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/station/keys.h"
#include "win/station/station.h"

namespace plat::station {

// Holds the station's lock (flock on <window folder>/station.lock) for its lifetime. Every
// read and change of the folder happens under it; a change is written to a temporary file
// and renamed over the record.
class StationLock {
 public:
  StationLock();
  ~StationLock();
  StationLock(const StationLock&) = delete;
  StationLock& operator=(const StationLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Under the lock.
std::filesystem::path RecordPath(Hwnd hwnd);
std::filesystem::path SparePath();
int64_t NextNumber();  // handles and activations, increasing; 0 when it cannot be stored
std::optional<WindowRecord> Load(Hwnd hwnd);
bool Store(const WindowRecord& w);
void Remove(Hwnd hwnd);
std::optional<WindowRecord> LoadLive(Hwnd hwnd);
std::vector<WindowRecord> LoadAllLive();

// Takes the lock, loads a live record, lets `change` edit it (false: nothing to store) and
// stores it. False when there is no such window or nothing was stored.
bool Update(Hwnd hwnd, const std::function<bool(WindowRecord&)>& change);

// Types the keys into the window's focused control (TypeKeys without the lock).
void ApplyKeys(WindowRecord& w, const std::vector<KeyStroke>& keys);

// The text form of a record (README of keyrelay); ParseRecord gives nullopt for a text that
// is not a complete record.
std::string FormatRecord(const WindowRecord& w);
std::optional<WindowRecord> ParseRecord(std::string_view text);

}  // namespace plat::station
