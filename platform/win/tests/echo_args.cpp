// A small program for the process tests: writes the window style and the call mark it was
// given, the text handed to it privately (when there is one), and its command-line
// arguments, one per line, into <FOLIVEX_ROOT>/echo-<pid>.txt, then exits with the number
// of command-line arguments.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "win/shell.h"

int main(int argc, char** argv) {
  const char* root = std::getenv("FOLIVEX_ROOT");
  const char* style = std::getenv("FOLIVEX_WINDOW_STYLE");
  const char* caller = std::getenv("FOLIVEX_CALLER");
  if (root == nullptr) return 100;
  std::ofstream out(std::string(root) + "/echo-" + std::to_string(::getpid()) + ".txt",
                    std::ios::binary);
  out << "style=" << (style ? style : "") << "\n";
  out << "caller=" << (caller ? caller : "") << "\n";
  if (std::getenv("FOLIVEX_ARGUMENTS_FD") != nullptr)
    out << "private=[" << plat::ProgramArguments(argc, argv) << "]\n";
  for (int i = 1; i < argc; ++i)
    out << "[" << argv[i] << "]\n";
  return argc - 1;
}
