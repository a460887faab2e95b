// Error numbers and texts of the data components and of the database engine behind them.
#pragma once

#include <cstdint>
#include <string>

namespace plat::data {

// Numbers as the data components and the engine report them.
enum DataError : int32_t {
  // The engine (provider) reports these.
  kErrProvider = -2147467259,          // 0x80004005: unspecified provider failure
  kErrNoSuchTable = -2147217865,       // 0x80040E37: input table or query not found
  kErrSyntax = -2147217900,            // 0x80040E14: the statement cannot be run
  kErrMissingParameter = -2147217904,  // 0x80040E10: an unknown column name
  kErrMultipleStep = -2147217887,      // 0x80040E21: a value does not fit its field
  kErrRowNotFound = -2147217864,       // 0x80040E38: the row to change is gone
  kErrIntegrity = -2147217873,         // 0x80040E2F: a constraint refused the row
  kErrNoTransaction = -2147168242,     // 0x8004D00E: commit or rollback with none begun
  kErrFetchBackward = -2147217884,     // 0x80040E24: forward-only cursor moved back
  // The components themselves report these.
  kErrArguments = 3001,        // wrong type, out of range or in conflict
  kErrNoCurrentRecord = 3021,  // BOF or EOF, or the current row was deleted
  kErrOperationNotAllowed = 3219,
  kErrCloseInTransaction = 3246,  // closing a connection inside a transaction
  kErrNoUpdate = 3251,            // the recordset does not support updating
  kErrItemNotFound = 3265,        // no field of that name or ordinal
  kErrObjectClosed = 3704,        // the object is closed
  kErrObjectOpen = 3705,          // the object is open
  kErrProviderNotFound = 3706,
  kErrConnectionInvalid = 3709,  // no usable connection
};

// Sources the errors carry.
inline constexpr const char* kSourceEngine = "Microsoft JET Database Engine";
inline constexpr const char* kSourceConnection = "ADODB.Connection";
inline constexpr const char* kSourceRecordset = "ADODB.Recordset";
inline constexpr const char* kSourceField = "ADODB.Field";

// The standard description of a component error number ("" for an engine number).
std::string DataErrorText(int32_t number);

// Throws the component error `number` with its standard description.
[[noreturn]] void RaiseData(int32_t number, const char* source);

}  // namespace plat::data
