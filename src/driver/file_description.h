// The declaration of a file as the activity log describes it, once per file control
// block: the FILE line with its driver and attributes, the keys, the memos and the
// record's fields, in the layout of the program's own source.
#pragma once

#include <string>
#include <string_view>

#include "driver/driver_context.h"

namespace kestrand {

std::string describeFile(const DriverContext& ctx, std::string_view driverName);

}  // namespace kestrand
