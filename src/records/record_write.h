// The operations that change a table's records: ADD and APPEND, PUT and PUTfileptr,
// DELETE. Each works on the open table of the call's context and leaves its changes
// pending for the commit policy that ends the operation.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

// A new record from the record buffer, with a number never used before (also when the
// ADD then fails). APPEND adds no key entries: each key remembers the lowest number it
// misses, for BUILD.
ErrorCode addRecord(OperationCall& call);
ErrorCode appendRecord(OperationCall& call);
// The record buffer over the current record (which stays current).
ErrorCode putRecord(OperationCall& call);
ErrorCode putFilePtr(OperationCall& call);
// The current record goes, with its key entries; no record is current afterwards.
ErrorCode deleteRecord(OperationCall& call);

}  // namespace kestrand
