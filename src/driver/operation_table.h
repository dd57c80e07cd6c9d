// What the driver knows of every operation, in one row each, and the handlers the
// layers above compose into it. The rows are the entry's own (names, state rules, the
// arguments and texts each operation takes, the entry's work around its handler);
// the handlers come from the tables and records layers through the composition root,
// so that the driver depends on nothing above it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "driver/operation_call.h"
#include "driver/operation_rules.h"
#include "filelayer/operation_code.h"

namespace kestrand {

inline constexpr std::size_t kOperationSlots = kLastOperationCode + 1;

// The entry's own work around a handler (order key and SET bookkeeping, deferral,
// lock retries, registry status); null runs the handler alone. A missing handler
// answers 80 before anything is prepared.
using Runner = ErrorCode (*)(OperationCall& call, Handler handler);

// Facts of an operation, as bits of OperationRow::facts.
enum OperationFact : uint32_t {
  kTakesKey = 0x001,        // the first further argument is a KeyDeclaration
  kOneText = 0x002,         // takes one text off the text stack
  kTwoTexts = 0x004,        // takes two
  kTextResult = 0x008,      // pushes a text result (the empty text without a context)
  kRefreshesName = 0x010,   // refreshes name, owner and driver options from a closed block
  kDeferrable = 0x020,      // a BUILD that the deferred-build bit postpones
  kRunsDuringBuild = 0x040, // allowed while a deferred BUILD runs
  kPositionText = 0x080,    // its text is a position: blank gives 35
  kUnsupportedByDesign = 0x100,  // answers 80 for good, after the checks
  kBeforeEverything = 0x200 // answered by the entry before any check (QUERY_VIEW)
};

struct OperationRow {
  int32_t code = 0;
  std::string_view name;  // the runtime's operation name
  OperationRule rule;
  uint32_t facts = 0;
  Runner runner = nullptr;

  constexpr bool has(OperationFact fact) const { return (facts & fact) != 0; }
};

// The row of a code; for a code outside 0..104, an unsupported row without a name.
const OperationRow& operationRow(int32_t code);
// "ADD", "REMOVE", ...; "(0)", "(35)", "(39)" for the codes that stand for no operation;
// an empty view for codes outside 0..104.
std::string_view operationName(int32_t code);

// A handler a layer offers for one code.
struct HandlerRow {
  int32_t code;
  Handler handler;
};

// The handlers by code, as the composition root put them together.
struct OperationTable {
  std::array<Handler, kOperationSlots> handlers{};

  constexpr Handler handler(int32_t code) const {
    return code >= 0 && code <= kLastOperationCode ? handlers[std::size_t(code)] : nullptr;
  }
};

}  // namespace kestrand
