/*
 * Builds, records and translates automation errors. Raise throws them; TryStep catches whatever a
 * step throws, has CurrentError turn it into an AutomationError and stores that in the calling
 * thread's pending error, from which Rethrow can throw it again later.
 */
#include "error.h"

#include <new>

namespace plat {

std::string ErrorText(int32_t number) {
  switch (number) {
    case 5:
      return "Invalid procedure call or argument";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 11:
      return "Division by zero";
    case 13:
      return "Type mismatch";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 55:
      return "File already open";
    case 58:
      return "File already exists";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 70:
      return "Permission denied";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    case 91:
      return "Object variable or With block variable not set";
    case 424:
      return "Object required";
    case 429:
      return "ActiveX component can't create object";
    case 438:
      return "Object doesn't support this property or method";
    case 448:
      return "Named argument not found";
    case 449:
      return "Argument not optional";
    case 450:
      return "Wrong number of arguments or invalid property assignment";
    default:
      return "Application-defined or object-defined error";
  }
}

AutomationError::AutomationError(int32_t number, std::string source, std::string description)
    : number_(number), source_(std::move(source)), description_(std::move(description)) {
  // Stored as a member because what() hands out a pointer into it and may not throw; error 13 with
  // its standard text reads "13: Type mismatch".
  what_ = std::to_string(number_) + ": " + description_;
}

AutomationError::AutomationError(int32_t number, std::string source)
    : AutomationError(number, std::move(source), ErrorText(number)) {}

void Raise(int32_t number, const std::string& source) {
  throw AutomationError(number, source);
}

void Raise(int32_t number, const std::string& source, const std::string& description) {
  throw AutomationError(number, source, description);
}

void PendingError::Set(const AutomationError& e) {
  number_ = e.number();
  source_ = e.source();
  description_ = e.description();
}

void PendingError::Clear() {
  number_ = 0;
  source_.clear();
  description_.clear();
}

// Zero marks the empty state, so an error recorded with number 0 would not be thrown again.
void PendingError::Rethrow() const {
  if (number_ != 0) throw AutomationError(number_, source_, description_);
}

PendingError& Err() {
  // Created on a thread's first use, so a failure recorded on one thread is not visible on
  // another.
  thread_local PendingError err;
  return err;
}

// Call it only from inside a catch block: the bare throw below ends the process when no exception
// is being handled. The handlers run from specific to general, since the first two types also
// derive from std::exception and would otherwise lose their own numbers.
AutomationError CurrentError() {
  try {
    throw;
  } catch (const AutomationError& e) {
    return e;
  } catch (const std::bad_alloc&) {
    return AutomationError(7);
  } catch (const std::exception& e) {
    return AutomationError(kErrInvalidCall, {}, e.what());
  } catch (...) {
    return AutomationError(kErrInvalidCall);
  }
}

bool TryStep(const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (...) {
    Err().Set(CurrentError());
    return false;
  }
}

}  // namespace plat
