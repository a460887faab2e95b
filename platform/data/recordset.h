// Recordset over a table or a select statement: the data components' recordset over
// SQLite, with a static cursor that holds every row of its source from the moment it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/variant.h"
#include "data/connection.h"

namespace plat::data {

enum SearchDirection : int32_t { adSearchBackward = -1, adSearchForward = 1 };

// Start positions for Find (given as Integer or Long; a bookmark is a Double).
enum BookmarkPosition : int32_t {
  adBookmarkCurrent = 0,
  adBookmarkFirst = 1,
  adBookmarkLast = 2,
};

enum EditMode : int32_t { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2 };

// Field types as the components number them.
enum DataType : int32_t {
  adSmallInt = 2,
  adInteger = 3,
  adDouble = 5,
  adVariant = 12,
  adVarWChar = 202,
  adLongVarWChar = 203,
};

class Recordset;

// One column of a recordset, read and written on its current row.
class Field {
 public:
  const std::string& Name() const;
  int32_t Type() const;
  // Most characters a text field holds (536870910 for a long text), bytes for numbers.
  int32_t DefinedSize() const;
  // The current row's value, with the pending edit applied; Null for a column that holds
  // no value.
  Variant Value() const;
  // Converts the value to the field's type and keeps it as a pending edit of the current
  // row; Update stores it.
  void SetValue(const Variant& value);

 private:
  friend class Recordset;
  friend class FieldCollection;
  Field(Recordset* owner, int32_t index) : owner_(owner), index_(index) {}
  Recordset* owner_;
  int32_t index_;
};

class FieldCollection {
 public:
  int32_t Count() const;
  // By name (letter case does not count) or by 0-based ordinal; error 3265 otherwise.
  Field Item(const std::string& name) const;
  Field Item(int32_t index) const;

 private:
  friend class Recordset;
  explicit FieldCollection(Recordset* owner) : owner_(owner) {}
  Recordset* owner_;
};

class Recordset {
 public:
  Recordset();
  ~Recordset();
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Settings; each can be changed only while the recordset is closed (else error 3705).
  int32_t CursorType() const { return cursorType_; }
  void SetCursorType(int32_t type);
  int32_t CursorLocation() const { return cursorLocation_; }
  void SetCursorLocation(int32_t location);
  int32_t LockType() const { return lockType_; }
  void SetLockType(int32_t type);
  const std::string& Source() const { return source_; }
  void SetSource(const std::string& source);
  const ConnectionPtr& ActiveConnection() const { return connection_; }
  void SetActiveConnection(ConnectionPtr connection);

  // Opens over `source` (a table name or a select statement; empty: the Source setting)
  // on `connection` (null: the ActiveConnection setting). Arguments left at their
  // defaults keep the settings. Every row is read at once; the recordset stands on the
  // first row, or at BOF and EOF when there is none.
  void Open(const std::string& source = {}, ConnectionPtr connection = nullptr,
            int32_t cursorType = adOpenUnspecified, int32_t lockType = adLockUnspecified,
            int32_t options = adCmdUnknown);
  // Closes; an edit not yet stored is dropped.
  void Close();
  int32_t State() const { return open_ ? adStateOpen : adStateClosed; }

  bool Bof() const;
  bool Eof() const;
  // Rows held (rows deleted through the recordset no longer count); -1 for a server-side
  // forward-only or dynamic cursor, whose count is not known.
  int32_t RecordCount() const;
  int32_t EditMode() const;

  void MoveFirst();
  void MoveLast();
  void MoveNext();
  void MovePrevious();

  // Searches for the first row meeting `criterion` ("column operator value"), starting
  // `skipRows` rows from the start row (the current row, a bookmark, or adBookmarkFirst /
  // adBookmarkLast) in `direction`. Not found leaves the recordset at EOF (forward) or
  // BOF (backward).
  void Find(const std::string& criterion, int32_t skipRows = 0, int32_t direction = adSearchForward,
            const Variant& start = Variant::Missing());

  Variant Bookmark() const;
  void SetBookmark(const Variant& bookmark);

  FieldCollection Fields() { return FieldCollection(this); }
  Field Fields(const std::string& name) { return Fields().Item(name); }
  Field Fields(int32_t index) { return Fields().Item(index); }

  // Starts a new row (an edit in progress is stored first); Update stores it and the
  // recordset then stands on it, with the values the database gave it (its ID included).
  void AddNew();
  // Stores the pending edit of the current row. A failure leaves the stored row as it was
  // and keeps the edit pending (CancelUpdate drops it).
  void Update();
  void CancelUpdate();
  // Deletes the current row from the database at once; the recordset stays on it (no
  // current record) until it moves.
  void Delete();

 private:
  friend class Field;
  friend class FieldCollection;

  struct Column {
    std::string name;
    std::string origin;  // column of the base table; empty for a computed column
    int32_t type = adVariant;
    int32_t width = 0;  // most characters of a text column; 0 for no limit
  };
  struct Row {
    int64_t rowid = 0;
    std::vector<Variant> values;
    bool deleted = false;
  };

  void RequireOpen() const;
  void RequireClosed() const;
  void RequireUpdatable() const;
  void RequireCurrent() const;
  bool OnRow() const;
  int64_t LiveCount() const;
  int64_t NextLive(int64_t from, int step) const;
  void StoreBeforeMove();
  void ReadRows(sqlite3* db, const std::string& selectText);
  std::vector<Variant> ReadStoredRow(sqlite3* db, int64_t rowid);
  int32_t ColumnIndex(const std::string& name) const;
  Variant ColumnValue(int32_t index) const;
  void SetColumnValue(int32_t index, const Variant& value);

  int32_t cursorType_ = adOpenForwardOnly;
  int32_t cursorLocation_ = adUseServer;
  bool cursorLocationSet_ = false;
  int32_t lockType_ = adLockReadOnly;
  std::string source_;
  ConnectionPtr connection_;

  bool open_ = false;
  std::string table_;  // base table; empty when the source cannot be updated
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  int64_t pos_ = 0;  // -1 is BOF, rows_.size() is EOF

  int32_t editMode_ = adEditNone;
  std::vector<Variant> pending_;
  std::vector<bool> dirty_;
  int64_t posBeforeAdd_ = 0;
};

using RecordsetPtr = std::shared_ptr<Recordset>;

}  // namespace plat::data
