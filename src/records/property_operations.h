// GET_PROPERTY and SET_PROPERTY: a property of the file (index 0), of field n (index n)
// or of the n-th memo that is not a BLOB (index -n), by its number. A number none of
// them knows is the full-build switch's when it is that one, else ignored: the empty
// reply, no error. The result word tells whether the number was known.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

ErrorCode getProperty(OperationCall& call);  // index; text 1: the property
ErrorCode setProperty(OperationCall& call);  // index; text 1: the value, text 2: the property

}  // namespace kestrand
