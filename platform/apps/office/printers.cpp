#include "office/printers.h"

#include "automation/error.h"
#include "automation/text.h"
#include "win/profile.h"

namespace plat::office {

std::string DefaultPrinterName() {
  const std::string device = GetProfileString("windows", "device", "");
  return Trim(Split(device, ",").front());
}

std::string FindPrinter(const std::string& name) {
  auto known = [](const std::string& n) {
    return !Trim(n).empty() && !GetProfileString("Devices", n, "").empty();
  };
  if (known(name)) return name;
  const int32_t on = InStrRev(name, " on ");
  if (on > 0 && known(Left(name, on - 1))) return Left(name, on - 1);
  return "";
}

void SendToPrinter(const std::string& printer, const std::string&,
                   const std::function<void(const std::string&)>&) {
  throw AutomationError(5216, "Word",
                        "Printing to the printer \"" + printer +
                            "\" is not available: the spooler is not built yet.");
}

}  // namespace plat::office
