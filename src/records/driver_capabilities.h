// What the driver tells a program it can do: its capability word, the operations and
// the field types it reports as supported. The lists answer the program's questions
// only; the entry still handles the operations it knows that are not listed.
#pragma once

#include <cstdint>

namespace kestrand {

inline constexpr uint32_t kCapabilityWord = 0x03BDEFBF;

constexpr bool hasCapability(int bit) { return bit >= 0 && bit < 32 && ((kCapabilityWord >> bit) & 1u) != 0; }

// Whether the driver reports operation `code` as supported.
bool reportsOperation(int32_t code);
// Whether the driver reports field type `type` as supported.
bool reportsFieldType(int32_t type);

}  // namespace kestrand
