// The platform's printers as the office applications see them: the default printer, a
// printer by name, and a print job of PostScript to a printer.
#pragma once

#include <functional>
#include <string>

namespace plat::office {

// The name of the platform's default printer ("" when there is none).
std::string DefaultPrinterName();

// The printer `chosen`, or the platform's default printer when none was chosen ("").
std::string PrinterOrDefault(const std::string& chosen);

// The printer a name means ("" when there is none): a printer's own name (without regard
// to case), also in the form "name on port".
std::string FindPrinter(const std::string& name);

// Prints a job on the printer: `write` writes the job's PostScript into the host file it is
// given, which is then handed to the printer under the job's name. A job the spooler
// refuses, or one that failed at once (drivers that print before the job starts), raises
// 5216 with the spooler's reason.
void SendToPrinter(const std::string& printer, const std::string& jobName,
                   const std::function<void(const std::string& hostPs)>& write);

}  // namespace plat::office
