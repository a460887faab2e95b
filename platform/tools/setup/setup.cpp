#include "setup.h"

#include <fstream>

#include "automation/class_registry.h"
#include "print/printers.h"
#include "win/files.h"
#include "win/fsutil.h"
#include "win/path.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/root.h"
#include "win/settings.h"
#include "win/shell.h"

namespace plat::setup {

namespace fs = std::filesystem;

namespace {

bool Layout(std::string& error) {
  if (!EnsureRootLayout()) {
    error = "cannot create the folders of " + Root().string();
    return false;
  }
  return true;
}

// The user's and the shared special folders.
bool SpecialFolders(std::string& error) {
  for (int32_t csidl : {kCsidlDesktopDirectory, kCsidlPersonal, kCsidlAppData, kCsidlLocalAppData,
                        kCsidlCommonAppData, kCsidlProgramFiles, kCsidlProgramFilesCommon,
                        kCsidlFonts, kCsidlTemplates}) {
    std::string path;
    if (GetSpecialFolderLocation(csidl, path) != 0) continue;
    std::error_code ec;
    fs::create_directories(ResolvePath(path), ec);
    if (ec) {
      error = "cannot create " + path + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// Both hives with their base keys.
bool Hives(std::string& error) {
  const std::pair<HKey, const char*> keys[] = {
      {kHkeyLocalMachine, "SOFTWARE\\Classes"},
      {kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"},
      {kHkeyCurrentUser, "Software"},
      {kHkeyCurrentUser, kSettingsKey.data()},
  };
  for (const auto& [root, path] : keys) {
    int32_t rc = RegCreatePath(root, path);
    if (rc != kErrorSuccess) {
      error = std::string("cannot create registry key ") + path + " (" + std::to_string(rc) + ")";
      return false;
    }
  }
  return true;
}

// win.ini with the sections the printing code reads; an existing file is kept.
bool WinIni(std::string& error) {
  std::error_code ec;
  if (fs::exists(WinIniFile(), ec)) return true;
  if (!detail::WriteFileAtomically(
          WinIniFile(), "[windows]\r\n\r\n[Devices]\r\n\r\n[PrinterPorts]\r\n\r\n[Ports]\r\n", true,
          detail::kPrivateFile)) {
    error = "cannot write " + WinIniFile().string();
    return false;
  }
  return true;
}

// A program the build made, placed in the System folder under `name`; replaced when it differs.
bool PlaceProgram(const fs::path& built, const std::string& name, std::string& error) {
  const fs::path placed = SystemFolderHost() / name;
  auto bytes = detail::ReadWholeFile(built);
  if (!bytes) {
    error = "cannot read " + built.string();
    return false;
  }
  if (detail::ReadWholeFile(placed) == bytes) return true;
  if (!detail::WriteFileAtomically(placed, *bytes)) {
    error = "cannot write " + placed.string();
    return false;
  }
  std::error_code ec;
  fs::permissions(placed,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  ec);
  if (ec) {
    error = "cannot make " + placed.string() + " executable: " + ec.message();
    return false;
  }
  return true;
}

bool Keyrelay(std::string& error) {
  return PlaceProgram(FOLIVEX_KEYRELAY_PROGRAM, "keyrelay.exe", error);
}

// The spooler program that runs the Distiller printer's jobs.
bool Spooler(std::string& error) {
  return PlaceProgram(FOLIVEX_SPOOLER_PROGRAM, "spooler.exe", error);
}

// Notepad: prints plain-text files ("/p") and shows them.
bool Notepad(std::string& error) {
  return PlaceProgram(FOLIVEX_NOTEPAD_PROGRAM, "notepad.exe", error);
}

bool InstallMissing(const print::Printer& printer, std::string& error) {
  if (print::FindPrinter(printer.name)) return true;
  return print::AddPrinter(printer, error);
}

// The printers: the Distiller printer under the name the registry gives it (written when
// missing), the PDFWriter printer with its key, the folder printer, and the queues of the
// host's print system. The folder printer becomes the default when none is set.
bool Printers(std::string& error) {
  std::string distiller =
      RegReadString(kHkeyLocalMachine, kDistillerPrinterNameKey, "").value_or("");
  if (distiller.empty()) {
    distiller = kDistillerPrinter;
    if (RegWriteString(kHkeyLocalMachine, kDistillerPrinterNameKey, "", distiller) !=
        kErrorSuccess) {
      error = "cannot write the Distiller printer's name";
      return false;
    }
  }
  print::Printer p;
  p.name = distiller;
  p.kind = print::DriverKind::kDistiller;
  if (!InstallMissing(p, error)) return false;

  if (RegCreatePath(kHkeyCurrentUser, print::kPdfWriterKey) != kErrorSuccess) {
    error = "cannot create the PDFWriter printer's key";
    return false;
  }
  p = {};
  p.name = kPdfWriterPrinter;
  p.kind = print::DriverKind::kPdfWriter;
  if (!InstallMissing(p, error)) return false;

  p = {};
  p.name = kFolderPrinter;
  p.kind = print::DriverKind::kFolder;
  p.folder = kFolderPrinterFolder;
  if (!InstallMissing(p, error)) return false;
  detail::PrivateFolder(ResolvePath(kFolderPrinterFolder));

  for (const std::string& queue : print::CupsQueues()) {
    p = {};
    p.name = queue;
    p.kind = print::DriverKind::kCups;
    p.queue = queue;
    if (!InstallMissing(p, error)) return false;
  }
  if (print::DefaultPrinterName().empty() && !print::MakeDefaultPrinter(kFolderPrinter)) {
    error = "cannot make " + std::string(kFolderPrinter) + " the default printer";
    return false;
  }
  return true;
}

// wininet.dll in the System folder: the system's internet library, whose functions the
// platform serves (InternetGetConnectedState, InternetCheckConnection). Programs look for the
// file before they ask for the connection state; an existing file is kept.
bool InternetLibrary(std::string& error) {
  const fs::path placed = SystemFolderHost() / "wininet.dll";
  std::error_code ec;
  if (fs::exists(placed, ec)) return true;
  std::ofstream out(placed, std::ios::binary);
  out << "Internet functions of the platform: served by plat_win.\n";
  if (!out) {
    error = "cannot write " + placed.string();
    return false;
  }
  return true;
}

}  // namespace

std::vector<Step> Steps() {
  return {
      {"layout", Layout},     {"special folders", SpecialFolders},
      {"hives", Hives},       {"win.ini", WinIni},
      {"keyrelay", Keyrelay}, {"spooler", Spooler},
      {"printers", Printers}, {"internet library", InternetLibrary},
      {"notepad", Notepad},
  };
}

bool RunSetup(const fs::path& root, std::string& error, const std::vector<fs::path>& servers) {
  SetRoot(root);
  for (const Step& step : Steps()) {
    std::string why;
    if (!step.run(why)) {
      error = step.name + ": " + why;
      return false;
    }
  }
  for (const fs::path& server : servers) {
    std::string message;
    if (RegisterServerLibrary(server.string(), false, &message) != kSOk) {
      error = "servers: " + message;
      return false;
    }
  }
  return true;
}

std::vector<fs::path> ReadServerList(const fs::path& listFile) {
  std::vector<fs::path> servers;
  std::ifstream in(listFile);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    servers.emplace_back(line);
  }
  return servers;
}

}  // namespace plat::setup
