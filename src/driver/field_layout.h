// Turning a record declaration into the driver's field descriptors, with the layout
// rules the driver can store: every entry inside the record, no gaps, overlays only at
// the start of an earlier field of the same group, and the field types it knows.
#pragma once

#include <vector>

#include "driver/field_descriptor.h"
#include "filelayer/declarations.h"
#include "filelayer/error_state.h"

namespace kestrand {

// 0, 47 "Invalid Record Declaration" (an entry, overlays and groups included, whose
// size does not fit in 32 bits or that does not end inside the record of
// `recordLength` bytes), 75 "Invalid Field Type Descriptor" or 79 "Unsupported Data
// Type In File". A missing or empty declaration describes no fields.
ErrorCode describeFields(const RecordDeclaration* record, uint32_t recordLength, std::vector<FieldDescriptor>& fields);

}  // namespace kestrand
