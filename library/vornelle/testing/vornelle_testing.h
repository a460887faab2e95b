// What the tests that reach inside the library share: the client's face of a library object
// and stand-in keyrelay programs in the root's System folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "vornelle_class.h"
#include "win/path.h"

namespace corvane::testing {

// A library object as a client calls it: through the early-bound interface.
inline _Vornelle& Client(Vornelle& v) {
  return v;
}

// A keyrelay in the root's System folder running the shell script `body`.
inline void PlaceKeyrelayScript(const std::string& body) {
  const std::filesystem::path keyrelay = plat::ResolvePath("C:\\WINDOWS\\system32\\keyrelay.exe");
  std::ofstream(keyrelay) << "#!/bin/sh\n" << body;
  std::filesystem::permissions(keyrelay, std::filesystem::perms::owner_all);
}

// A keyrelay that writes down the row it is started with, one a line, into `rows`.
inline void PlaceRecordingKeyrelay(const std::filesystem::path& rows) {
  PlaceKeyrelayScript("printf '%s\\n' \"$1\" >> '" + rows.string() + "'\n");
}

// A keyrelay that answers nothing.
inline void PlaceSilentKeyrelay() {
  PlaceKeyrelayScript("exit 0\n");
}

}  // namespace corvane::testing
