// The common read of a record into the program's buffer, and the reads by record number.
#pragma once

#include <functional>

#include "driver/operation_call.h"
#include "store/store_record.h"
#include "tables/table_state.h"

namespace kestrand {

// Lets go of the current record, then reads `found` (a data record of the table, or a
// key entry whose last 4 bytes name one) into the record buffer in program form; it
// becomes the current record and the saved image. 35 when there is nothing to read; 43
// when HOLD was asked for and another holds the record (after the commit policy ran, so
// that this context's pending changes do not block the holder).
ErrorCode readRecordAt(DriverContext& ctx, TableState& table, const StoreRecord* found);

// After a successful read: the record's memos and BLOBs into the context, or, when NOMEMO
// was asked for, only the note that they were not loaded. 0 or 8 (a BLOB's memory).
ErrorCode loadMemos(DriverContext& ctx, TableState& table);

// After a read: the one-shot requests (HOLD, WATCH, NOMEMO) are spent, unless the
// record was already held.
void endRead(TableState& table, ErrorCode result);

// A read of the GET and REGET forms: looks the record up (`lookup`, none when there is
// nothing to read) and reads it, again and again while a requested hold is refused,
// until the hold's seconds are up (-1: no limit). A holder that cannot let go while
// this one waits (another table of this process, or any holder while this process
// keeps others out of a data file) ends an endless hold at once. After a final 43 the
// one-shot requests are spent as after any other read.
ErrorCode readWithHold(OperationCall& call, TableState& table, const std::function<const StoreRecord*()>& lookup);

// GETfileptr and GETkeyptr (whose key is not used): the record of a pointer.
ErrorCode getFilePtr(OperationCall& call);
ErrorCode getKeyPtr(OperationCall& call);
// REGETfile: the record of a position's first 4 bytes (a big-endian record number).
ErrorCode regetFile(OperationCall& call);

}  // namespace kestrand
