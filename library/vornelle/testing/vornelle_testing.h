// What the tests that reach inside the library share: the client's face of a library object,
// stand-in keyrelay programs in the root's System folder, and the frame of the tests on a
// recording fake of Acrobat.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "automation/testing/recording_fake.h"
#include "vornelle_class.h"
#include "win/path.h"
#include "win/testing.h"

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

// A test of members on a recording fake of Acrobat: a root of its own, the call log and the
// fake application ("App"); the test registers the classes it needs.
class FakeAcrobatTest : public ::testing::Test {
 protected:
  plat::ScopedTestRoot root;
  std::shared_ptr<plat::testing::CallLog> log = std::make_shared<plat::testing::CallLog>();
  std::shared_ptr<plat::testing::RecordingFake> app =
      plat::testing::RecordingFake::Create("App", log);
};

}  // namespace corvane::testing
