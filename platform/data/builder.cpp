/*
 * Runs SQL text into a new SQLite file and puts it in place only when complete. The work happens
 * in a ".part" file beside the target, which is renamed at the end, so a failure leaves an
 * existing target alone.
 */
#include "data/builder.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace plat::data {

void BuildDatabase(const std::string& sqlText, const std::string& outPath) {
  namespace fs = std::filesystem;
  const fs::path target(outPath);
  const fs::path temp = target.string() + ".part";
  std::error_code ec;
  // A leftover would bring old tables into the new database.
  fs::remove(temp, ec);

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::string failure;
  if (rc != SQLITE_OK) {
    failure = "cannot create " + temp.string() + ": " + sqlite3_errstr(rc);
  } else {
    char* message = nullptr;
    rc = sqlite3_exec(db, sqlText.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) failure = message ? message : sqlite3_errstr(rc);
    // The text was copied into failure first; freeing null does nothing.
    sqlite3_free(message);
  }
  // Needed even after a failed open, and before the file is renamed or removed.
  sqlite3_close_v2(db);
  if (!failure.empty()) {
    fs::remove(temp, ec);
    throw std::runtime_error(failure);
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw std::runtime_error("cannot write " + target.string());
  }
}

void BuildDatabaseFromFile(const std::string& sqlPath, const std::string& outPath) {
  std::ifstream in(sqlPath, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + sqlPath);
  std::ostringstream text;
  text << in.rdbuf();
  BuildDatabase(text.str(), outPath);
}

}  // namespace plat::data
