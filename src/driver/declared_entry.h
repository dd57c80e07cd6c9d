// The program's declaration entry behind a field descriptor, for what the descriptor
// does not keep (dimensions, the places of a PDECIMAL). Descriptors read from a
// stored definition, or a declaration that no longer matches them, have none.
#pragma once

#include "driver/driver_context.h"
#include "filelayer/declarations.h"

namespace kestrand {

const FieldDeclaration* declaredEntry(const DriverContext& ctx, const FieldDescriptor& field);

// The decimal places of a DECIMAL or PDECIMAL field.
unsigned decimalPlacesOf(const DriverContext& ctx, const FieldDescriptor& field);

}  // namespace kestrand
