// folivex-setup [root]: builds the platform root (default: $FOLIVEX_ROOT or the user's data
// folder). Running it again completes a root and changes nothing that is there.
#include <iostream>

#include "setup.h"
#include "win/root.h"

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::cerr << "usage: folivex-setup [root folder]\n";
    return 2;
  }
  std::filesystem::path root = argc == 2 ? std::filesystem::path(argv[1]) : plat::DefaultRoot();
  std::string error;
  if (!plat::setup::RunSetup(std::filesystem::absolute(root), error)) {
    std::cerr << "folivex-setup: " << error << "\n";
    return 1;
  }
  std::cout << "platform root ready: " << root.string() << "\n";
  return 0;
}
