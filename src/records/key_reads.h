// Reads and questions by key value: GETfilekey, REGETkey, DUPLICATE and DUPLICATEkey.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

// The record whose key value equals the record buffer's; for a key with duplicates the
// one with the lowest record number.
ErrorCode getFileKey(OperationCall& call);
// The record of a position: its record number (bytes 0-3) must still carry the key value
// that follows (from byte 4), else 35.
ErrorCode regetKey(OperationCall& call);
// Result 1 when the record buffer's value of the key (DUPLICATEkey) or of any key
// (DUPLICATE, in declaration order) is already another record's, else 0. With the
// current-record option the current record's own entries do not count.
ErrorCode duplicateKey(OperationCall& call);
ErrorCode duplicate(OperationCall& call);

}  // namespace kestrand
