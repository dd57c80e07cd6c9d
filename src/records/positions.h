// Position strings and the small queries about the current record and the table.
//
//   file position  4 bytes: the record number, big-endian
//   key position   the record number, then the key's encoded value of the saved image
//
// POSITION answers them; RESET and REGET take them back. A program may hand one back
// shorter than it was (a fixed-length text loses its trailing blanks) or longer: it is
// padded with blanks to its length and extra bytes are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/operation_call.h"
#include "tables/table_state.h"

namespace kestrand {

// `text` cut or padded with blanks to `length` bytes.
std::string positionOfLength(std::string_view text, std::size_t length);

// The position a sequence has reached (its probe), by the given key or by file: what
// a saved state keeps after SKIP. Empty when the table has no sequence.
std::string sequencePosition(const TableState& table, const KeyDescriptor* key);

ErrorCode positionFile(OperationCall& call);
ErrorCode positionKey(OperationCall& call);
ErrorCode pointerFile(OperationCall& call);  // POINTERfile and POINTERkey
ErrorCode recordsFile(OperationCall& call);
ErrorCode recordsKey(OperationCall& call);
// Without a current record (the entry answers the record length then): the data file's
// size in bytes.
ErrorCode dataFileBytes(OperationCall& call);

}  // namespace kestrand
