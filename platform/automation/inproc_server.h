// The four entry points of an in-process server, written once. A server library links
// `plat_inproc_entry` (every target in FOLIVEX_SERVER_TARGETS does) and defines
// `ThisServer()`: the classes it serves, how many of its objects are alive and what it
// registers beside its classes. The entry points then hand out a factory for each class,
// say whether the library may be unloaded, and write or remove the registration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/object.h"

namespace plat {

// One class of a server: its class id, its ProgID ("" when it has none) and what makes an
// object of it.
struct ServedClass {
  const char* clsid;
  const char* progId;
  ObjectRef (*create)();
};

struct InprocServer {
  std::vector<ServedClass> classes;
  // How many of the server's objects are alive: the library may go when none is and no
  // client holds a lock on it.
  long (*liveObjects)();
  // What the server registers beside its classes, given its own file's host path, and
  // removes again; either may be left out. False: the store could not be written.
  bool (*registerMore)(const std::string& file) = nullptr;
  bool (*unregisterMore)() = nullptr;
  const char* threadingModel = "Apartment";
};

// Defined once in each server library. Hidden, so that the entry points of every library
// loaded into a process reach their own library's table.
__attribute__((visibility("hidden"))) const InprocServer& ThisServer();

}  // namespace plat
