// The front end's one file: the block for the table to be removed, the variables
// holding its full name and password, and the procedure that removes it.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "filelayer/error_state.h"
#include "filelayer/file_control_block.h"

namespace kestrand {

// Fixed length, space padded. Room for every name the driver takes: the longest
// data-file path the system opens (4095 bytes), the separator and the longest table
// name a data file can store (7530); target_file.cpp checks the sum.
inline constexpr std::size_t kTargetNameLength = 11627;
inline constexpr std::size_t kTargetOwnerSize = 100;   // NUL-terminated: at most 99 characters

extern std::array<char, kTargetNameLength> targetName;
extern std::array<char, kTargetOwnerSize> targetOwner;
// Name: targetName, fixed-length; owner: targetOwner, NUL-terminated; ENCRYPT only;
// an empty record, no keys, no memos.
extern FileControlBlock targetFile;

// Stores the name (space padded) and the clipped password (cut to 99) in the
// variables and issues REMOVE on targetFile; the result is the error code REMOVE
// left, 0 when the table was removed. A blank name returns 0 and issues nothing. A
// name that does not fit targetName is never cut, which would name another table or
// file: it posts and returns 45 ("Invalid Filename") and nothing is stored or issued.
ErrorCode removeNamedTable(std::string_view name, std::string_view password);

}  // namespace kestrand
