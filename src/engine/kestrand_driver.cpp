/*
 * Composes the driver at compile time. The four layers' handler rows are merged by code into one
 * OperationTable, which is bundled with the services the entry calls into a constexpr Driver.
 * Static assertions stop the build when a layer claims a code outside 0..kLastOperationCode, when
 * two layers claim one code, or when a code is not accounted for exactly once. kestrandDriverEntry
 * passes every call to runDriverEntry with this one driver.
 */
#include "engine/kestrand_driver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <thread>

#include "driver/entry_operations.h"
#include "driver/operation_rows.h"
#include "records/end_operation.h"
#include "records/key_build.h"
#include "records/option_handlers.h"
#include "records/record_handlers.h"
#include "tables/table_handlers.h"

namespace kestrand {

namespace {

// Each layer's handlers. A code may be claimed by one layer only.
constexpr std::span<const HandlerRow> kLayers[] = {kEntryHandlers, kTableHandlers, kRecordHandlers, kOptionHandlers};

// Operations whose handlers are still to be built (they answer 80 until then), by the
// layer that will build them: none left.
constexpr std::array<int32_t, 0> kStillToBuild{};

constexpr int claims(int32_t code) {
  int count = 0;
  for (std::span<const HandlerRow> layer : kLayers)
    for (const HandlerRow& row : layer) count += row.code == code ? 1 : 0;
  return count;
}

constexpr bool stillToBuild(int32_t code) {
  return std::find(kStillToBuild.begin(), kStillToBuild.end(), code) != kStillToBuild.end();
}

// This guards composeOperations, which indexes the handlers by the claimed code without a range
// check.
constexpr bool everyClaimIsACode() {
  for (std::span<const HandlerRow> layer : kLayers)
    for (const HandlerRow& row : layer)
      if (row.code < 0 || row.code > kLastOperationCode) return false;
  return true;
}

// Without this check, a later layer in kLayers would overwrite an earlier layer's claim in
// composeOperations.
constexpr bool noCodeClaimedTwice() {
  for (int32_t code = 0; code <= kLastOperationCode; ++code)
    if (claims(code) > 1) return false;
  return true;
}

// An operation answers 80 by design, is answered before anything else, is handled, or
// is still to be built: exactly one of these.
constexpr bool everyCodeAccountedFor() {
  for (int32_t code = 0; code <= kLastOperationCode; ++code) {
    const OperationRow& row = kOperationRows[std::size_t(code)];
    const bool notDispatched = row.has(kUnsupportedByDesign) || row.has(kBeforeEverything);
    // A row marked unsupported by design that a layer also claims counts 2 and fails the
    // assertion.
    const int accounted = (notDispatched ? 1 : 0) + claims(code) + (stillToBuild(code) ? 1 : 0);
    if (accounted != 1) return false;
  }
  return true;
}

static_assert(everyClaimIsACode(), "a layer claims something that is no operation code");
static_assert(noCodeClaimedTwice(), "two layers claim one operation");
static_assert(everyCodeAccountedFor(),
              "an operation is neither handled, nor still to build, nor unsupported by design (or two of these)");

constexpr OperationTable composeOperations() {
  OperationTable table;
  // Slots that no layer claims stay null, from the value-initialised array.
  for (std::span<const HandlerRow> layer : kLayers)
    for (const HandlerRow& row : layer) table.handlers[std::size_t(row.code)] = row.handler;
  return table;
}

// Serves as the pause between lock attempts: one millisecond.
void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// checkInvariants is wired in only when KESTRAND_CHECK_INVARIANTS is defined; otherwise it is
// null.
constexpr Driver kKestrand{
    .entry = kestrandDriverEntry,
    .operations = composeOperations(),
    .services = {.endOperation = endOperation,
                 .dropPendingChanges = dropPendingChanges,
                 .pauseBetweenLockAttempts = pauseBriefly,
#ifdef KESTRAND_CHECK_INVARIANTS
                 .checkInvariants = checkTableInvariants,
#else
                 .checkInvariants = nullptr,
#endif
                 .rebuildKey = rebuildKeyFromRecords,
                 .waitForBuildElsewhere = waitForBuildElsewhere,
    },
};

}  // namespace

// Every call, whatever its block, goes to the same composed driver.
std::intptr_t kestrandDriverEntry(int32_t code, FileControlBlock* block, const std::intptr_t* args) {
  return runDriverEntry(kKestrand, code, block, args);
}

const Driver& kestrandDriver() { return kKestrand; }

}  // namespace kestrand
