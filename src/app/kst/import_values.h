// One value as kst import takes it, the reverse of its export form (field_values.h):
// integers and reals as decimal text, DATE YYYY-MM-DD, TIME HH:MM:SS.cc (or HH:MM:SS),
// DECIMAL exact, strings UTF-8 (stored in Windows-1252, or code page 437 for an OEM
// table), other bytes and BINARY memos and BLOBs base64 or \x and hexadecimal digits.
// A null (none) is the empty value: zero, the empty date, the empty string. A value the field cannot hold is
// refused with a reason, never stored altered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/kst/table_definition.h"

namespace kestrand::kst {

// Stores `text` into the element of `field` at `at`. False with `error` set.
bool storeFieldValue(const StoredField& field, uint8_t* at, const std::optional<std::string>& text, bool oem,
                     std::string& error);

// The content of memo `memo` from `text`: a text memo's stored text (at most its
// size), a BINARY memo's or BLOB's bytes. False with `error` set.
bool memoContent(const StoredMemo& memo, const std::optional<std::string>& text, bool oem, std::string& out,
                 std::string& error);

}  // namespace kestrand::kst
