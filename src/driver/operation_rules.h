// One fixed rule per operation: what the operation needs and forbids in the
// OptionFlags, what it sets and clears, and what the entry does after it succeeds.
// Each operation's rule stands in its row (operation_rows.h).
#pragma once

#include <cstdint>

namespace kestrand {

struct OperationRule {
  uint32_t postActions = 0;     // E0: after success, kPost* bits
  uint32_t required = 0;        // E1: bits the operation needs
  uint32_t forbidden = 0;       // E2: bits that must not be set
  uint32_t set = 0;             // E3: bits set after success
  uint32_t clear = 0;           // E4: bits cleared after success
  uint32_t clearOnFailure = 0;  // E5: bits cleared after a failure
};

}  // namespace kestrand
