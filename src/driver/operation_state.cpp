/*
 * Checks an operation against the context's OptionFlags word before it runs, and updates that word
 * after it runs, both from the operation's OperationRule row. checkOperation returns 0 to go
 * ahead, -1 when there is nothing to report, or a file error. It also zeroes ctx.postActions,
 * which applyOperation fills from the rule after a success. The index-built requirement is never
 * taken from the word: for a dynamic key it is judged from key->built, and applyOperation writes
 * it there.
 */
#include "driver/operation_state.h"

#include "driver/operation_table.h"
#include "filelayer/error_codes.h"
#include "filelayer/operation_code.h"

namespace kestrand {

namespace {
bool isBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Checked in a fixed order. A closed table (37) outranks an unbuilt index (46), and while the
// table is closed any other missing bits answer 0. With the table open, a missing CurrentRecord
// gives 33.
ErrorCode missingAnswer(OptionFlags missing, OptionFlags state) {
  if (missing & kFlagOpen) return err::kFileNotOpen;
  if (missing & kFlagIndexBuilt) return err::kKeyFileMustBeRebuilt;
  if ((state & kFlagOpen) == 0) return 0;  // the handler opens the table itself
  if (missing & (kFlagCurrentRecord | kFlagSequence)) return err::kRecordNotAvailable;
  if (missing & kFlagExclusive) return err::kExclusiveAccessRequired;
  if (missing & kFlagWritable) return err::kAccessDenied;
  return err::kNothingToReport;
}

// A forbidden bit other than open or logout gives -1; no forbidden bit gives 0.
ErrorCode presentAnswer(OptionFlags present) {
  if (present & kFlagOpen) return err::kFileAlreadyOpen;
  if (present & kFlagLogout) return err::kLogoutAlreadyActive;
  return present != 0 ? err::kNothingToReport : 0;
}

// A request bit turns into its "current record" bit for the operations that consume
// it (reads); any other successful operation ends the current record's mark.
OptionFlags carryRequest(OptionFlags state, uint32_t clearMask, OptionFlags request, OptionFlags mark) {
  if ((clearMask & request) != 0 && (state & request) != 0) return state | mark;
  return state & ~mark;
}
}  // namespace

ErrorCode checkOperation(DriverContext& ctx, const KeyDescriptor* key, int32_t code, std::string_view text1) {
  const OperationRow& row = operationRow(code);
  // Checked before the code range, on the row operationRow gives for any code. A key that belongs
  // to another context is refused too.
  if (row.has(kTakesKey) && (key == nullptr || key->context != &ctx)) return err::kInvalidKeyFile;
  ctx.postActions = 0;
  if (code < 0 || code > kLastOperationCode) return err::kUnsupportedFunction;

  const OperationRule& rule = row.rule;
  const OptionFlags state = ctx.optionFlags;
  OptionFlags missing = rule.required & ~state & ~kFlagIndexBuilt;
  if (missing == 0 && key != nullptr && key->isDynamic() && !key->built && (rule.required & kFlagIndexBuilt)) {
    missing = kFlagIndexBuilt;
  }
  // Judged only once nothing is missing, so an answer for a missing bit outranks 92.
  if (missing == 0 && (state & kFlagBuildRunning) && !row.has(kRunsDuringBuild)) return err::kBuildInProgress;

  ErrorCode answer = missing != 0 ? missingAnswer(missing, state) : presentAnswer(rule.forbidden & state);
  if (answer == 0 && missing == 0 && row.has(kPositionText) && isBlank(text1)) answer = err::kRecordNotFound;
  return answer;
}

void applyOperation(DriverContext& ctx, KeyDescriptor* key, int32_t code, ErrorCode error) {
  if (code < 0 || code > kLastOperationCode) return;
  const OperationRule& rule = operationRow(code).rule;
  OptionFlags state = ctx.optionFlags;
  if (error != 0) {
    uint32_t lost = rule.clearOnFailure;
    if (error == err::kRecordIsAlreadyHeld) lost &= ~kFlagSequence;  // the sequence survives
    state &= ~lost;
    state &= ~(kFlagWatchRequested | kFlagWatched);
  } else {
    state = carryRequest(state, rule.clear, kFlagWatchRequested, kFlagWatched);
    // Runs after the watch carry, so CLOSE also drops the watched mark. It runs before the set
    // bits, so the bits CLOSE sets still apply.
    if ((rule.clear & kFlagOpen) && (state & kFlagOpen)) state = 0;  // CLOSE resets the word
    state = carryRequest(state, rule.clear, kFlagHoldRequested, kFlagHeld);
    state |= rule.set & ~kFlagIndexBuilt;
    state &= ~(rule.clear & ~kFlagIndexBuilt);
    if (key != nullptr && key->isDynamic()) {
      if (rule.set & kFlagIndexBuilt) key->built = true;
      if (rule.clear & kFlagIndexBuilt) key->built = false;
    }
    ctx.postActions |= rule.postActions;
  }
  ctx.optionFlags = state;
}

}  // namespace kestrand
