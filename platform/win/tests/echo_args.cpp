// A small program for the process tests: writes its arguments, one per line, and the window
// style it was given into <FOLIVEX_ROOT>/echo-<pid>.txt, then exits with the argument count.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* root = std::getenv("FOLIVEX_ROOT");
  const char* style = std::getenv("FOLIVEX_WINDOW_STYLE");
  if (root == nullptr) return 100;
  std::ofstream out(std::string(root) + "/echo-" + std::to_string(::getpid()) + ".txt",
                    std::ios::binary);
  out << "style=" << (style ? style : "") << "\n";
  for (int i = 1; i < argc; ++i)
    out << "[" << argv[i] << "]\n";
  return argc - 1;
}
