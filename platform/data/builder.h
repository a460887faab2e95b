// Making a database file from SQL text: what the build uses to ship the project database.
#pragma once

#include <string>

namespace plat::data {

// Creates the database file `outPath` (replacing one that is there) by running `sqlText`
// on an empty database; the file appears only when every statement succeeded. Throws
// std::runtime_error with the reason on failure.
void BuildDatabase(const std::string& sqlText, const std::string& outPath);

// The same from an SQL file.
void BuildDatabaseFromFile(const std::string& sqlPath, const std::string& outPath);

}  // namespace plat::data
