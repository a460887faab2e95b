// keyrelay.exe <title>~<class>~<text>~<digit>~<digit>~
// Started by the library (hidden, not waited for) before the command whose dialog it answers.
#include <string>

#include "relay.h"
#include "win/helpers.h"

int main(int argc, char** argv) {
  plat::detail::EndWithOwner();  // a helper of a caller ends when the caller does
  // Our programs receive their argument text as one argument; joined for a start by hand.
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  return plat::keyrelay::Run(arguments);
}
