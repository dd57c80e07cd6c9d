// The operations on memos and BLOBs as a whole: NOMEMO, BLOB_SIZE, and the BLOB
// properties (78 writes one, 79 reads one). BLOBs are named by their 1-based number among
// the table's memos and BLOBs; the file access layer passes only declared numbers, and a
// number that is not a BLOB's answers 80 here rather than touching a memo.
#pragma once

#include "driver/operation_call.h"

namespace kestrand {

// The next read leaves memo buffers and BLOBs as they are and notes that they were not
// loaded, so that a PUT after it neither rewrites nor compares them.
ErrorCode noMemo(OperationCall& call);
// The result word: the BLOB's size.
ErrorCode blobSize(OperationCall& call);
// BLOB_YIELD(n, first, last): pushes a copy of bytes first..last (0-based, inclusive) on
// the runtime's stack, cut to the bytes that exist (none when last < first or first lies
// beyond), and marks the BLOB touched. A copy, not a reference into the block: the block
// may move or go before the program uses the value.
ErrorCode blobYield(OperationCall& call);
// BLOB_TAKE(n, first, last): pops the top value into bytes first..last, padded with
// spaces or cut to that length, growing the BLOB when they lie beyond its end. The value
// is taken before the BLOB changes, so a value yielded from the same BLOB is safe. A
// range that is negative or ends beyond the largest BLOB a record can store answers 8
// (Insufficient Memory) and changes nothing.
ErrorCode blobTake(OperationCall& call);
// Properties, by number: 31929 "Size" (write: resize, 0 frees), 31894 "Handle" (read:
// the block's handle, 0 when none; write: 0 frees, another handle's block is copied in),
// 31899 "Touched" (read only). A written value is read from its digits only; an unknown
// property reads as 0 and ignores writes. Writing sets touched. Reading answers the
// declaration's properties (name, label, BINARY; a memo's size) of any memo or BLOB
// first.
ErrorCode setBlobProperty(OperationCall& call);  // 78
ErrorCode getBlobProperty(OperationCall& call);  // 79

}  // namespace kestrand
