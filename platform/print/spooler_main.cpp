// spooler.exe <job number>
// Started hidden by StartJob for a job on the Distiller printer: shows the printer's
// dialogs, writes the PDF and keeps its viewer window open until it is closed.
#include <cstdlib>
#include <string>

#include "print/jobs.h"
#include "win/helpers.h"

int main(int argc, char** argv) {
  plat::detail::EndWithOwner();  // a helper of a caller ends when the caller does
  if (argc != 2) return 2;
  char* end = nullptr;
  long id = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || id <= 0 || id > 0x7fffffff) return 2;
  return plat::print::RunSpooledJob(static_cast<int32_t>(id));
}
