// folivex-regsvr: registers or unregisters an in-process server library by calling its
// entry points, in the platform root of FOLIVEX_ROOT.
//   folivex-regsvr [/u] [/s] LIBRARY
#include <cstdio>
#include <string>

#include "automation/class_registry.h"
#include "win/root.h"

int main(int argc, char** argv) {
  bool unregister = false, silent = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "/u" || a == "-u") {
      unregister = true;
    } else if (a == "/s" || a == "-s") {
      silent = true;
    } else {
      library = a;
    }
  }
  if (library.empty()) {
    std::fprintf(stderr, "usage: folivex-regsvr [/u] [/s] LIBRARY\n");
    return 2;
  }
  plat::EnsureRootLayout();
  std::string message;
  int32_t hr = plat::RegisterServerLibrary(library, unregister, &message);
  if (!silent || hr != plat::kSOk)
    std::fprintf(stderr, "%s: %s\n", library.c_str(), message.c_str());
  return hr == plat::kSOk ? 0 : 1;
}
