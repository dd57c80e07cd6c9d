/*
 * Routes a property request to the file, field or memo handler by the signed index in the call's
 * first word. The property number comes from the request text, and a text that is not a number
 * ends the request unhandled with no error. call.result gets 1 or 0 for whether any handler took
 * the number, and the handler's error is returned.
 */
#include "records/property_operations.h"

#include "records/driver_options.h"
#include "records/field_properties.h"
#include "records/file_properties.h"
#include "records/property_numbers.h"
#include "records/property_text.h"

namespace kestrand {

namespace {

ErrorCode ending(OperationCall& call, PropertyOutcome outcome) {
  call.result = outcome.handled ? 1 : 0;
  return outcome.error;
}

}  // namespace

ErrorCode getProperty(OperationCall& call) {
  const std::optional<int32_t> number = propertyNumber(call.text1);
  if (!number) return ending(call, {});
  const int32_t index = call.signedWord(0);
  PropertyOutcome outcome;
  // The lists of what the driver supports take the operation or type as their index.
  if (index == 0 || *number == property::kSupportsOperation || *number == property::kSupportsType) {
    outcome = getFileProperty(call, *number, index);
  } else if (index > 0) {
    outcome = getFieldProperty(call, *number, index);
  } else {
    // A negative index is negated, so index -2 reaches the memo handler as 2.
    outcome = getMemoProperty(call, *number, -index);
  }
  if (!outcome.handled && *number == property::kFullBuild) {
    call.textResult = fullBuildProperty(*call.context);
    outcome.handled = true;
  }
  return ending(call, outcome);
}

ErrorCode setProperty(OperationCall& call) {
  const std::optional<int32_t> number = propertyNumber(call.text2);
  if (!number) return ending(call, {});
  const int32_t index = call.signedWord(0);
  const std::string& value = call.text1;
  PropertyOutcome outcome;
  if (index == 0) {
    outcome = setFileProperty(call, *number, value);
  } else if (index > 0) {
    outcome = setFieldProperty(call, *number, index, value);
  } else {
    outcome = setMemoProperty(call, *number, -index, value);
  }
  // The full-build switch is tried only when no handler claimed the number, so a handler that
  // knows the number comes first.
  if (!outcome.handled && *number == property::kFullBuild) {
    setFullBuildProperty(*call.context, value);
    outcome.handled = true;
  }
  return ending(call, outcome);
}

}  // namespace kestrand
