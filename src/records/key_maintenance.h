// Keeping every key of a table in step with its records: each declared key is a run of
// key entries in the table's store (or a dynamic index's own store), one per record
// whose value is not null under OPT, ordered as the key declares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/driver_context.h"
#include "tables/table_state.h"

namespace kestrand {

// Brings keys 0 .. keyCount - 1 from the old image (none: the record is new) to the new
// one (none: the record goes), for the record `number`; images are in program form.
// INDEX keys, and every key while `suspended` (APPEND), get no entry: the lowest number
// they miss is kept in their counters' second word instead. Dynamic indexes are skipped.
// 40 when the new value of a unique key is already another record's: the keys before it
// are then put back as they were and the failing key is untouched. Otherwise 0.
ErrorCode maintainKeys(DriverContext& ctx, TableState& table, const uint8_t* newImage, const uint8_t* oldImage,
                       const RecordNumber& number, bool suspended, std::size_t keyCount);

}  // namespace kestrand
