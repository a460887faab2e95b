// Creation, state, accessors and the shared private routines of Vornelle.
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include <unistd.h>

#include "automation/text.h"
#include "cls_registry.h"
#include "library_error.h"
#include "printer_switch.h"
#include "server.h"
#include "vornelle_class.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/fsutil.h"
#include "win/root.h"
#include "win/shell.h"

namespace corvane {
namespace {

constexpr int32_t kHkeyLocalMachine = static_cast<int32_t>(0x80000002u);

std::function<double()>& RandomSource() {
  static std::function<double()> source;
  return source;
}

// Re-seeds from the clock before every draw. The clock's ticks are mixed into the running
// state, so two draws within one tick still differ.
double DrawFromClock() {
  static std::mt19937_64 engine;
  // The process id goes into the start, so that callers drawing at the same moment draw
  // different numbers.
  static uint64_t state = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(::getpid()) << 17);
  auto ticks = static_cast<uint64_t>(plat::Now().time_since_epoch().count());
  state = state * 6364136223846793005ull + ticks + 1442695040888963407ull;
  engine.seed(state);
  return std::generate_canonical<double, 53>(engine);
}

}  // namespace

double VersionValue(const std::string& version) {
  return plat::Val(version);
}

Vornelle::Vornelle() {
  ServerObjectCreated();
  // Each step that fails is skipped; creation itself never fails.
  clsRegistry* reg = nullptr;
  plat::TryStep([&] { reg = new clsRegistry(); });
  bool binary = false;
  plat::TryStep([&] {
    reg->OpenRegistry(kHkeyLocalMachine, "SOFTWARE\\Classes\\AcroExch.App\\AcrobatVersion");
    strAcrobatVersion = reg->GetValue("", binary).ToString();
  });
  plat::TryStep([&] {
    reg->OpenRegistry(kHkeyLocalMachine, "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName");
    strPrinterName = reg->GetValue("", binary).ToString();
  });
  if (strPrinterName.empty())
    strPrinterName = strAcrobatVersion == "6.0" ? "Adobe PDF" : "Acrobat Distiller";
  // Temporary files go to the system's temporary folder, never beside the library.
  strTempFilePath = std::string(plat::kTempFolder) + "\\";
  plat::TryStep([&] {
    std::error_code ec;
    std::filesystem::create_directories(plat::TempFolderHost(), ec);
  });
  plat::TryStep([&] { reg->CloseRegistry(); });
  delete reg;
  // A client that died mid switch left the root's default printer switched: it goes back;
  // what dead clients' print jobs wrote aside goes.
  plat::TryStep([&] { SetBackAbandonedSwitch(*this); });
  plat::TryStep([] { plat::detail::SweepAbandonedAsides(); });
  // What the root keeps is its owner's alone, also when someone opened the root to others.
  plat::TryStep([] { plat::KeepRootPrivate(); });
  plat::Err().Clear();
}

Vornelle::~Vornelle() {
  ServerObjectDestroyed();
}

std::string Vornelle::PrinterName() {
  return strPrinterName;
}

std::string Vornelle::AcrobatVersion() {
  return strAcrobatVersion;
}

std::string Vornelle::get_TempFilePath() {
  return strTempFilePath;
}

void Vornelle::put_TempFilePath(std::string strPath) {
  bool take = false;
  try {
    plat::MkDir(strPath);
    take = true;
  } catch (const plat::AutomationError& e) {
    // Something of that name exists already, or access to it is denied.
    take = e.number() == plat::kErrPathFileAccess || e.number() == plat::kErrPermissionDenied;
  } catch (...) {
  }
  if (!take) return;
  if (plat::Right(strPath, 1) != "\\") strPath += "\\";
  strTempFilePath = strPath;
}

bool Vornelle::FileExists(const std::string& path) {
  return plat::FileExists(path);
}

void Vornelle::SetRandomSource(std::function<double()> source) {
  RandomSource() = std::move(source);
}

std::string Vornelle::RandomFileNumber() {
  int64_t n = 0;
  for (;;) {
    double r = RandomSource() ? RandomSource()() : DrawFromClock();
    n = static_cast<int64_t>(std::floor(r * 99999999.0 + 1.0));
    if (n < 1) n = 1;
    if (n > 99999999) n = 99999999;
    // A plain file of exactly that name in the current folder sends us round again.
    std::string name = std::to_string(n);
    bool taken = false;
    try {
      taken = !plat::Dir(name).empty();
    } catch (...) {
      break;
    }
    if (!taken) break;
  }
  return std::to_string(n);
}

std::string Vornelle::GetSpecialFolder(int32_t folderNumber) {
  std::string path;
  try {
    if (plat::GetSpecialFolderLocation(folderNumber, path) != 0) return "";
  } catch (...) {
    return "";
  }
  // Up to the first NUL, as the shell's buffer gives it.
  if (auto nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
  return path;
}

std::string Vornelle::TempFileName(const std::string& extension) const {
  return strTempFilePath + RandomFileNumber() + extension;
}

std::string Vornelle::LibraryFolder() {
  static const int anchor = 0;
  return plat::ModuleFolder(&anchor);
}

bool Vornelle::StartKeyrelay(const std::vector<std::string>& commandLines) {
  std::string keyrelay;
  for (const std::string& folder : {GetSpecialFolder(plat::kCsidlSystem), LibraryFolder()}) {
    if (folder.empty()) continue;
    std::string candidate = folder + (plat::Right(folder, 1) == "\\" ? "" : "\\") + "keyrelay.exe";
    if (FileExists(candidate)) {
      keyrelay = candidate;
      break;
    }
  }
  if (keyrelay.empty()) return false;
  for (const std::string& line : commandLines) {
    std::string program =
        keyrelay.find(' ') == std::string::npos ? keyrelay : "\"" + keyrelay + "\"";
    CallHelpers::Started(plat::Shell(program + " " + line, plat::kHide));
  }
  return true;
}

void Vornelle::RaiseMissingKeyrelay() {
  // No source of its own: the member's failure path gives it the library's.
  throw plat::AutomationError(
      kLibraryError, "",
      "Error! Can't find file KEYRELAY.EXE. Please copy this file into the same path as "
      "Mervik.OCX or into your Window's System Directory.");
}

}  // namespace corvane
