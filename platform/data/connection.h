// Connection to a project database: the data components' connection over SQLite.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

namespace plat::data {

// Cursor location of connections and recordsets.
enum CursorLocation : int32_t { adUseServer = 2, adUseClient = 3 };

// Cursor types of recordsets.
enum CursorType : int32_t {
  adOpenUnspecified = -1,
  adOpenForwardOnly = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adOpenStatic = 3,
};

// Lock types of recordsets. Batch-optimistic recordsets write each row on Update as
// optimistic ones do (there is no batch mode).
enum LockType : int32_t {
  adLockUnspecified = -1,
  adLockReadOnly = 1,
  adLockPessimistic = 2,
  adLockOptimistic = 3,
  adLockBatchOptimistic = 4,
};

// State of connections and recordsets.
enum ObjectState : int32_t { adStateClosed = 0, adStateOpen = 1 };

// How Recordset::Open reads its source.
enum CommandType : int32_t {
  adCmdUnspecified = -1,
  adCmdText = 1,
  adCmdTable = 2,
  adCmdUnknown = 8,
};

// Turns the path of a connection text's "Data Source" into a host path. The default keeps
// the path and turns every '\' into '/'.
using PathResolver = std::function<std::string(const std::string&)>;

// Installs the resolver used by every later Connection::Open (an empty function restores
// the default) and returns the one it replaces.
PathResolver SetPathResolver(PathResolver resolver);
std::string ResolveDataPath(const std::string& path);

// How long a connection waits for a database that another program holds locked, in
// milliseconds, before it gives up: the default of every new connection (5000 until set).
void SetDefaultBusyTimeout(int32_t milliseconds);
int32_t DefaultBusyTimeout();

// Called on a connection's thread while one of its statements waits for a lock another
// program holds, before each pause of the wait, with the milliseconds waited so far (0 at the
// first): the program can show that it waits, and let its window paint. Returns the hook it
// replaces (none: nothing is called).
using WaitHook = std::function<void(int32_t waited)>;
WaitHook SetWaitHook(WaitHook hook);

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The wait for a locked database (milliseconds, 0 for none): Open and every statement
  // retry while another program holds the lock, up to this long. Set before Open.
  int32_t BusyTimeout() const { return busyTimeout_; }
  void SetBusyTimeout(int32_t milliseconds);

  int32_t CursorLocation() const { return cursorLocation_; }
  void SetCursorLocation(int32_t location);

  // Opens an existing database file named by the connection text's "Data Source". The
  // file is never created. User and password are accepted and not checked. A file that
  // stays locked by another program for the busy timeout is "in use"; one that is no
  // database has an "Unrecognized database format".
  void Open(const std::string& connectionText, const std::string& user = {},
            const std::string& password = {});
  void Close();
  int32_t State() const { return db_ ? adStateOpen : adStateClosed; }
  const std::string& ConnectionString() const { return connectionText_; }

  // Runs a statement of the program's own text; returns the number of rows it changed.
  int32_t Execute(const std::string& sql);

  // Transactions; BeginTrans returns the new nesting level (1 for the outermost).
  int32_t BeginTrans();
  void CommitTrans();
  void RollbackTrans();

  // For recordsets: the open database, or error 3709 when the connection is closed.
  sqlite3* Handle() const;

 private:
  // The engine's busy handler: waits up to the busy timeout, calling the wait hook.
  static int Busy(void* connection, int count);

  int32_t cursorLocation_ = adUseServer;
  int32_t busyTimeout_ = DefaultBusyTimeout();
  std::chrono::steady_clock::time_point waitStart_;  // of the wait under way
  std::string connectionText_;
  sqlite3* db_ = nullptr;
  int32_t transactionLevel_ = 0;
};

using ConnectionPtr = std::shared_ptr<Connection>;

}  // namespace plat::data
