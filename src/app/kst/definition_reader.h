// A table definition read back from its JSON form (definition_json.h), for kst create.
// Every member is checked for its kind and range, so that what reaches the driver's
// declarations is well formed; whether the layout itself is sound (fields inside the
// record, groups holding their members, keys on fields that exist) the driver's CREATE
// judges, as it does for any program.
#pragma once

#include <string>
#include <string_view>

#include "app/kst/table_definition.h"

namespace kestrand::kst {

// Reads `json` into `out` (names converted from UTF-8 to Windows-1252). False with
// `error` saying where and what is wrong: "line L, column C: ..." for text that is not
// JSON, the member's path ("fields[2].type: ...") for a definition that is not one.
bool readDefinition(std::string_view json, TableDefinition& out, std::string& error);

}  // namespace kestrand::kst
