// Sequential access: choosing an order and a starting point (the SET and RESET forms)
// and stepping through the table from there (NEXT, PREVIOUS, SKIP, EOF, BOF).
//
// A position is a point between stored records, kept in the open table as a state and
// a probe (TableState::positionState, positionKey, positionProbe):
//
//   state  set by                            the next step looks up
//   0      a step in record order            the data record after / before the probe
//   1      a step in key order               the key entry after / before the probe
//   2      SETfile, SETfileptr(<= 0)         the first / last data record
//   3      SETfileptr(> 0), RESETfile        the probe's data record; else the one after /
//                                            before it; else the last one
//   4      SETfilekey                        as 7, then goes on in record order
//   5      SETkey, SETkeyptr(<= 0)           the key's first / last entry
//   6      SETkeykeyptr, RESETkey            the entry equal to the probe; else the one
//                                            after / before it
//   7      SETkeykey                         the first / last entry of the probe's value
//                                            (a unique key's equal entry first); else the
//                                            one after / before it
//   8      SETkeyptr(> 0)                    the data record of the probe's number; else
//                                            the key's last entry
//
// A successful step moves the probe to what it found and leaves state 0 or 1; a step
// that finds nothing leaves state and probe as they were. Every search starts afresh,
// so records added or deleted by others between two steps are seen or passed naturally.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

ErrorCode setFile(OperationCall& call);
ErrorCode setFileKey(OperationCall& call);
ErrorCode setFilePtr(OperationCall& call);
ErrorCode setKey(OperationCall& call);
ErrorCode setKeyKey(OperationCall& call);
ErrorCode setKeyPtr(OperationCall& call);
ErrorCode setKeyKeyPtr(OperationCall& call);
ErrorCode resetFile(OperationCall& call);
ErrorCode resetKey(OperationCall& call);

// NEXT and PREVIOUS read the record found, waiting for a requested hold as GET does, and
// pass over key entries whose record is gone. SKIP(count) moves without reading and
// always answers 0. EOF and BOF answer 1 when NEXT or PREVIOUS would find nothing.
ErrorCode nextRecord(OperationCall& call);
ErrorCode previousRecord(OperationCall& call);
ErrorCode skipRecords(OperationCall& call);
ErrorCode endOfFile(OperationCall& call);
ErrorCode beginningOfFile(OperationCall& call);

}  // namespace kestrand
