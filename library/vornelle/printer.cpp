// The default-printer switch: the printer's own attributes through the spooler on the
// 95/98/Me family, the profile's Device line elsewhere. Nothing is ever reported: a printer
// that cannot be made the default leaves the old one in place.
#include <cstring>
#include <vector>

#include "automation/text.h"
#include "library_error.h"
#include "print/printers.h"
#include "print/spooler.h"
#include "printer_switch.h"
#include "vornelle_class.h"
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

}  // namespace

PrinterSwitchLock::PrinterSwitchLock() {
  const std::chrono::milliseconds bound = SwitchWait();
  std::error_code ec;
  std::filesystem::create_directories(plat::SpoolFolder(), ec);
  lock_ = std::make_unique<plat::FileLock>(plat::SpoolFolder() / "default-printer.lock", bound);
  if (!lock_->held())
    RaiseLibraryError(
        "The default printer is being switched by another program; it was not set back within " +
        std::to_string(bound.count() / 1000) + " seconds.");
}

PrinterSwitchLock::~PrinterSwitchLock() = default;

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
