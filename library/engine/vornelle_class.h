// The class Vornelle: its state, creation, accessors and the shared private routines.
// Each group of members lives in its own unit; members not built yet keep the base's
// LibraryError.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vornelle_base.h"

namespace corvane {

using plat::ByRef;
using plat::ObjectRef;
using plat::Variant;

class Vornelle : public VornelleBase {
 public:
  Vornelle();
  ~Vornelle() override;

  plat::EventSource* Events() override { return &events_; }

  // Accessors.
  std::string PrinterName() override;
  std::string AcrobatVersion() override;
  std::string get_TempFilePath() override;
  void put_TempFilePath(std::string strPath) override;

  // Shared private routines (also used by the members of every other unit).
  static bool FileExists(const std::string& path);
  static std::string RandomFileNumber();
  static std::string GetSpecialFolder(int32_t folderNumber);
  // TempFilePath, a random number and the extension (".ps" or ".pdf").
  std::string TempFileName(const std::string& extension) const;
  // The folder that holds the library file.
  static std::string LibraryFolder();
  // Starts keyrelay once per command line (hidden, not waited for); false when keyrelay
  // is in neither folder.
  static bool StartKeyrelay(const std::vector<std::string>& commandLines);
  // Raises the missing-keyrelay error.
  [[noreturn]] static void RaiseMissingKeyrelay();

  // The random draw behind RandomFileNumber: a uniform number in [0, 1) after re-seeding
  // from the clock. Tests replace it to force collisions.
  static void SetRandomSource(std::function<double()> source);

 private:
  std::string strPrinterName;
  std::string strAcrobatVersion;
  std::string strTempFilePath;
  ObjectRef objAdobeDistiller;
  plat::EventSource events_;
};

// The numeric value of a version text ("6.0" gives 6, "" gives 0).
double VersionValue(const std::string& version);

}  // namespace corvane
