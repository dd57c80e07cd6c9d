// The full name of a table, as a program names it in a FileControlBlock for the
// Kestrand driver: the data file's path, the separator, the table name.
#pragma once

#include <string_view>

namespace kestrand {

inline constexpr std::string_view kTableSeparator = "\\!";

}  // namespace kestrand
