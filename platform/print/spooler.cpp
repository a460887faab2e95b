/*
 * Hands out numbered handles to installed printers and reads or changes a printer's level-5 record
 * through them. A table shared by all threads, behind one mutex, maps each handle to the installed
 * name and the access asked for. The printer's data is not kept there: GetPrinter and SetPrinter
 * look it up again by name, so a handle fails once its printer is removed. Handles stay in the
 * table until ClosePrinter. Every call but GetLastError leaves its outcome in a number of its own
 * thread, and success resets that number.
 */
#include "print/spooler.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "automation/text.h"
#include "print/printers.h"
#include "win/fsutil.h"

namespace plat::print {

namespace {

thread_local uint32_t lastError = kErrorSuccess;

struct Open {
  std::string name;  // as installed
  uint32_t access = 0;
};

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}
std::map<PrinterHandle, Open>& Table() {
  static std::map<PrinterHandle, Open> table;
  return table;
}

bool Fail(uint32_t error) {
  lastError = error;
  return false;
}

// Returns a copy, so the lock is free again before the profile and registry work, and a
// ClosePrinter on another thread cannot take the entry away meanwhile.
std::optional<Open> Lookup(PrinterHandle handle) {
  std::lock_guard lock(TableMutex());
  auto it = Table().find(handle);
  if (it == Table().end()) return std::nullopt;
  return it->second;
}

}  // namespace

bool OpenPrinter(const char* name, PrinterHandle* handle, const PrinterDefaults* defaults) {
  if (!handle) return Fail(kErrorInvalidParameter);
  *handle = 0;
  if (!name || !*name) return Fail(kErrorInvalidPrinterName);
  std::optional<Printer> printer = FindPrinter(name);
  if (!printer) return Fail(kErrorInvalidPrinterName);
  // Defaults with an access of 0 count like no defaults: the handle may use the printer but not
  // administer it.
  uint32_t access =
      defaults && defaults->desiredAccess ? defaults->desiredAccess : kPrinterAccessUse;
  std::lock_guard lock(TableMutex());
  // Guarded by the table's mutex. Numbers start above 0, the value a failed open leaves, and only
  // count up, so a closed handle does not come to mean another printer.
  static PrinterHandle next = 0x100;
  *handle = next++;
  Table()[*handle] = Open{printer->name, access};
  lastError = kErrorSuccess;
  return true;
}

bool GetPrinter(PrinterHandle handle, uint32_t level, uint8_t* buffer, uint32_t size,
                uint32_t* needed) {
  std::optional<Open> open = Lookup(handle);
  if (!open) return Fail(kErrorInvalidHandle);
  if (level != 5) return Fail(kErrorInvalidLevel);
  std::optional<Printer> printer = FindPrinter(open->name);
  if (!printer) return Fail(kErrorInvalidPrinterName);
  const size_t nameBytes = printer->name.size() + 1;
  const size_t portBytes = printer->port.size() + 1;
  // Counts both terminators: "office" on "CUPS:office" needs 7 + 12 = 19 bytes beyond the record.
  const uint32_t total = static_cast<uint32_t>(sizeof(PrinterInfo5) + nameBytes + portBytes);
  // Set before the size check, so a caller can ask with a null buffer first and then allocate. A
  // bad handle or level returns earlier and leaves it untouched.
  if (needed) *needed = total;
  if (!buffer || size < total) return Fail(kErrorInsufficientBuffer);
  char* names = reinterpret_cast<char*>(buffer) + sizeof(PrinterInfo5);
  std::memcpy(names, printer->name.c_str(), nameBytes);
  std::memcpy(names + nameBytes, printer->port.c_str(), portBytes);
  // Built in a local and copied in, because the caller's byte buffer need not be aligned for the
  // struct.
  PrinterInfo5 info{};
  info.printerName = names;
  info.portName = names + nameBytes;
  info.attributes = printer->attributes;
  if (plat::EqualsNoCase(DefaultPrinterName(), printer->name)) info.attributes |= kAttributeDefault;
  info.deviceNotSelectedTimeout = printer->deviceNotSelectedTimeout;
  info.transmissionRetryTimeout = printer->transmissionRetryTimeout;
  std::memcpy(buffer, &info, sizeof info);
  lastError = kErrorSuccess;
  return true;
}

bool SetPrinter(PrinterHandle handle, uint32_t level, const uint8_t* info, uint32_t command) {
  std::optional<Open> open = Lookup(handle);
  if (!open) return Fail(kErrorInvalidHandle);
  if (level != 5) return Fail(kErrorInvalidLevel);
  if (!info || command != 0) return Fail(kErrorInvalidParameter);
  // kPrinterAllAccess (0xF000C) contains the administer bit 0x4; kPrinterAccessUse (0x8) does not.
  if ((open->access & kPrinterAccessAdminister) == 0) return Fail(kErrorAccessDenied);
  std::optional<Printer> printer = FindPrinter(open->name);
  if (!printer) return Fail(kErrorInvalidPrinterName);
  PrinterInfo5 record{};
  std::memcpy(&record, info, sizeof record);
  auto sameOrEmpty = [](const char* given, const std::string& own) {
    return !given || !*given || plat::EqualsNoCase(given, own);
  };
  if (!sameOrEmpty(record.printerName, printer->name) ||
      !sameOrEmpty(record.portName, printer->port))
    return Fail(kErrorInvalidParameter);
  printer->attributes = record.attributes & ~kAttributeDefault;
  printer->deviceNotSelectedTimeout = record.deviceNotSelectedTimeout;
  printer->transmissionRetryTimeout = record.transmissionRetryTimeout;
  if (!StorePrinterState(*printer)) return Fail(kErrorAccessDenied);
  // A clear bit does not take the default away from the printer. The state is stored by now, so it
  // stays changed even when this step fails.
  if ((record.attributes & kAttributeDefault) != 0 && !MakeDefaultPrinter(printer->name))
    return Fail(kErrorAccessDenied);
  lastError = kErrorSuccess;
  return true;
}

bool ClosePrinter(PrinterHandle handle) {
  std::lock_guard lock(TableMutex());
  // erase gives the number of entries removed, so closing a handle twice fails the second time.
  if (Table().erase(handle) == 0) return Fail(kErrorInvalidHandle);
  lastError = kErrorSuccess;
  return true;
}

uint32_t GetLastError() {
  return lastError;
}

}  // namespace plat::print
