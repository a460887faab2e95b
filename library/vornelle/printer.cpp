// The default-printer switch: the printer's own attributes through the spooler on the
// 95/98/Me family, the profile's Device line elsewhere. Nothing is ever reported: a printer
// that cannot be made the default leaves the old one in place.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <vector>

#include "automation/text.h"
#include "library_error.h"
#include "print/printers.h"
#include "print/spooler.h"
#include "printer_switch.h"
#include "vornelle_class.h"
#include "win/fsutil.h"
#include "win/profile.h"
#include "win/root.h"
#include "win/station/station.h"
#include "win/system.h"

namespace corvane {

namespace print = plat::print;

namespace {

constexpr int64_t kSwitchWaitMs = 600000;

std::chrono::milliseconds SwitchWait() {
  const std::string text = plat::Trim(plat::RootSetting("printers", "switch_timeout_ms"));
  if (text.empty()) return std::chrono::milliseconds(kSwitchWaitMs);
  const double ms = plat::Val(text);
  return std::chrono::milliseconds(static_cast<int64_t>(ms < 0 ? 0 : ms));
}

std::filesystem::path SwitchLockFile() {
  return plat::SpoolFolder() / "default-printer.lock";
}

// The record of a switch in progress, beside the lock: the holder's owner tag, the printer
// its switch replaced and the one it switched to, one "key text" line each (texts escaped).
std::filesystem::path SwitchRecordFile() {
  return plat::SpoolFolder() / "default-printer.switched";
}

struct SwitchRecord {
  std::string owner, replaced, switched;
};

std::optional<SwitchRecord> ReadSwitchRecord() {
  const std::optional<std::string> text = plat::detail::ReadWholeFile(SwitchRecordFile());
  if (!text) return std::nullopt;
  SwitchRecord record;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string value =
        plat::detail::PercentUnescape(line.substr(blank + 1), false).value_or("");
    const std::string key = line.substr(0, blank);
    if (key == "owner") record.owner = value;
    if (key == "replaced") record.replaced = value;
    if (key == "switched") record.switched = value;
  }
  return record;
}

// With the lock held: a record there is one whose holder is gone. The default printer goes
// back to what that switch replaced when it is still the printer the switch made the default
// (one that somebody chose since stays), and the record goes.
void SetBackFromRecord(Vornelle& v) {
  const std::optional<SwitchRecord> record = ReadSwitchRecord();
  if (!record) return;
  if (!record->replaced.empty() && !record->switched.empty() &&
      plat::EqualsNoCase(print::DefaultPrinterName(), plat::Trim(record->switched)))
    v.SetDefPrinter(record->replaced);
  std::error_code ec;
  std::filesystem::remove(SwitchRecordFile(), ec);
}

}  // namespace

PrinterSwitchLock::PrinterSwitchLock(Vornelle& v) : v_(v) {
  const std::chrono::milliseconds bound = SwitchWait();
  std::error_code ec;
  std::filesystem::create_directories(plat::SpoolFolder(), ec);
  lock_ = std::make_unique<plat::FileLock>(SwitchLockFile(), bound);
  if (!lock_->held())
    RaiseLibraryError(
        "The default printer is being switched by another program; it was not set back within " +
        std::to_string(bound.count() / 1000) + " seconds.");
  SetBackFromRecord(v_);
  replaced_ = print::DefaultPrinterName();
}

PrinterSwitchLock::~PrinterSwitchLock() {
  // Before the lock goes: the next holder never finds the record of a switch that ended.
  if (!recorded_) return;
  std::error_code ec;
  std::filesystem::remove(SwitchRecordFile(), ec);
}

void PrinterSwitchLock::SwitchTo(const std::string& name) {
  const std::string text = "owner " + plat::detail::OwnerTag() + "\nreplaced " +
                           plat::detail::PercentEscape(replaced_) + "\nswitched " +
                           plat::detail::PercentEscape(name) + "\n";
  // A switch that cannot be recorded is not made: a caller killed mid switch would leave
  // the printer switched for good.
  if (!plat::detail::WriteFileAtomically(SwitchRecordFile(), text, true,
                                         plat::detail::kPrivateFile))
    RaiseLibraryError("Printer " + name +
                      " could not be made the default printer: " + SwitchRecordFile().string() +
                      " cannot be written (" + std::strerror(errno) + ").");
  recorded_ = true;
  v_.SwitchDefaultPrinter(name);
}

void SetBackAbandonedSwitch(Vornelle& v) {
  std::error_code ec;
  if (!std::filesystem::exists(SwitchRecordFile(), ec)) return;
  const plat::FileLock lock(SwitchLockFile(), std::chrono::milliseconds(0));
  if (lock.held()) SetBackFromRecord(v);
}

void Vornelle::SetDefPrinter(std::string strPrinter) {
  const std::string name = strPrinter;
  try {
    plat::OsVersionInfo info;
    info.size = 148;
    if (!plat::GetVersionEx(info)) info.platformId = 0;
    if (info.platformId == plat::kVerPlatformWin32Windows)
      SetDefPrinterByAttribute(name);
    else
      SetDefPrinterByProfile(name);
  } catch (const std::exception&) {
    // The old default printer stays.
  }
}

void Vornelle::RequirePrinter(const std::string& name) {
  if (!print::FindPrinter(plat::Trim(name)))
    RaiseLibraryError("Printer " + name + " does not exist.");
}

void Vornelle::SwitchDefaultPrinter(const std::string& name) {
  SetDefPrinter(name);
  if (!plat::EqualsNoCase(print::DefaultPrinterName(), plat::Trim(name)))
    RaiseLibraryError("Printer " + name + " could not be made the default printer.");
}

void Vornelle::SetDefPrinterByAttribute(const std::string& name) {
  if (name.empty()) return;
  print::PrinterDefaults defaults;
  defaults.desiredAccess = print::kPrinterAllAccess;
  print::PrinterHandle handle = 0;
  if (!print::OpenPrinter(name.c_str(), &handle, &defaults)) return;
  uint32_t needed = 0;
  print::GetPrinter(handle, 5, nullptr, 0, &needed);
  std::vector<uint32_t> buffer(needed / 4 + 1);
  if (needed < sizeof(print::PrinterInfo5) ||
      !print::GetPrinter(handle, 5, reinterpret_cast<uint8_t*>(buffer.data()), needed, &needed)) {
    print::ClosePrinter(handle);
    return;
  }
  print::PrinterInfo5 read{};
  std::memcpy(&read, buffer.data(), sizeof read);
  const std::string printerName = AnsiPtrToString(read.printerName);
  const std::string portName = AnsiPtrToString(read.portName);
  print::PrinterInfo5 record{};
  record.printerName = printerName.c_str();
  record.portName = portName.c_str();
  // The default bit is added to the attributes the printer has; the others stay as they are.
  record.attributes = read.attributes | kPrinterAttributeDefault;
  record.deviceNotSelectedTimeout = read.deviceNotSelectedTimeout;
  record.transmissionRetryTimeout = read.transmissionRetryTimeout;
  print::SetPrinter(handle, 5, reinterpret_cast<const uint8_t*>(&record), 0);
  print::ClosePrinter(handle);
}

void Vornelle::SetDefPrinterByProfile(const std::string& name) {
  if (name.empty()) return;
  std::string buffer(1024, ' ');
  plat::GetProfileString("PrinterPorts", name, "", buffer);
  std::string driver, port;
  SplitDriverAndPort(buffer, driver, port);
  if (!driver.empty() && !port.empty()) WriteDefaultPrinter(name, driver, port);
}

std::string Vornelle::AnsiPtrToString(const char* address) {
  if (!address) return "";
  const size_t length = strnlen(address, 512);
  return length < 512 ? std::string(address, length) : std::string();
}

void Vornelle::WriteDefaultPrinter(const std::string& printer, const std::string& driver,
                                   const std::string& port) {
  plat::WriteProfileString("windows", "Device", printer + "," + driver + "," + port);
  plat::SendMessage(plat::kHwndBroadcast, plat::kWmWinIniChange, 0, "windows");
}

void Vornelle::SplitDriverAndPort(const std::string& value, std::string& driver,
                                  std::string& port) {
  driver.clear();
  port.clear();
  const size_t first = value.find(',');
  if (first == std::string::npos) return;
  driver = value.substr(0, first);
  const size_t second = value.find(',', first + 1);
  if (second == std::string::npos) return;
  port = value.substr(first + 1, second - first - 1);
}

}  // namespace corvane
