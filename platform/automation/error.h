// Automation errors: one exception type, the pending-error object, and the dialect's
// numbered run-time errors.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace plat {

// Run-time error numbers of the dialect that callers rely on.
enum ErrorNumber : int32_t {
  kErrInvalidCall = 5,
  kErrOverflow = 6,
  kErrSubscript = 9,
  kErrTypeMismatch = 13,
  kErrFileNotFound = 53,
  kErrFileExists = 58,
  kErrDiskFull = 61,
  kErrPermissionDenied = 70,
  kErrPathFileAccess = 75,
  kErrPathNotFound = 76,
  kErrObjectNotSet = 91,
  kErrCannotCreateObject = 429,
  kErrNoSuchMember = 438,
  kErrNamedArgNotFound = 448,
  kErrArgNotOptional = 449,
};

// The dialect's standard text for a run-time error number; "Application-defined or
// object-defined error" for any number it does not know.
std::string ErrorText(int32_t number);

// An automation error: number, source and description.
class AutomationError : public std::exception {
 public:
  AutomationError(int32_t number, std::string source, std::string description);
  // A run-time error with the dialect's own text.
  explicit AutomationError(int32_t number, std::string source = {});

  int32_t number() const { return number_; }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int32_t number_;
  std::string source_;
  std::string description_;
  std::string what_;
};

// Throws the dialect's run-time error `number` with its standard text.
[[noreturn]] void Raise(int32_t number, const std::string& source = {});
[[noreturn]] void Raise(int32_t number, const std::string& source, const std::string& description);

// The pending-error object: the last failure recorded by a step that was allowed to fail.
// One per thread, as each apartment has its own.
class PendingError {
 public:
  int32_t Number() const { return number_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }
  bool IsSet() const { return number_ != 0; }
  void Set(const AutomationError& e);
  void Clear();
  // Throws the recorded error again (does nothing when none is recorded).
  void Rethrow() const;

 private:
  int32_t number_ = 0;
  std::string source_;
  std::string description_;
};

PendingError& Err();

// Converts any exception in flight into an AutomationError: an AutomationError as it is,
// std::bad_alloc as "Out of memory" (7), anything else as error 5 with its message.
AutomationError CurrentError();

// Runs one step that may fail and go on: a failure is recorded in Err() and false is
// returned; success leaves Err() as it was and returns true.
bool TryStep(const std::function<void()>& step);

}  // namespace plat
