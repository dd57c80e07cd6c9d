// A table's record images as the program sees them (ANSI) and as they are stored (OEM
// for a table with the OEM attribute), and the stored data records that hold them.
#pragma once

#include <cstdint>

#include "driver/driver_context.h"
#include "store/store_record.h"
#include "tables/table_state.h"

namespace kestrand {

// Converts an image of ctx.recordLength bytes in place, when the table is an OEM table.
void toStoredForm(const DriverContext& ctx, const TableState& table, uint8_t* image);
void toProgramForm(const DriverContext& ctx, const TableState& table, uint8_t* image);

// The table's data record of `number`, or null. A stored data record whose data is not
// exactly the record length is a corruption report: no read may run past it.
StoreRecord* findDataRecord(const DriverContext& ctx, TableState& table, const RecordNumber& number);

// A new data record holding the record buffer in stored form.
RecordPtr dataRecordFromBuffer(const DriverContext& ctx, const TableState& table, const RecordNumber& number);

// The record number in the last 4 bytes of a stored key entry or data record.
RecordNumber trailingRecordNumber(const StoreRecord& record);

}  // namespace kestrand
