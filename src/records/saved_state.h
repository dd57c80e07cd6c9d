// Saved states: GETSTATE records where a block stands (open or not, its requests, its
// sequence, its current record and its record buffer); RESTORESTATE brings the block
// back there by issuing the operations that lead to it; FREESTATE discards the record.
//
// The object a program holds is a number naming a state this process keeps; a number
// that names none (never given, or freed) counts as no object.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

ErrorCode getState(OperationCall& call);
// 78 without an object; 47 for another block's state; 35 when the record the state
// was on is no longer where it was; else 32 when its table lock cannot be taken again
// (the rest is restored all the same); else 0.
ErrorCode restoreState(OperationCall& call);
ErrorCode freeState(OperationCall& call);

}  // namespace kestrand
