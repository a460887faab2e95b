/*
 * Holds the result of a query in memory and lets a program move through it, search it and change
 * it. Open turns the source into a SELECT, and ReadRows loads the rows together with their rowids
 * when one plain table is read. Moves only change pos_, an index into rows_. Edits collect in
 * pending_ and dirty_ until Update writes them by rowid and reads the row back; moving stores an
 * open edit first. Deleted rows stay in rows_ with a flag, so positions and bookmarks keep their
 * meaning.
 */
#include "data/recordset.h"

#include <sqlite3.h>

#include <cctype>
#include <limits>
#include <optional>

#include "automation/error.h"
#include "automation/text.h"
#include "data/criterion.h"
#include "data/errors.h"
#include "data/sqlite.h"

namespace plat::data {
namespace {

// Reported as the defined size of long text and of columns without a definite type.
constexpr int32_t kLongTextSize = 536870910;
// Quoted because the alias holds a blank. ReadRows finds this column by its position, 0, and
// leaves it out of the fields.
constexpr const char* kRowidColumn = "\"recordset rowid\"";
constexpr const char* kFieldTooSmall =
    "The field is too small to accept the amount of data you attempted to add. Try inserting "
    "or pasting less data.";

// What a select statement reads: where its select list begins and, when it reads one table
// plainly (no DISTINCT, join, grouping or compound), that table's name.
struct SelectShape {
  bool isSelect = false;
  // Offset just past the word SELECT, where ReadRows inserts the rowid column.
  size_t listStart = 0;
  // Empty when the source is not one plain table; the recordset is then read-only.
  std::string table;
};

struct Token {
  std::string text;  // identifiers without their quotes
  // Set for names, keywords and numbers alike; punctuation and string literals leave it false.
  bool word = false;
  size_t end = 0;
  // Parentheses open around the token. In "count(*)" the "(" and the "*" carry 1 and the ")"
  // carries 0 again.
  int depth = 0;
};

// Splits SQL just far enough for ShapeOf to recognise its clauses. Blanks and comments yield no
// token.
std::vector<Token> Tokenize(const std::string& sql) {
  std::vector<Token> tokens;
  int depth = 0;
  size_t i = 0;
  // Starts on the opening quote and leaves `i` just past the closing one, or at the end if there
  // is none. A doubled closing quote stands for itself, except in brackets.
  auto quoted = [&](char close) {
    std::string text;
    for (++i; i < sql.size(); ++i) {
      if (sql[i] == close) {
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
          text += close;
          ++i;
          continue;
        }
        ++i;
        break;
      }
      text += sql[i];
    }
    return text;
  };
  while (i < sql.size()) {
    char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      while (i < sql.size() && sql[i] != '\n')
        ++i;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t close = sql.find("*/", i + 2);
      i = close == std::string::npos ? sql.size() : close + 2;
    } else if (c == '\'') {
      quoted('\'');
      // The literal's content is dropped, so a word such as 'from' inside a text cannot pass for a
      // keyword.
      tokens.push_back({"'", false, i, depth});
    } else if (c == '"' || c == '`' || c == '[') {
      std::string text = quoted(c == '[' ? ']' : c);
      tokens.push_back({text, true, i, depth});
    } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80) {
      // Bytes from 0x80 up count as word characters, which keeps UTF-8 names in one piece.
      size_t start = i;
      while (i < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[i])) || sql[i] == '_' ||
                                sql[i] == '$' || static_cast<unsigned char>(sql[i]) >= 0x80)) {
        ++i;
      }
      tokens.push_back({sql.substr(start, i - start), true, i, depth});
    } else {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      ++i;
      tokens.push_back({std::string(1, c), false, i, depth});
    }
  }
  return tokens;
}

// "SELECT a, b FROM t WHERE x = 1" gives listStart 6 and table "t"; "SELECT a FROM t, u" is a
// select but leaves the table empty. Each early return leaves the table empty in this way.
SelectShape ShapeOf(const std::string& sql) {
  SelectShape shape;
  std::vector<Token> tokens = Tokenize(sql);
  if (tokens.empty() || !tokens[0].word || LCase(tokens[0].text) != "select") return shape;
  shape.isSelect = true;
  shape.listStart = tokens[0].end;
  // A rowid added to a DISTINCT list would make each row unique and change the result.
  if (tokens.size() > 1 && LCase(tokens[1].text) == "distinct") return shape;
  size_t from = 0;
  for (size_t k = 1; k < tokens.size(); ++k) {
    // Depth 0 passes over the FROM of a subquery inside the select list.
    if (tokens[k].depth == 0 && tokens[k].word && LCase(tokens[k].text) == "from") {
      from = k;
      break;
    }
  }
  if (from == 0 || from + 1 >= tokens.size() || !tokens[from + 1].word) return shape;
  bool inWhere = false;
  for (size_t k = from + 2; k < tokens.size(); ++k) {
    if (tokens[k].depth != 0) continue;
    std::string t = LCase(tokens[k].text);
    // Past these words commas and dots are ordinary, as in "ORDER BY a, b". Before them a comma or
    // JOIN brings in a second table, and a dot means a qualified name.
    if (t == "where" || t == "order" || t == "limit") inWhere = true;
    if (t == "group" || t == "having" || t == "union" || t == "intersect" || t == "except" ||
        t == "window") {
      return shape;
    }
    if (!inWhere && (t == "," || t == "join" || t == "." || t == "(")) return shape;
  }
  shape.table = tokens[from + 1].text;
  return shape;
}

// A table name given as the source: one word, or a name in brackets.
bool IsTableName(const std::string& source, std::string& table) {
  // Brackets allow blanks in the name: [Order Details] is a table, while the same words without
  // brackets are not taken as one.
  if (source.size() >= 2 && source.front() == '[' && source.back() == ']') {
    table = source.substr(1, source.size() - 2);
    return !table.empty();
  }
  for (char c : source) {
    if (std::isspace(static_cast<unsigned char>(c))) return false;
  }
  table = source;
  return !table.empty();
}

// The field type and text width a declared column type gives.
void TypeOf(const char* declared, int32_t& type, int32_t& width) {
  width = 0;
  std::string d = UCase(declared ? declared : "");
  // The order of the tests matters, since they look for parts of the name. Text comes first, so
  // LONGTEXT is not caught by LONG, and the small types come before INT, which SMALLINT also
  // contains.
  auto has = [&](const char* part) { return d.find(part) != std::string::npos; };
  if (d.empty()) {
    // SQLite gives no declared type for an expression, so a computed column ends up here.
    type = adVariant;
  } else if (has("CHAR") || has("TEXT") || has("CLOB") || has("MEMO") || has("STRING")) {
    size_t open = d.find('(');
    // "VARCHAR(40)" gives width 40 and adVarWChar; "TEXT" keeps width 0 and becomes long text,
    // whose length Update does not check.
    if (open != std::string::npos) width = static_cast<int32_t>(Val(d.substr(open + 1)));
    type = width > 0 ? adVarWChar : adLongVarWChar;
  } else if (has("SMALLINT") || has("SHORT") || has("TINYINT") || has("BIT") || has("BOOL") ||
             has("YESNO") || has("BYTE")) {
    type = adSmallInt;
  } else if (has("INT") || has("LONG") || has("COUNTER")) {
    type = adInteger;
  } else if (has("REAL") || has("FLOA") || has("DOUB") || has("NUM") || has("DEC") ||
             has("CURRENCY") || has("MONEY") || has("SINGLE")) {
    type = adDouble;
  } else {
    type = adVariant;
  }
}

// SQLite types each value and not the column, so the stored value decides the result and the field
// type only picks among the number types.
Variant ReadValue(sqlite3_stmt* st, int i, int32_t type) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(st, i);
      if (type == adDouble) return Variant(static_cast<double>(v));
      // A value too large for the field's type is widened, not cut: 70000 in a small integer
      // column comes back as a 32-bit integer.
      if (type == adSmallInt && v >= std::numeric_limits<int16_t>::min() &&
          v <= std::numeric_limits<int16_t>::max()) {
        return Variant(static_cast<int16_t>(v));
      }
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()) {
        return Variant(static_cast<int32_t>(v));
      }
      // Beyond 32 bits the value becomes a Double, which is exact for whole numbers up to 2^53.
      return Variant(static_cast<double>(v));
    }
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(st, i));
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      // The text is fetched before its length, because fetching may convert the value and change
      // the byte count. Passing the length keeps zero bytes inside the text.
      return Variant(std::string(text ? text : "", sqlite3_column_bytes(st, i)));
    }
  }
}

// A value converted to a field's type, as an assignment to the field converts it.
Variant ToFieldType(const Variant& value, int32_t type) {
  // Empty is stored as Null, like Null itself.
  if (value.IsNull() || value.IsEmpty()) return Variant::Null();
  if (value.IsObject() || value.IsArray() || value.IsMissing()) {
    RaiseData(kErrMultipleStep, kSourceField);
  }
  try {
    switch (type) {
      case adSmallInt:
        return Variant(value.ToInteger());
      case adInteger:
        return Variant(value.ToLong());
      case adDouble:
        return Variant(value.ToDouble());
      case adVarWChar:
      case adLongVarWChar:
        return Variant(value.ToString());
      default:
        return value;
    }
  } catch (const AutomationError&) {
    // Whatever automation error the conversion raises, the caller sees one error from the field:
    // the value does not fit.
    RaiseData(kErrMultipleStep, kSourceField);
  }
}

}  // namespace

// ---- Field and FieldCollection ----

const std::string& Field::Name() const {
  // A Field holds only its recordset and an index, so both are checked at each use: the recordset
  // may have been closed, or opened again with fewer columns.
  owner_->RequireOpen();
  if (index_ >= static_cast<int32_t>(owner_->columns_.size())) {
    RaiseData(kErrItemNotFound, kSourceRecordset);
  }
  return owner_->columns_[index_].name;
}

int32_t Field::Type() const {
  // Called for its checks alone; they must pass before columns_ is indexed.
  Name();
  return owner_->columns_[index_].type;
}

int32_t Field::DefinedSize() const {
  Name();
  const auto& c = owner_->columns_[index_];
  switch (c.type) {
    case adSmallInt:
      return 2;
    case adInteger:
      return 4;
    case adDouble:
      return 8;
    case adVarWChar:
      // Counted in characters, as Update measures it, while the number types above give bytes.
      return c.width;
    default:
      return kLongTextSize;
  }
}

Variant Field::Value() const {
  return owner_->ColumnValue(index_);
}

void Field::SetValue(const Variant& value) {
  owner_->SetColumnValue(index_, value);
}

int32_t FieldCollection::Count() const {
  owner_->RequireOpen();
  return static_cast<int32_t>(owner_->columns_.size());
}

Field FieldCollection::Item(const std::string& name) const {
  return Field(owner_, owner_->ColumnIndex(name));
}

// Ordinals start at 0, and an index outside the range raises the same error as an unknown name.
Field FieldCollection::Item(int32_t index) const {
  owner_->RequireOpen();
  if (index < 0 || index >= static_cast<int32_t>(owner_->columns_.size())) {
    RaiseData(kErrItemNotFound, kSourceRecordset);
  }
  return Field(owner_, index);
}

// ---- Recordset ----

Recordset::Recordset() = default;
Recordset::~Recordset() = default;

void Recordset::RequireOpen() const {
  if (!open_) RaiseData(kErrObjectClosed, kSourceRecordset);
}

void Recordset::RequireClosed() const {
  if (open_) RaiseData(kErrObjectOpen, kSourceRecordset);
}

void Recordset::RequireUpdatable() const {
  // table_ is empty when the source is not one plain table or has no rowid to find a row by.
  if (lockType_ == adLockReadOnly || table_.empty()) RaiseData(kErrNoUpdate, kSourceRecordset);
}

bool Recordset::OnRow() const {
  // False before the first row, after the last one and on a row deleted since the position was
  // set.
  return pos_ >= 0 && pos_ < static_cast<int64_t>(rows_.size()) && !rows_[pos_].deleted;
}

void Recordset::RequireCurrent() const {
  // A row being added counts as current, although pos_ still points at the earlier position.
  if (editMode_ == adEditAdd) return;
  if (!OnRow()) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
}

int64_t Recordset::LiveCount() const {
  int64_t n = 0;
  for (const Row& r : rows_)
    n += r.deleted ? 0 : 1;
  return n;
}

// Steps from `from`, which is not itself tested, past deleted rows. With rows 0 to 3 and row 2
// deleted, going forward from 1 gives 3 and from 3 gives 4, the position after the end; going
// backward it can give -1.
int64_t Recordset::NextLive(int64_t from, int step) const {
  int64_t i = from + step;
  while (i >= 0 && i < static_cast<int64_t>(rows_.size()) && rows_[i].deleted)
    i += step;
  return i;
}

void Recordset::SetCursorType(int32_t type) {
  RequireClosed();
  if (type < adOpenForwardOnly || type > adOpenStatic) RaiseData(kErrArguments, kSourceRecordset);
  cursorType_ = type;
}

void Recordset::SetCursorLocation(int32_t location) {
  RequireClosed();
  if (location != adUseServer && location != adUseClient) {
    RaiseData(kErrArguments, kSourceRecordset);
  }
  cursorLocation_ = location;
  // Remembers the explicit choice, so Open does not replace it with the connection's location.
  cursorLocationSet_ = true;
}

void Recordset::SetLockType(int32_t type) {
  RequireClosed();
  if (type < adLockReadOnly || type > adLockBatchOptimistic) {
    RaiseData(kErrArguments, kSourceRecordset);
  }
  lockType_ = type;
}

void Recordset::SetSource(const std::string& source) {
  RequireClosed();
  source_ = source;
}

void Recordset::SetActiveConnection(ConnectionPtr connection) {
  RequireClosed();
  connection_ = std::move(connection);
}

// Empty or unspecified arguments keep what the properties were set to before. Arguments that are
// given are stored in those properties and stay there even if opening fails.
void Recordset::Open(const std::string& source, ConnectionPtr connection, int32_t cursorType,
                     int32_t lockType, int32_t options) {
  RequireClosed();
  if (!source.empty()) source_ = source;
  if (connection) connection_ = std::move(connection);
  if (cursorType != adOpenUnspecified) SetCursorType(cursorType);
  if (lockType != adLockUnspecified) SetLockType(lockType);
  if (!connection_ || connection_->State() != adStateOpen) {
    RaiseData(kErrConnectionInvalid, kSourceRecordset);
  }
  sqlite3* db = connection_->Handle();
  if (!cursorLocationSet_) cursorLocation_ = connection_->CursorLocation();
  // A client-side cursor is always static.
  if (cursorLocation_ == adUseClient) cursorType_ = adOpenStatic;

  std::string text = Trim(source_);
  std::string table;
  std::string sql;
  // Without a definite option, a source that is no SELECT and has no blanks is taken for a table:
  // "Customers" becomes a SELECT of all its columns.
  if (options == adCmdTable ||
      (options != adCmdText && !ShapeOf(text).isSelect && IsTableName(text, table))) {
    // With adCmdTable the condition above stops at its first part, so the name has not been
    // extracted yet.
    if (options == adCmdTable) IsTableName(text, table);
    sql = "SELECT * FROM " + sqlite::QuoteIdentifier(table);
  } else {
    sql = text;
  }
  if (sql.empty()) RaiseData(kErrArguments, kSourceRecordset);
  // The recordset counts as open only after the rows are read; an error here leaves it closed.
  ReadRows(db, sql);
  open_ = true;
  // With no rows, position 0 is already past the end, and both Bof and Eof report true.
  pos_ = 0;
  editMode_ = adEditNone;
}

// Loads the complete result into memory, so changes made elsewhere afterwards do not show until
// the recordset is opened again.
void Recordset::ReadRows(sqlite3* db, const std::string& sql) {
  columns_.clear();
  rows_.clear();
  table_.clear();
  SelectShape shape = ShapeOf(sql);
  std::optional<sqlite::Statement> st;
  bool withRowid = false;
  if (!shape.table.empty()) {
    // Each row keeps the rowid it is stored under; changes find the row by it.
    std::string keyed = sql.substr(0, shape.listStart) + " rowid AS " + kRowidColumn + "," +
                        sql.substr(shape.listStart);
    try {
      st.emplace(db, keyed);
      withRowid = true;
    } catch (const AutomationError&) {
      // A view or another source without rowids: read-only.
    }
  }
  // Used for sources without a usable rowid. If the SQL itself is wrong, it fails here again and
  // this time the error reaches the caller.
  if (!st) st.emplace(db, sql);

  sqlite3_stmt* s = st->get();
  // With a rowid in front, field 0 is statement column 1, hence the shift by `first` below.
  const int first = withRowid ? 1 : 0;
  const int count = sqlite3_column_count(s);
  std::string baseTable;
  for (int i = first; i < count; ++i) {
    Column c;
    c.name = sqlite3_column_name(s, i) ? sqlite3_column_name(s, i) : "";
    const char* table = sqlite3_column_table_name(s, i);
    const char* origin = sqlite3_column_origin_name(s, i);
    // Only columns taken straight from the table get an origin. An expression such as a + b has
    // none, and SetColumnValue refuses to change it.
    if (withRowid && table && origin && EqualsNoCase(table, shape.table)) {
      c.origin = origin;
      baseTable = table;
    }
    TypeOf(sqlite3_column_decltype(s, i), c.type, c.width);
    columns_.push_back(std::move(c));
  }
  // The name SQLite reports is preferred; the parsed one serves when no field comes straight from
  // the table.
  if (withRowid) table_ = baseTable.empty() ? shape.table : baseTable;
  while (st->Step()) {
    Row r;
    if (withRowid) r.rowid = sqlite3_column_int64(s, 0);
    r.values.reserve(columns_.size());
    for (int i = first; i < count; ++i)
      r.values.push_back(ReadValue(s, i, columns_[i - first].type));
    rows_.push_back(std::move(r));
  }
}

// Drops an unsaved edit without writing it. Source, connection and cursor settings stay, so the
// recordset can be opened again.
void Recordset::Close() {
  RequireOpen();
  open_ = false;
  columns_.clear();
  rows_.clear();
  table_.clear();
  pending_.clear();
  dirty_.clear();
  editMode_ = adEditNone;
  pos_ = 0;
}

bool Recordset::Bof() const {
  RequireOpen();
  if (editMode_ == adEditAdd) return false;
  bool onIndex = pos_ >= 0 && pos_ < static_cast<int64_t>(rows_.size());
  // When no live rows remain and the position is outside the list, both ends are reported at once.
  // On a row just deleted neither is, until the next move.
  return pos_ < 0 || (!onIndex && LiveCount() == 0);
}

bool Recordset::Eof() const {
  RequireOpen();
  if (editMode_ == adEditAdd) return false;
  bool onIndex = pos_ >= 0 && pos_ < static_cast<int64_t>(rows_.size());
  return pos_ >= static_cast<int64_t>(rows_.size()) || (!onIndex && LiveCount() == 0);
}

int32_t Recordset::RecordCount() const {
  RequireOpen();
  if (cursorLocation_ == adUseServer &&
      (cursorType_ == adOpenForwardOnly || cursorType_ == adOpenDynamic)) {
    // These server-side cursors report -1 for an unknown count, even though the rows are in
    // memory.
    return -1;
  }
  return static_cast<int32_t>(LiveCount());
}

int32_t Recordset::EditMode() const {
  RequireOpen();
  return editMode_;
}

void Recordset::StoreBeforeMove() {
  // If Update raises an error the move does not take place, and the edit stays open for correction
  // or CancelUpdate.
  if (editMode_ != adEditNone) Update();
}

void Recordset::MoveFirst() {
  RequireOpen();
  StoreBeforeMove();
  // Counted after the store, because storing a new row can turn an empty recordset into one with a
  // row.
  if (LiveCount() == 0) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
  pos_ = NextLive(-1, 1);
}

void Recordset::MoveLast() {
  RequireOpen();
  StoreBeforeMove();
  if (LiveCount() == 0) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
  pos_ = NextLive(static_cast<int64_t>(rows_.size()), -1);
}

void Recordset::MoveNext() {
  RequireOpen();
  StoreBeforeMove();
  // Moving from the last row to the end is allowed; a further move from there raises the error.
  if (Eof()) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
  pos_ = NextLive(pos_, 1);
}

void Recordset::MovePrevious() {
  RequireOpen();
  // Refused before the store, so a forbidden move does not write the open edit.
  if (cursorType_ == adOpenForwardOnly) RaiseData(kErrFetchBackward, kSourceRecordset);
  StoreBeforeMove();
  if (Bof()) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
  pos_ = NextLive(pos_, -1);
}

// Tests rows from the start position on and stops at the first match. Criterion, column and
// direction are checked before an open edit is stored.
void Recordset::Find(const std::string& criterion, int32_t skipRows, int32_t direction,
                     const Variant& start) {
  RequireOpen();
  Criterion c = ParseCriterion(criterion);
  const int32_t column = ColumnIndex(c.column);
  if ((direction != adSearchForward && direction != adSearchBackward) || skipRows < 0) {
    RaiseData(kErrArguments, kSourceRecordset);
  }
  if (direction == adSearchBackward && cursorType_ == adOpenForwardOnly) {
    RaiseData(kErrFetchBackward, kSourceRecordset);
  }
  StoreBeforeMove();
  const int64_t size = static_cast<int64_t>(rows_.size());
  const int step = direction;
  int64_t i = 0;
  const VarType kind = start.Type();
  if (start.IsMissing() || start.IsEmpty() ||
      ((kind == VarType::Integer || kind == VarType::Long) &&
       start.ToLong() == adBookmarkCurrent)) {
    // Without a start the search begins at the current row, so there has to be one.
    if (!OnRow()) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
    i = pos_;
  } else if (kind == VarType::Integer || kind == VarType::Long) {
    if (start.ToLong() == adBookmarkFirst) {
      i = NextLive(-1, 1);
    } else if (start.ToLong() == adBookmarkLast) {
      i = NextLive(size, -1);
    } else {
      RaiseData(kErrArguments, kSourceRecordset);
    }
  } else if (kind == VarType::Double) {
    // Bookmarks are Doubles, which tells them from the Integer and Long start constants above. The
    // row number must be whole and between 1 and the number of rows.
    double b = start.ToDouble();
    if (b < 1 || b > static_cast<double>(size) ||
        b != static_cast<double>(static_cast<int64_t>(b))) {
      RaiseData(kErrArguments, kSourceRecordset);
    }
    i = static_cast<int64_t>(b) - 1;
  } else {
    RaiseData(kErrArguments, kSourceRecordset);
  }
  // With skipRows 0 the starting row is tested too, so repeating a search from a match finds the
  // same row again; skipRows 1 goes on to the next live row.
  for (int32_t k = 0; k < skipRows && i >= 0 && i < size; ++k)
    i = NextLive(i, step);
  for (; i >= 0 && i < size; i += step) {
    if (!rows_[i].deleted && Meets(c, rows_[i].values[column])) {
      pos_ = i;
      return;
    }
  }
  // Without a match the position goes past the end the search ran towards, so Eof is true after a
  // forward search and Bof after a backward one.
  pos_ = direction == adSearchForward ? size : -1;
}

Variant Recordset::Bookmark() const {
  RequireOpen();
  if (editMode_ == adEditAdd || !OnRow()) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
  // Counts from 1, so the first row gives 1.0. Its type is Double so that Find can tell it from a
  // start constant.
  return Variant(static_cast<double>(pos_ + 1));
}

void Recordset::SetBookmark(const Variant& bookmark) {
  RequireOpen();
  if (!bookmark.IsNumeric() || bookmark.IsString() || bookmark.IsEmpty()) {
    RaiseData(kErrArguments, kSourceRecordset);
  }
  double b = bookmark.ToDouble();
  // The comparison with the truncated value refuses fractions: 2.5 becomes 2 and differs.
  if (b < 1 || b > static_cast<double>(rows_.size()) ||
      b != static_cast<double>(static_cast<int64_t>(b))) {
    RaiseData(kErrArguments, kSourceRecordset);
  }
  StoreBeforeMove();
  // The bookmarked row may have been deleted meanwhile; the position is still set, and reading a
  // field then raises the no-current-record error.
  pos_ = static_cast<int64_t>(b) - 1;
}

int32_t Recordset::ColumnIndex(const std::string& name) const {
  RequireOpen();
  for (size_t i = 0; i < columns_.size(); ++i) {
    // If two columns share a name, the first one is found.
    if (EqualsNoCase(columns_[i].name, name)) return static_cast<int32_t>(i);
  }
  RaiseData(kErrItemNotFound, kSourceRecordset);
}

Variant Recordset::ColumnValue(int32_t index) const {
  RequireOpen();
  if (index >= static_cast<int32_t>(columns_.size())) {
    RaiseData(kErrItemNotFound, kSourceRecordset);
  }
  // During an edit or an add the unsaved values are shown; the stored row in rows_ stays unchanged
  // until Update.
  if (editMode_ != adEditNone) return pending_[index];
  RequireCurrent();
  return rows_[pos_].values[index];
}

void Recordset::SetColumnValue(int32_t index, const Variant& value) {
  RequireOpen();
  if (index >= static_cast<int32_t>(columns_.size())) {
    RaiseData(kErrItemNotFound, kSourceRecordset);
  }
  RequireUpdatable();
  if (columns_[index].origin.empty()) RaiseData(kErrNoUpdate, kSourceRecordset);
  RequireCurrent();
  // Converted before the edit begins, so a value that does not fit leaves the recordset as it was.
  Variant converted = ToFieldType(value, columns_[index].type);
  if (editMode_ == adEditNone) {
    editMode_ = adEditInProgress;
    // The first change copies the whole row, so that fields not touched still read their stored
    // values. An add has already filled pending_ in AddNew.
    pending_ = rows_[pos_].values;
    dirty_.assign(columns_.size(), false);
  }
  pending_[index] = std::move(converted);
  dirty_[index] = true;
}

void Recordset::AddNew() {
  RequireOpen();
  RequireUpdatable();
  StoreBeforeMove();
  // Taken after the store above, which itself moves the position when it appends a new row.
  // CancelUpdate returns to this place.
  posBeforeAdd_ = pos_;
  editMode_ = adEditAdd;
  pending_.assign(columns_.size(), Variant::Null());
  // Nothing is marked as changed, so fields left alone are not named in the INSERT and the table's
  // own defaults apply to them.
  dirty_.assign(columns_.size(), false);
}

// Reads a row back after a write, because defaults, triggers and SQLite's type conversion can make
// the stored values differ from those sent. It starts from pending_, so Update must clear that
// only afterwards.
std::vector<Variant> Recordset::ReadStoredRow(sqlite3* db, int64_t rowid) {
  std::vector<Variant> values = pending_;
  std::string list;
  std::vector<size_t> stored;
  for (size_t i = 0; i < columns_.size(); ++i) {
    // Computed columns cannot be read from the table by name and keep their pending value.
    if (columns_[i].origin.empty()) continue;
    list += (list.empty() ? "" : ", ") + sqlite::QuoteIdentifier(columns_[i].origin);
    stored.push_back(i);
  }
  if (stored.empty()) return values;
  sqlite::Statement st(
      db, "SELECT " + list + " FROM " + sqlite::QuoteIdentifier(table_) + " WHERE rowid = ?");
  st.BindInt64(1, rowid);
  if (!st.Step()) return values;
  for (size_t k = 0; k < stored.size(); ++k) {
    // `k` counts the columns of this query and stored[k] the fields: if field 1 of three is
    // computed, stored is {0, 2} and query column 1 goes to field 2.
    values[stored[k]] = ReadValue(st.get(), static_cast<int>(k), columns_[stored[k]].type);
  }
  return values;
}

void Recordset::Update() {
  RequireOpen();
  if (editMode_ == adEditNone) {
    // Without an open edit there is nothing to write, but a missing current row is still an error.
    RequireCurrent();
    return;
  }
  RequireUpdatable();
  sqlite3* db = connection_ ? connection_->Handle() : nullptr;
  if (!db) RaiseData(kErrConnectionInvalid, kSourceRecordset);

  std::vector<size_t> changed;
  for (size_t i = 0; i < columns_.size(); ++i) {
    if (!dirty_[i]) continue;
    const Column& c = columns_[i];
    // The widths are checked before anything is written, so text that is too long leaves both the
    // database and the edit unchanged.
    if (c.width > 0 && pending_[i].IsString() && Len(pending_[i].ToString()) > c.width) {
      throw AutomationError(kErrMultipleStep, kSourceEngine, kFieldTooSmall);
    }
    changed.push_back(i);
  }

  const std::string table = sqlite::QuoteIdentifier(table_);
  if (editMode_ == adEditAdd) {
    std::string names;
    std::string marks;
    for (size_t i : changed) {
      names += (names.empty() ? "" : ", ") + sqlite::QuoteIdentifier(columns_[i].origin);
      marks += marks.empty() ? "?" : ", ?";
    }
    // An INSERT with an empty column list is not valid SQL, so a row without changed fields uses
    // DEFAULT VALUES.
    std::string sql = changed.empty()
                          ? "INSERT INTO " + table + " DEFAULT VALUES"
                          : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    sqlite::Statement st(db, sql);
    for (size_t k = 0; k < changed.size(); ++k) {
      st.Bind(static_cast<int>(k + 1), pending_[changed[k]]);
    }
    st.Step();
    Row row;
    // Has to be read before another insert on this connection replaces it.
    row.rowid = sqlite3_last_insert_rowid(db);
    row.values = ReadStoredRow(db, row.rowid);
    rows_.push_back(std::move(row));
    // The new row goes to the end of the list and becomes current, whatever order the source asked
    // for.
    pos_ = static_cast<int64_t>(rows_.size()) - 1;
  } else if (!changed.empty()) {
    std::string sets;
    for (size_t i : changed) {
      sets += (sets.empty() ? "" : ", ") + sqlite::QuoteIdentifier(columns_[i].origin) + " = ?";
    }
    // Only changed fields are set; the others keep what the database holds at this moment.
    sqlite::Statement st(db, "UPDATE " + table + " SET " + sets + " WHERE rowid = ?");
    for (size_t k = 0; k < changed.size(); ++k) {
      st.Bind(static_cast<int>(k + 1), pending_[changed[k]]);
    }
    // The rowid follows the values: with two changed fields it is parameter 3.
    st.BindInt64(static_cast<int>(changed.size() + 1), rows_[pos_].rowid);
    st.Step();
    // No changed row means that no row has this rowid any more. The edit stays open, since the
    // reset below is not reached.
    if (sqlite3_changes(db) == 0) RaiseData(kErrRowNotFound, kSourceRecordset);
    rows_[pos_].values = ReadStoredRow(db, rows_[pos_].rowid);
  }
  editMode_ = adEditNone;
  pending_.clear();
  dirty_.clear();
}

void Recordset::CancelUpdate() {
  RequireOpen();
  // An add returns to the earlier position; a plain edit did not move it.
  if (editMode_ == adEditAdd) pos_ = posBeforeAdd_;
  editMode_ = adEditNone;
  pending_.clear();
  dirty_.clear();
}

void Recordset::Delete() {
  RequireOpen();
  RequireUpdatable();
  if (editMode_ == adEditAdd) {
    // A row still being added is not in the database yet, so deleting it just drops the add.
    CancelUpdate();
    return;
  }
  if (!OnRow()) RaiseData(kErrNoCurrentRecord, kSourceRecordset);
  sqlite3* db = connection_ ? connection_->Handle() : nullptr;
  if (!db) RaiseData(kErrConnectionInvalid, kSourceRecordset);
  sqlite::Statement st(db, "DELETE FROM " + sqlite::QuoteIdentifier(table_) + " WHERE rowid = ?");
  st.BindInt64(1, rows_[pos_].rowid);
  st.Step();
  if (sqlite3_changes(db) == 0) RaiseData(kErrRowNotFound, kSourceRecordset);
  // An open edit of the deleted row is thrown away, but only once the delete has succeeded.
  editMode_ = adEditNone;
  pending_.clear();
  dirty_.clear();
  // The row is flagged, not removed, because removing it would shift the rows behind it and make
  // their bookmarks wrong. The position stays here until the next move.
  rows_[pos_].deleted = true;
}

}  // namespace plat::data
