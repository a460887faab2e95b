/*
 * Installs, lists, finds and removes printers whose data is split between the user's profile and
 * one registry key for each name. The [PrinterPorts] section decides which printers exist: listing
 * and finding walk its entries, and Load joins each with its registry values. Adding writes the
 * key before the profile lines, so a new printer is listed only once its key is complete. Nothing
 * is cached here; each call asks the two stores again.
 */
#include "print/printers.h"

#include <sstream>

#include "automation/text.h"
#include "print/host_process.h"
#include "win/fsutil.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/station/station.h"

namespace plat::print {

namespace {

constexpr std::string_view kProfileDriver = "winspool";

// The name becomes a single component of the key's path, which is why ValidPrinterName refuses a
// backslash.
std::string KeyOf(std::string_view name) {
  return std::string(kPrintersKey) + "\\" + std::string(name);
}

std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return std::string(s);
}

// Gives `def` when the value is missing, has another type or is not exactly four bytes long.
uint32_t ReadDword(const std::string& key, std::string_view name, uint32_t def) {
  auto value = RegReadValue(kHkeyLocalMachine, key, name);
  if (!value || value->type != kRegDword || value->data.size() != 4) return def;
  uint32_t v = 0;
  // The data is little-endian, so the loop starts at the last byte: 98 3A 00 00 gives 0x3A98,
  // which is 15000.
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(value->data[static_cast<size_t>(i)]);
  return v;
}

// The printer of a [PrinterPorts] key: the profile's port, the rest from its key.
Printer Load(const std::string& name) {
  Printer p;
  p.name = name;
  std::string line = GetProfileString("PrinterPorts", name, "");
  // "winspool,PDF:,15,45" gives the driver "winspool" and the port "PDF:"; the fields after them
  // are not read. Without a comma the whole line is the driver and the port stays empty.
  size_t comma = line.find(',');
  p.driver = TrimBlanks(line.substr(0, comma));
  if (comma != std::string::npos) {
    size_t next = line.find(',', comma + 1);
    p.port = TrimBlanks(
        line.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1));
  }
  const std::string key = KeyOf(name);
  // A missing key or value gives "", which DriverFromName turns into kUnknown, so the printer is
  // still listed.
  p.kind = DriverFromName(RegReadString(kHkeyLocalMachine, key, "Printer Driver").value_or(""));
  p.folder = RegReadString(kHkeyLocalMachine, key, "Folder").value_or("");
  p.queue = RegReadString(kHkeyLocalMachine, key, "Queue").value_or("");
  p.securityDialog = ReadDword(key, "SecurityDialog", 0) != 0;
  // The default bit is masked out because the Device line alone decides which printer is the
  // default.
  p.attributes = ReadDword(key, "Attributes", kAttributeLocal) & ~kAttributeDefault;
  p.deviceNotSelectedTimeout = ReadDword(key, "dnsTimeout", 15000);
  p.transmissionRetryTimeout = ReadDword(key, "txTimeout", 45000);
  return p;
}

// A CUPS printer with the queue "office" gets "CUPS:office"; an unknown driver gets "NUL:".
std::string DefaultPort(const Printer& p) {
  switch (p.kind) {
    case DriverKind::kDistiller:
      return "PDF:";
    case DriverKind::kPdfWriter:
      return "PDFWRITER:";
    case DriverKind::kFolder:
      return "FOLDER:";
    case DriverKind::kCups:
      return "CUPS:" + p.queue;
    case DriverKind::kUnknown:
      break;
  }
  return "NUL:";
}

}  // namespace

// These texts are stored in the registry: after changing one, printers installed earlier would
// load as kUnknown.
std::string_view DriverName(DriverKind kind) {
  switch (kind) {
    case DriverKind::kDistiller:
      return "Distiller";
    case DriverKind::kPdfWriter:
      return "PDFWriter";
    case DriverKind::kFolder:
      return "Folder";
    case DriverKind::kCups:
      return "CUPS";
    case DriverKind::kUnknown:
      break;
  }
  return "";
}

// Compares against DriverName, so both directions share one set of names. A new kind is recognised
// only once it is added to this list.
DriverKind DriverFromName(std::string_view name) {
  for (DriverKind k :
       {DriverKind::kDistiller, DriverKind::kPdfWriter, DriverKind::kFolder, DriverKind::kCups})
    if (plat::EqualsNoCase(name, DriverName(k))) return k;
  return DriverKind::kUnknown;
}

bool ValidPrinterName(std::string_view name, std::string* why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  // Must come first, because front() and back() below need at least one character.
  if (name.empty()) return fail("a printer name cannot be empty");
  if (name.size() > 220) return fail("a printer name has at most 220 characters");
  if (name.front() == ' ' || name.back() == ' ')
    return fail("a printer name cannot begin or end with a blank");
  // As unsigned values, bytes from 0x80 up pass; as signed ones they would fall below 0x20 and be
  // refused as control characters.
  for (unsigned char c : name) {
    // A comma separates the fields of the profile lines, and a backslash would split the registry
    // path.
    if (c == ',' || c == '\\') return fail("a printer name cannot hold \",\" or \"\\\"");
    if (c < 0x20 || c == 0x7f) return fail("a printer name cannot hold control characters");
  }
  return true;
}

// All checks come before the first change, so a refused request leaves an installed printer of
// that name as it was.
bool AddPrinter(const Printer& printer, std::string& error) {
  if (!ValidPrinterName(printer.name, &error)) return false;
  if (printer.kind == DriverKind::kFolder && printer.folder.empty()) {
    error = "a folder printer needs its folder";
    return false;
  }
  if (printer.kind == DriverKind::kCups && printer.queue.empty()) {
    error = "a printer of the host's print system needs its queue";
    return false;
  }
  const std::string port = printer.port.empty() ? DefaultPort(printer) : printer.port;
  // Checks the derived port as well: the queue "a,b" would give "CUPS:a,b" and shift the fields of
  // the profile lines.
  if (port.find(',') != std::string::npos) {
    error = "a port name cannot hold \",\"";
    return false;
  }
  const std::string key = KeyOf(printer.name);
  // Folder and Queue are written only when not empty, so without this deletion those of a replaced
  // printer would remain.
  RegDeleteTree(kHkeyLocalMachine, key);
  bool ok = RegWriteString(kHkeyLocalMachine, key, "Name", printer.name) == kErrorSuccess &&
            RegWriteString(kHkeyLocalMachine, key, "Port", port) == kErrorSuccess &&
            RegWriteString(kHkeyLocalMachine, key, "Printer Driver", DriverName(printer.kind)) ==
                kErrorSuccess &&
            RegWriteDword(kHkeyLocalMachine, key, "SecurityDialog", printer.securityDialog) ==
                kErrorSuccess;
  if (ok && !printer.folder.empty())
    ok = RegWriteString(kHkeyLocalMachine, key, "Folder", printer.folder) == kErrorSuccess;
  if (ok && !printer.queue.empty())
    ok = RegWriteString(kHkeyLocalMachine, key, "Queue", printer.queue) == kErrorSuccess;
  Printer stored = printer;
  stored.port = port;
  ok = ok && StorePrinterState(stored);
  if (!ok) {
    error = "cannot write the printer's key " + key;
    return false;
  }
  const std::string driver = printer.driver.empty() ? std::string(kProfileDriver) : printer.driver;
  // The 15 and 45 are fixed text in seconds; the time-outs that Load reports come from the
  // registry, in milliseconds.
  if (!WriteProfileString("PrinterPorts", printer.name, driver + "," + port + ",15,45") ||
      !WriteProfileString("Devices", printer.name, driver + "," + port)) {
    error = "cannot write the printer into " + WinIniFile().string();
    return false;
  }
  return true;
}

bool DeletePrinter(std::string_view name) {
  if (!FindPrinter(name)) return false;
  // Otherwise the Device line would go on naming a printer that is no longer installed.
  if (plat::EqualsNoCase(DefaultPrinterName(), name))
    WriteProfileString("windows", "Device", std::nullopt);
  WriteProfileString("PrinterPorts", name, std::nullopt);
  WriteProfileString("Devices", name, std::nullopt);
  RegDeleteTree(kHkeyLocalMachine, KeyOf(name));
  return true;
}

std::vector<Printer> EnumPrinters() {
  std::vector<Printer> printers;
  for (const std::string& name : GetIniKeys(WinIniFile(), "PrinterPorts"))
    printers.push_back(Load(name));
  return printers;
}

// The result carries the name as installed, not as asked for, so callers can use it to build
// further entries.
std::optional<Printer> FindPrinter(std::string_view name) {
  for (const std::string& installed : GetIniKeys(WinIniFile(), "PrinterPorts"))
    if (plat::EqualsNoCase(installed, name)) return Load(installed);
  return std::nullopt;
}

// Shared by AddPrinter and the spooler's SetPrinter. The writes stop at the first failure, and
// values written before it stay.
bool StorePrinterState(const Printer& printer) {
  const std::string key = KeyOf(printer.name);
  return RegWriteDword(kHkeyLocalMachine, key, "Attributes",
                       printer.attributes & ~kAttributeDefault) == kErrorSuccess &&
         RegWriteDword(kHkeyLocalMachine, key, "dnsTimeout", printer.deviceNotSelectedTimeout) ==
             kErrorSuccess &&
         RegWriteDword(kHkeyLocalMachine, key, "txTimeout", printer.transmissionRetryTimeout) ==
             kErrorSuccess;
}

std::string DefaultPrinterName() {
  std::string device = GetProfileString("windows", "Device", "");
  // "Adobe PDF,winspool,PDF:" gives "Adobe PDF"; without a comma, find gives npos and the whole
  // line is taken.
  return TrimBlanks(device.substr(0, device.find(',')));
}

bool MakeDefaultPrinter(std::string_view name) {
  std::optional<Printer> p = FindPrinter(name);
  if (!p) return false;
  if (!WriteProfileString("windows", "Device", p->name + "," + p->driver + "," + p->port))
    return false;
  // Sent after the write, so that a window reading the profile on this message finds the new
  // default.
  SendMessage(kHwndBroadcast, kWmWinIniChange, 0, "windows");
  return true;
}

std::vector<std::string> CupsQueues() {
  std::vector<std::string> queues;
  if (!detail::OnPath("lpstat")) return queues;
  std::string out;
  // The five-second limit keeps a print system that does not answer from holding up the caller; a
  // failed run counts as no queues.
  auto rc = detail::RunHost({"lpstat", "-e"}, std::chrono::seconds(5), &out);
  if (!rc || *rc != 0) return queues;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    line = TrimBlanks(line);
    // Drops queues whose names AddPrinter would refuse, such as one holding a comma.
    if (!line.empty() && ValidPrinterName(line)) queues.push_back(line);
  }
  return queues;
}

}  // namespace plat::print
