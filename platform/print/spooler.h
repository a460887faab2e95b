// The spooler calls on printers: open a printer, read and write its level-5 record, close
// it. Each call returns false on failure and leaves the reason in GetLastError (per thread).
#pragma once

#include <cstdint>

namespace plat::print {

using PrinterHandle = uint64_t;

// Error numbers the calls leave.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;
inline constexpr uint32_t kErrorInvalidLevel = 124;
inline constexpr uint32_t kErrorInvalidPrinterName = 1801;

// Access rights of a printer handle.
inline constexpr uint32_t kPrinterAccessAdminister = 0x4;
inline constexpr uint32_t kPrinterAccessUse = 0x8;
inline constexpr uint32_t kPrinterAllAccess = 0xF000C;

struct PrinterDefaults {
  const char* dataType = nullptr;
  void* devMode = nullptr;
  uint32_t desiredAccess = 0;
};

// The level-5 record. GetPrinter writes it at the start of the caller's buffer and the two
// NUL-terminated texts after it, inside the same buffer; the pointers point there.
// Plain data: value-initialise it ({}).
struct PrinterInfo5 {
  const char* printerName;
  const char* portName;
  uint32_t attributes;
  uint32_t deviceNotSelectedTimeout;
  uint32_t transmissionRetryTimeout;
};

// Opens an installed printer by its name (compared without regard to case, not trimmed).
// Without `defaults` the handle may use the printer; PRINTER_ALL_ACCESS also administers it.
// kErrorInvalidPrinterName for a null or empty name or a printer that is not installed.
bool OpenPrinter(const char* name, PrinterHandle* handle, const PrinterDefaults* defaults);

// Level 5 only (kErrorInvalidLevel otherwise). *needed is set to the bytes the record needs;
// a null buffer or a `size` below that gives kErrorInsufficientBuffer. The attributes carry
// kAttributeDefault when the printer is the default printer.
bool GetPrinter(PrinterHandle handle, uint32_t level, uint8_t* buffer, uint32_t size,
                uint32_t* needed);

// Level 5 with command 0: stores the attributes and the time-outs; kAttributeDefault makes the
// printer the default printer (the Device line, then WM_WININICHANGE to every window). The
// names in the record must be null, empty or the printer's own (kErrorInvalidParameter
// otherwise: printers are not renamed or moved here). Needs a handle opened to administer
// (kErrorAccessDenied).
bool SetPrinter(PrinterHandle handle, uint32_t level, const uint8_t* info, uint32_t command);

bool ClosePrinter(PrinterHandle handle);

// The reason of the last failed call of this thread.
uint32_t GetLastError();

}  // namespace plat::print
