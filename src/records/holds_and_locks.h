// Holding records and locking tables against other tables and processes, and watching
// a record for changes made by others between its read and its PUT.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

// HOLDfile and HOLDfilesec (the entry sets the hold seconds): the next read holds its record.
ErrorCode holdFile(OperationCall& call);
// RELEASE: lets go of the held record; it stays the current record.
ErrorCode releaseRecord(OperationCall& call);
// WATCH: the next read keeps its image, so that PUT can tell whether another changed it.
ErrorCode watchRecord(OperationCall& call);
// LOCKfile and LOCKfilesec, one attempt each (the entry repeats them): 0 or 32.
ErrorCode lockTable(OperationCall& call);
// UNLOCK: 0, whether or not the table was locked.
ErrorCode unlockTable(OperationCall& call);

}  // namespace kestrand
