// Setup: builds a platform root step by step. Each step may run again on a root that has
// it already and changes nothing then; later work adds steps to the list.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace plat::setup {

// What the printers step installs.
inline constexpr char kDistillerPrinterNameKey[] =
    "SOFTWARE\\Adobe\\Acrobat Distiller\\6.0\\PrinterName";  // HKLM, default value
inline constexpr char kDistillerPrinter[] = "Adobe PDF";     // when that value is missing
inline constexpr char kPdfWriterPrinter[] = "Acrobat PDFWriter";
inline constexpr char kFolderPrinter[] = "Print to Folder";
inline constexpr char kFolderPrinterFolder[] = "C:\\Printed";

struct Step {
  std::string name;
  // Returns false when the step failed; `error` then says why.
  std::function<bool(std::string& error)> run;
};

// The steps in the order they run.
std::vector<Step> Steps();

// Makes `root` the current root and runs every step, then registers each in-process server
// library of `servers` through its own entry points. False when a step fails (the later
// steps do not run); `error` names the step and the reason.
bool RunSetup(const std::filesystem::path& root, std::string& error,
              const std::vector<std::filesystem::path>& servers = {});

// The server libraries listed in a text file, one host path per line ("" lines and lines
// starting with "#" skipped); empty when the file is missing.
std::vector<std::filesystem::path> ReadServerList(const std::filesystem::path& listFile);

}  // namespace plat::setup
