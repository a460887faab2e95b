// keyrelay.exe <title>~<class>~<text>~<digit>~<digit>~
// Started by the library (hidden, not waited for) before the command whose dialog it answers.
#include "relay.h"
#include "win/helpers.h"
#include "win/shell.h"

int main(int argc, char** argv) {
  plat::detail::EndWithOwner();  // a helper of a caller ends when the caller does
  // The row comes privately from Shell (it may hold a password); a start by hand gives it
  // on the command line.
  return plat::keyrelay::Run(plat::ProgramArguments(argc, argv));
}
