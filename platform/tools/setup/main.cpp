// folivex-setup [root]: builds the platform root (default: $FOLIVEX_ROOT or the user's data
// folder) and registers the in-process servers listed in folivex-servers.txt beside this
// program. Running it again completes a root and changes nothing that is there.
#include <iostream>

#include "setup.h"
#include "win/path.h"
#include "win/root.h"
#include "win/shell.h"

int main(int argc, char** argv) {
  if (argc > 2 ||
      (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::cerr << "usage: folivex-setup [root folder]\n";
    return 2;
  }
  std::filesystem::path root = argc == 2 ? std::filesystem::path(argv[1]) : plat::DefaultRoot();
  std::string error;
  const auto servers =
      plat::setup::ReadServerList(plat::ResolvePath(plat::ProgramFolder()) / "folivex-servers.txt");
  if (!plat::setup::RunSetup(std::filesystem::absolute(root), error, servers)) {
    std::cerr << "folivex-setup: " << error << "\n";
    return 1;
  }
  std::cout << "platform root ready: " << root.string() << "\n";
  return 0;
}
