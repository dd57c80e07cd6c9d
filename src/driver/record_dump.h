// The record dump of the activity log: the memos as hex, then every field of the
// record with its value by type. Every value is read from the bytes its field
// declares inside the record buffer and nowhere else: a text field without a NUL, a
// Pascal length byte larger than its field or a field beyond the buffer never make
// the dump read further.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/driver_context.h"

namespace kestrand {

// Lines of 16 bytes: two spaces, "%02X " per byte (three spaces for each byte the
// last line lacks), " | ", the bytes as characters (outside 32..126 a "."), CR LF;
// then one more CR LF.
std::string hexDump(const uint8_t* bytes, std::size_t length);

// The value of the field's first element as the log writes it; empty for a type
// without a written form and for a field whose element does not hold its type or
// does not lie in the record buffer.
std::string fieldValueText(const DriverContext& ctx, const FieldDescriptor& field);

// "  <label, at least 18 wide>: <value>" CR LF; an empty line for a GROUP.
std::string fieldLine(const DriverContext& ctx, const FieldDescriptor& field);

// The memos, the fields, a final CR LF.
std::string dumpRecord(const DriverContext& ctx);

}  // namespace kestrand
