// A program that uses the library as any client does (through the class registry of the root
// in FOLIVEX_ROOT), for the tests of what the helpers do when their caller ends:
//
//   corvane-library-client MEMBER [TEXT ARGUMENT...]
//
// runs one member late-bound with text arguments, writes "done" (or the error) on standard
// output and ends: 0 when the call succeeded, 1 when it raised. The pauses run on a virtual
// clock, as in the tests; short ones pass in real time so that the printers can work.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "automation/class_registry.h"
#include "automation/error.h"
#include "automation/object.h"
#include "win/clock.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: corvane-library-client MEMBER [TEXT ARGUMENT...]\n";
    return 2;
  }
  plat::VirtualClock clock;
  clock.OnSleep([](uint32_t ms) {
    if (ms < 100) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  });
  plat::ScopedClock use(clock);
  try {
    plat::ObjectRef library = plat::CreateObject("Corvane.Vornelle");
    plat::Put(library, "TempFilePath", std::string("C:\\tmp"));
    plat::Args args;
    for (int i = 2; i < argc; ++i)
      args.emplace_back(plat::Variant(std::string(argv[i])));
    plat::Call(library, argv[1], std::move(args));
  } catch (const plat::AutomationError& e) {
    std::cout << "error " << e.number() << ": " << e.description() << std::endl;
    return 1;
  }
  std::cout << "done" << std::endl;
  return 0;
}
