// The printers of a platform root. A printer is installed when the user's profile (win.ini)
// lists it in [PrinterPorts] ("winspool,<port>,15,45") and [Devices] ("winspool,<port>"); its
// key under kPrintersKey (HKLM) holds what the spooler keeps of it: the driver that prints
// its jobs, the attributes, the two time-outs and the driver's own values. The default
// printer is the [windows] Device line ("<name>,winspool,<port>").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::print {

// Where the printers' keys live (HKEY_LOCAL_MACHINE).
inline constexpr std::string_view kPrintersKey =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// The drivers a printer can have.
enum class DriverKind {
  kUnknown,
  // Asks for the PDF's name in its "Save PDF File As" dialog (and, when its SecurityDialog
  // value is 1, confirms in "Adobe PDF - Security"), distils the job and shows the PDF in a
  // viewer window.
  kDistiller,
  // No dialog: writes the PDF named by the PDFFilename value under kPdfWriterKey (HKCU), which
  // is taken when the job starts.
  kPdfWriter,
  // Writes every job as a PDF into its folder.
  kFolder,
  // Hands every job to a queue of the host's print system (lp).
  kCups,
};

// The driver names stored in the printer's key ("Printer Driver").
std::string_view DriverName(DriverKind kind);
DriverKind DriverFromName(std::string_view name);

// The PDFWriter printer's output name (HKCU).
inline constexpr std::string_view kPdfWriterKey = "Software\\Adobe\\Acrobat PDFWriter";
inline constexpr std::string_view kPdfWriterValue = "PDFFilename";

// Printer attributes (the spooler's bits).
inline constexpr uint32_t kAttributeQueued = 0x1;
inline constexpr uint32_t kAttributeDirect = 0x2;
inline constexpr uint32_t kAttributeDefault = 0x4;
inline constexpr uint32_t kAttributeShared = 0x8;
inline constexpr uint32_t kAttributeNetwork = 0x10;
inline constexpr uint32_t kAttributeLocal = 0x40;

struct Printer {
  std::string name;
  std::string driver;  // the driver field of the profile lines ("winspool")
  std::string port;
  DriverKind kind = DriverKind::kUnknown;
  std::string folder;                         // kFolder: the folder's path (a drive path)
  std::string queue;                          // kCups: the queue's name
  bool securityDialog = false;                // kDistiller: confirm security for each job
  uint32_t attributes = kAttributeLocal;      // without kAttributeDefault (that is the Device line)
  uint32_t deviceNotSelectedTimeout = 15000;  // ms
  uint32_t transmissionRetryTimeout = 45000;  // ms
};

// Whether `name` can name a printer: 1 to 220 characters, no ",", "\", control character or
// blank at either end. `why` says what is wrong.
bool ValidPrinterName(std::string_view name, std::string* why = nullptr);

// Installs the printer or replaces the one of that name: both profile lines and its key. The
// port of a folder printer is "FOLDER:", of a CUPS queue "CUPS:<queue>", of the PDF printers
// "PDF:" and "PDFWRITER:" unless given. False, with `error`, for a bad name, a folder printer
// without folder, or a profile or registry write that fails.
bool AddPrinter(const Printer& printer, std::string& error);
// Removes both profile lines and the key; a default printer stops being the default.
bool DeletePrinter(std::string_view name);

// The installed printers in [PrinterPorts] order (lines without a key in the registry are
// printers of an unknown driver).
std::vector<Printer> EnumPrinters();
// An installed printer by its name (compared without regard to case; not trimmed).
std::optional<Printer> FindPrinter(std::string_view name);
// Writes what a printer's key keeps (attributes, time-outs).
bool StorePrinterState(const Printer& printer);

// The default printer's name: the [windows] Device line up to its first ",", trimmed; "" when
// there is none.
std::string DefaultPrinterName();
// Makes an installed printer the default: writes the Device line and broadcasts
// WM_WININICHANGE ("windows") to every top-level window. False for a printer that is not
// installed.
bool MakeDefaultPrinter(std::string_view name);

// The queues of the host's print system (lpstat -e), empty when it has none or is absent.
std::vector<std::string> CupsQueues();

}  // namespace plat::print
