// The BUILD operations of one key: BUILDkey, and BUILDdyn and BUILDdynfilter, which
// first give a dynamic index its components ("-NAME,+CODE": a comma-separated list of
// field names, each after optional blanks and an optional sign, "-" descending).
#pragma once

#include <string_view>
#include <vector>

#include "driver/operation_call.h"

namespace kestrand {

// The components a component string names, or 76 for an empty string, a name that
// names no field and a field that cannot be a component (an array).
ErrorCode parseKeyComponents(const DriverContext& ctx, std::string_view text, std::vector<KeyComponent>& out);

ErrorCode buildKeyHandler(OperationCall& call);        // BUILDkey: key
ErrorCode buildDynamicHandler(OperationCall& call);    // BUILDdyn: key, components
ErrorCode buildFilteredHandler(OperationCall& call);   // BUILDdynfilter: key, components, filter

}  // namespace kestrand
