// The properties of a key: GETPROPERTYkey reads them (with a 1-based component index
// where one is needed); SETPROPERTYkey changes nothing.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

ErrorCode getKeyProperty(OperationCall& call);
ErrorCode setKeyProperty(OperationCall& call);

}  // namespace kestrand
