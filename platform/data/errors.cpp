/*
 * Maps error numbers to their standard descriptions and throws them as AutomationError. RaiseData
 * joins number, source and text for callers that have no message of their own; code with a more
 * specific message throws AutomationError directly instead.
 */
#include "data/errors.h"

#include "automation/error.h"

namespace plat::data {

// Besides the component numbers, four of the negative engine numbers have a text here:
// kErrMultipleStep, kErrRowNotFound, kErrNoTransaction and kErrFetchBackward.
std::string DataErrorText(int32_t number) {
  switch (number) {
    case kErrArguments:
      return "Arguments are of the wrong type, are out of acceptable range, or are in conflict "
             "with one another.";
    case kErrNoCurrentRecord:
      return "Either BOF or EOF is True, or the current record has been deleted. Requested "
             "operation requires a current record.";
    case kErrOperationNotAllowed:
      return "Operation is not allowed in this context.";
    case kErrCloseInTransaction:
      return "Connection object cannot be explicitly closed while in a transaction.";
    case kErrNoUpdate:
      return "Current Recordset does not support updating. This may be a limitation of the "
             "provider, or of the selected locktype.";
    case kErrItemNotFound:
      return "Item cannot be found in the collection corresponding to the requested name or "
             "ordinal.";
    case kErrObjectClosed:
      return "Operation is not allowed when the object is closed.";
    case kErrObjectOpen:
      return "Operation is not allowed when the object is open.";
    case kErrProviderNotFound:
      return "Provider cannot be found. It may not be properly installed.";
    case kErrConnectionInvalid:
      return "The connection cannot be used to perform this operation. It is either closed or "
             "invalid in this context.";
    case kErrMultipleStep:
      return "Multiple-step operation generated errors. Check each status value.";
    case kErrRowNotFound:
      return "Row cannot be located for updating. Some values may have been changed since it "
             "was last read.";
    case kErrNoTransaction:
      return "No transaction is active.";
    case kErrFetchBackward:
      return "Rowset does not support fetching backward.";
    default:
      // Numbers such as kErrSyntax or kErrProvider end here, so raising them through RaiseData
      // would give an empty description.
      return {};
  }
}

// Does not return, which lets callers use it as the last statement of a function with a result.
// `source` names the component that reports the error.
void RaiseData(int32_t number, const char* source) {
  throw AutomationError(number, source, DataErrorText(number));
}

}  // namespace plat::data
