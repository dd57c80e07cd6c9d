// The properties of a file as a whole (index 0 of GET_PROPERTY and SET_PROPERTY): its
// state, its declaration's counts, its texts and attributes, the activity log, the
// deferred build, and what the driver supports.
#pragma once

#include <string>

#include "driver/operation_call.h"
#include "records/property_text.h"

namespace kestrand {

// Reads property `number` into call.textResult; `index` is the request's index (the
// operation or field type asked about, for the lists of what the driver supports).
PropertyOutcome getFileProperty(OperationCall& call, int32_t number, int32_t index);
PropertyOutcome setFileProperty(OperationCall& call, int32_t number, const std::string& value);

}  // namespace kestrand
