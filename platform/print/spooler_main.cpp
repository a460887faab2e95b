// spooler.exe <job number>
// Started hidden by StartJob for a job on the Distiller printer: shows the printer's
// dialogs, writes the PDF and keeps its viewer window open until it is closed.
#include <cstdlib>
#include <string>

#include "print/jobs.h"
#include "win/helpers.h"
#include "win/shell.h"

int main(int argc, char** argv) {
  plat::detail::EndWithOwner();  // a helper of a caller ends when the caller does
  const std::string number = plat::ProgramArguments(argc, argv);
  if (number.empty() || number.find(' ') != std::string::npos) return 2;
  char* end = nullptr;
  long id = std::strtol(number.c_str(), &end, 10);
  if (end == number.c_str() || *end != '\0' || id <= 0 || id > 0x7fffffff) return 2;
  return plat::print::RunSpooledJob(static_cast<int32_t>(id));
}
