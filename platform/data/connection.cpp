/*
 * Opens a SQLite database file named by a connection text, runs SQL on it and keeps nested
 * transactions. Open takes provider and path from the text, maps the path through the process-wide
 * resolver and stores the handle once the file has proved readable as a database. Execute and the
 * transaction calls get that handle through Handle, which raises an error while the connection is
 * closed. When a lock holds SQLite up, it calls Busy, which pauses and runs the shared wait hook
 * until the connection's timeout is used up.
 */
#include "data/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "automation/error.h"
#include "automation/text.h"
#include "data/errors.h"
#include "data/sqlite.h"

namespace plat::data {
namespace {

std::string DefaultResolve(const std::string& path) {
  std::string host = path;
  for (char& c : host) {
    if (c == '\\') c = '/';
  }
  return host;
}

PathResolver& Resolver() {
  static PathResolver resolver = DefaultResolve;
  return resolver;
}

// The value of `key` in a connection text of "key=value" pairs separated by ";"; keys match
// without regard to case, blanks around keys and values are dropped, a value may be quoted.
bool ConnectionValue(const std::string& text, const std::string& key, std::string& value) {
  for (const std::string& pair : Split(text, ";")) {
    // The first "=" splits the pair, so a value may hold further ones. The first pair with a
    // matching key wins; without a match `value` stays as the caller passed it.
    auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    if (LCase(Trim(pair.substr(0, eq))) != LCase(key)) continue;
    value = Trim(pair.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return true;
  }
  return false;
}

int32_t& DefaultTimeout() {
  static int32_t milliseconds = 5000;
  return milliseconds;
}

[[noreturn]] void RaiseFileNotFound(const std::string& path) {
  // Callers pass the path as the connection text gives it, not the resolved host path, so the
  // message shows what the program asked for.
  throw AutomationError(kErrProvider, kSourceEngine, "Could not find file '" + path + "'.");
}

}  // namespace

PathResolver SetPathResolver(PathResolver resolver) {
  // The old resolver is moved out before the slot is filled again. The default is itself a
  // non-empty function, so handing the returned value back later restores it too.
  PathResolver previous = std::move(Resolver());
  Resolver() = resolver ? std::move(resolver) : PathResolver(DefaultResolve);
  return previous;
}

std::string ResolveDataPath(const std::string& path) {
  return Resolver()(path);
}

WaitHook& TheWaitHook() {
  // Starts empty, so Busy tests the hook before calling it.
  static WaitHook hook;
  return hook;
}

WaitHook SetWaitHook(WaitHook hook) {
  WaitHook previous = std::move(TheWaitHook());
  TheWaitHook() = std::move(hook);
  return previous;
}

// SQLite calls this with the number of earlier calls for the same lock; returning 0 ends the wait
// and lets the statement fail as busy, 1 makes it try again.
int Connection::Busy(void* connection, int count) {
  // The pauses the engine's own busy timeout takes, then 100 ms each.
  static constexpr int kPauses[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  auto* self = static_cast<Connection*>(connection);
  const auto now = std::chrono::steady_clock::now();
  // A count of 0 marks a new wait, so the clock restarts here; later calls measure from this
  // moment.
  if (count == 0) self->waitStart_ = now;
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - self->waitStart_).count();
  if (waited >= self->busyTimeout_) return 0;
  if (TheWaitHook()) TheWaitHook()(static_cast<int32_t>(waited));
  const int pause = count < static_cast<int>(std::size(kPauses)) ? kPauses[count] : 100;
  // The last pause is cut to the time left: with a timeout of 5000 and 4960 ms waited, it sleeps
  // 40 ms instead of 100.
  sqlite3_sleep(static_cast<int>(std::min<int64_t>(pause, self->busyTimeout_ - waited)));
  return 1;
}

void SetDefaultBusyTimeout(int32_t milliseconds) {
  // A negative default becomes 0, whereas SetBusyTimeout refuses a negative value with an error.
  // Connections that already exist keep the timeout they copied when they were made.
  DefaultTimeout() = milliseconds < 0 ? 0 : milliseconds;
}

int32_t DefaultBusyTimeout() {
  return DefaultTimeout();
}

Connection::Connection() = default;

void Connection::SetBusyTimeout(int32_t milliseconds) {
  if (milliseconds < 0) RaiseData(kErrArguments, kSourceConnection);
  busyTimeout_ = milliseconds;
}

Connection::~Connection() {
  if (!db_) return;
  // An unfinished transaction is undone. The result is ignored, since a destructor has no way to
  // report it.
  if (transactionLevel_ > 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(db_);
}

void Connection::SetCursorLocation(int32_t location) {
  if (location != adUseServer && location != adUseClient)
    RaiseData(kErrArguments, kSourceConnection);
  cursorLocation_ = location;
}

void Connection::Open(const std::string& connectionText, const std::string& /*user*/,
                      const std::string& /*password*/) {
  if (db_) RaiseData(kErrObjectOpen, kSourceConnection);
  std::string provider;
  // A text without a provider is accepted; a provider that is named must begin with this prefix,
  // in either letter case.
  if (ConnectionValue(connectionText, "Provider", provider) &&
      LCase(provider).rfind("microsoft.jet.oledb.", 0) != 0) {
    RaiseData(kErrProviderNotFound, kSourceConnection);
  }
  std::string dataSource;
  ConnectionValue(connectionText, "Data Source", dataSource);
  const std::string hostPath = ResolveDataPath(dataSource);
  std::error_code ec;
  if (dataSource.empty() || !std::filesystem::is_regular_file(hostPath, ec)) {
    RaiseFileNotFound(dataSource);
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(hostPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails, so it is closed here as well.
    sqlite3_close_v2(db);
    RaiseFileNotFound(dataSource);
  }
  sqlite3_extended_result_codes(db, 1);
  // Another program's lock is waited for, a bounded time.
  sqlite3_busy_handler(db, &Connection::Busy, this);
  // Reading the catalogue tells a database from any other file.
  rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_RECOVERY is 261, and 261 &
    // 0xff gives 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
      throw AutomationError(kErrProvider, kSourceEngine,
                            "The database '" + dataSource +
                                "' is in use by another program. Try again when that program "
                                "has closed it.");
    }
    throw AutomationError(kErrProvider, kSourceEngine,
                          "Unrecognized database format '" + dataSource + "'.");
  }
  // Members change only after the checks have passed, so a failed Open leaves the connection
  // closed.
  db_ = db;
  connectionText_ = connectionText;
  transactionLevel_ = 0;
}

void Connection::Close() {
  if (!db_) RaiseData(kErrObjectClosed, kSourceConnection);
  if (transactionLevel_ > 0) RaiseData(kErrCloseInTransaction, kSourceConnection);
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

sqlite3* Connection::Handle() const {
  if (!db_) RaiseData(kErrConnectionInvalid, kSourceConnection);
  return db_;
}

// Runs the statements of `sql` one after another and adds up their changed rows. If one fails, the
// later ones do not run, and the earlier ones are not undone here.
int32_t Connection::Execute(const std::string& sql) {
  sqlite3* db = Handle();
  int32_t affected = 0;
  const char* rest = sql.c_str();
  const char* end = rest + sql.size();
  while (rest < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, rest, static_cast<int>(end - rest), &raw, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      sqlite::RaiseFailure(db, rc, true);  // preparing reads the database's schema
    }
    // `tail` points just past the statement that was prepared, which is where the next one begins.
    rest = tail;
    if (!raw) continue;  // blanks or a comment
    // Result rows are stepped over and dropped; the statement has to run to its end to take full
    // effect.
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      // The error code and the read-only flag are taken before the statement is finalized, because
      // the flag cannot be asked of a finalized statement.
      rc = sqlite3_extended_errcode(db);
      const bool reading = sqlite3_stmt_readonly(raw) != 0;
      sqlite3_finalize(raw);
      sqlite::RaiseFailure(db, rc, reading);
    }
    // SQLite keeps the count of the last change, so a SELECT after an UPDATE of 3 rows would add
    // those 3 again if it were not left out.
    if (!sqlite3_stmt_readonly(raw)) affected += sqlite3_changes(db);
    sqlite3_finalize(raw);
  }
  return affected;
}

int32_t Connection::BeginTrans() {
  sqlite3* db = Handle();
  int32_t level = transactionLevel_ + 1;
  // The outermost level is a real transaction and deeper ones are savepoints: a second call runs
  // "SAVEPOINT level2" and returns 2. The level is stored afterwards, so a failure leaves it
  // unchanged.
  sqlite::Exec(db, level == 1 ? "BEGIN" : "SAVEPOINT level" + std::to_string(level));
  transactionLevel_ = level;
  return level;
}

void Connection::CommitTrans() {
  sqlite3* db = Handle();
  if (transactionLevel_ == 0) RaiseData(kErrNoTransaction, kSourceConnection);
  // Level 2 runs "RELEASE level2", level 1 "COMMIT". If this raises an error, the level stays and
  // the caller can still roll back.
  sqlite::Exec(
      db, transactionLevel_ == 1 ? "COMMIT" : "RELEASE level" + std::to_string(transactionLevel_));
  --transactionLevel_;
}

void Connection::RollbackTrans() {
  sqlite3* db = Handle();
  if (transactionLevel_ == 0) RaiseData(kErrNoTransaction, kSourceConnection);
  if (transactionLevel_ == 1) {
    // The engine may have ended the transaction itself after a failure.
    if (!sqlite3_get_autocommit(db)) sqlite::Exec(db, "ROLLBACK");
  } else {
    const std::string name = "level" + std::to_string(transactionLevel_);
    // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE has to follow to
    // remove it.
    sqlite::Exec(db, "ROLLBACK TO " + name + "; RELEASE " + name);
  }
  --transactionLevel_;
}

}  // namespace plat::data
