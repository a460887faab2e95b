/*
 * Prepares, binds and steps SQLite statements, and turns SQLite's result codes into
 * AutomationError with the numbers and texts of the Jet engine. A Statement is built from SQL
 * text, takes its values by parameter index and is then stepped until no row is left. Failures
 * that SQLite reports while preparing, binding, stepping or running Exec end in RaiseFailure,
 * which throws, so nothing after a failed call runs.
 */
#include "data/sqlite.h"

#include "automation/error.h"
#include "data/errors.h"

namespace plat::data::sqlite {
namespace {

// The text after `prefix` in `message`, or "" when the message does not start with it.
std::string After(const std::string& message, const std::string& prefix) {
  if (message.compare(0, prefix.size(), prefix) != 0) return {};
  return message.substr(prefix.size());
}

}  // namespace

[[noreturn]] void RaiseFailure(sqlite3* db, int rc, bool reading) {
  const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // The low byte is the primary code and the higher bits give the kind: SQLITE_CONSTRAINT_UNIQUE
  // is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT. The kinds tested below match only when the
  // caller passes the extended code; a bare 19 ends in the validation rule error.
  const int primary = rc & 0xff;
  if (primary == SQLITE_CONSTRAINT) {
    if (rc == SQLITE_CONSTRAINT_NOTNULL) {
      throw AutomationError(kErrProvider, kSourceEngine,
                            "The field '" + After(message, "NOT NULL constraint failed: ") +
                                "' cannot contain a Null value because the Required property "
                                "for this field is set to True. Enter a value in this field.");
    }
    if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) {
      throw AutomationError(
          kErrProvider, kSourceEngine,
          "The changes you requested to the table were not successful because they would "
          "create duplicate values in the index, primary key, or relationship. Change the "
          "data in the field or fields that contain duplicate data, remove the index, or "
          "redefine the index to permit duplicate entries and try again.");
    }
    throw AutomationError(kErrIntegrity, kSourceEngine,
                          "One or more values are prohibited by the validation rule set for "
                          "the table (" +
                              message + ").");
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    throw AutomationError(
        kErrProvider, kSourceEngine,
        reading ? "Could not read; currently locked." : "Could not update; currently locked.");
  }
  if (primary == SQLITE_READONLY) {
    throw AutomationError(kErrProvider, kSourceEngine,
                          "Cannot update. Database or object is read-only.");
  }
  if (primary == SQLITE_ERROR) {
    if (std::string table = After(message, "no such table: "); !table.empty()) {
      // A schema prefix is cut off, so main.wordx is reported as wordx.
      if (auto dot = table.find('.'); dot != std::string::npos) table = table.substr(dot + 1);
      throw AutomationError(kErrNoSuchTable, kSourceEngine,
                            "The Microsoft Jet database engine cannot find the input table or "
                            "query '" +
                                table +
                                "'. Make sure it exists and that its name is spelled "
                                "correctly.");
    }
    // Jet takes a name it cannot resolve for a query parameter, so an unknown column is reported
    // as a parameter without a value.
    if (!After(message, "no such column: ").empty()) {
      throw AutomationError(kErrMissingParameter, kSourceEngine,
                            "No value given for one or more required parameters.");
    }
    throw AutomationError(kErrSyntax, kSourceEngine,
                          "Syntax error in SQL statement (" + message + ").");
  }
  throw AutomationError(kErrProvider, kSourceEngine, message);
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    // The destructor does not run when a constructor throws, so the statement is released here.
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    RaiseFailure(db, rc, true);  // preparing reads the database's schema
  }
  // SQLite accepts empty text or a lone comment but leaves the statement null, so there would be
  // nothing to step.
  if (!stmt_) {
    throw AutomationError(kErrSyntax, kSourceEngine, "Invalid SQL statement.");
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::BindInt64(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) RaiseFailure(db_, rc);
}

void Statement::Bind(int index, const Variant& value) {
  int rc = SQLITE_OK;
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case VarType::Integer:
    case VarType::Long:
    case VarType::Boolean:
      rc = sqlite3_bind_int64(stmt_, index, value.ToLong());
      break;
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      rc = sqlite3_bind_double(stmt_, index, value.ToDouble());
      break;
    default: {
      std::string text = value.ToString();
      // SQLITE_TRANSIENT makes SQLite copy the text during the call, which is needed because the
      // string is destroyed at the end of this block, before the statement is stepped.
      rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
      break;
    }
  }
  if (rc != SQLITE_OK) RaiseFailure(db_, rc);
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The extended code lets RaiseFailure tell a NOT NULL failure from a duplicate value. A
  // statement that only reads has a lock reported as a refused read, any other as a refused
  // update.
  RaiseFailure(db_, sqlite3_extended_errcode(db_), sqlite3_stmt_readonly(stmt_) != 0);
}

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    // An inner quote is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // Freed before the check because RaiseFailure does not return; it takes its text from the
  // connection instead.
  sqlite3_free(message);
  if (rc != SQLITE_OK) RaiseFailure(db, sqlite3_extended_errcode(db));
}

}  // namespace plat::data::sqlite
