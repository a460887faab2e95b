// Internal: statements on SQLite and its failures in the components' terms.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "automation/variant.h"

namespace plat::data::sqlite {

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // Prepares `sql`; a failure raises the engine's error.
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }
  // Binds a value to the 1-based parameter `index`.
  void Bind(int index, const Variant& value);
  void BindInt64(int index, int64_t value);
  // One step: true when a row is ready, false when done; a failure raises.
  bool Step();

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Raises the engine's failure `rc` on `db` with the number and text the components give.
// `reading`: the failure stopped a read (another program's lock then refuses a read, not an
// update).
[[noreturn]] void RaiseFailure(sqlite3* db, int rc, bool reading = false);

// An identifier quoted for SQL text.
std::string QuoteIdentifier(const std::string& name);

// Runs SQL text that returns no rows.
void Exec(sqlite3* db, const std::string& sql);

}  // namespace plat::data::sqlite
