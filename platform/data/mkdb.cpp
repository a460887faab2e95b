// folivex-mkdb schema.sql out.mdb: makes a database file from its SQL.
#include <exception>
#include <iostream>

#include "data/builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: folivex-mkdb schema.sql out.mdb\n";
    return 2;
  }
  try {
    plat::data::BuildDatabaseFromFile(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "folivex-mkdb: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
