/*
 * Snapshots a context's open mode, options, last sequence and record operations, position and
 * record buffer, then later replays them through ordinary driver calls. getState files each
 * snapshot in a process-wide map under its own address, which becomes the number the program
 * holds. restoreState runs it on the same file control block, and freeState drops it. restore
 * keeps a fixed order: close or open, stream, lock, watch and hold, reach the current record, put
 * the buffer back, replay the sequence operation, then re-arm the pending WATCH and HOLD requests.
 */
#include "records/saved_state.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filelayer/call_driver.h"
#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/positions.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

bool isStep(int32_t code) { return code == opNext || code == opPrevious || code == opSkip; }

// Pointers travel as operation-call words; the key declarations are passed this way.
std::intptr_t word(const void* pointer) { return reinterpret_cast<std::intptr_t>(pointer); }

class SavedState {
 public:
  SavedState(const OperationCall& call);

  ErrorCode restore(FileControlBlock& block);

 private:
  void putBufferBack(FileControlBlock& block) const;
  void resetTo(FileControlBlock& block, const std::string& position) const;
  void replaySequence(FileControlBlock& block) const;
  // The current record again: 0, or 35 when it is not where it was.
  ErrorCode reachRecord(FileControlBlock& block) const;

  // Restore is refused on any other block.
  FileControlBlock* block_ = nullptr;
  uint32_t openMode_ = 0;
  OptionFlags flags_ = 0;
  int32_t sequenceOperation_ = 0;
  ErrorCode sequenceResult_ = 0;
  int32_t recordOperation_ = 0;
  KeyDeclaration* setKey_ = nullptr;  // of SETfilekey
  uint32_t setPointer_ = 0;
  std::optional<std::string> resetPosition_;
  int32_t holdSeconds_ = 0;
  KeyDeclaration* orderKey_ = nullptr;
  // Set only when a NEXT or PREVIOUS stored a position, or a SKIP had a probe to compute one from.
  std::optional<std::string> sequencePosition_;
  // The raw bytes of the current record number, for a REGET by number.
  std::optional<std::string> filePosition_;
  std::vector<uint8_t> buffer_;
};

SavedState::SavedState(const OperationCall& call) {
  const DriverContext& ctx = *call.context;
  block_ = call.block;
  openMode_ = ctx.openMode;
  flags_ = ctx.optionFlags;
  sequenceOperation_ = ctx.lastSequenceOperation;
  sequenceResult_ = ctx.lastSequenceResult;
  recordOperation_ = ctx.lastRecordOperation;
  setKey_ = ctx.setKey;
  setPointer_ = ctx.setPointer;
  resetPosition_ = ctx.lastResetPosition;
  holdSeconds_ = ctx.holdSeconds;
  orderKey_ = ctx.orderKey != nullptr ? ctx.orderKey->declaration : nullptr;
  const TableState* table = tableStateOf(ctx);
  // NEXT and PREVIOUS leave the position after reading in the context; SKIP needs it computed from
  // the table's probe.
  if (sequenceOperation_ == opNext || sequenceOperation_ == opPrevious) {
    sequencePosition_ = ctx.positionAfterReading;
  } else if (sequenceOperation_ == opSkip && table != nullptr && table->positionProbe) {
    sequencePosition_ = sequencePosition(*table, ctx.orderKey);
  }
  // The current record by number, whatever read it: after NEXT and a later SET the
  // SET is replayed, so that record cannot be reached by stepping again.
  if (table != nullptr && (ctx.optionFlags & kFlagCurrentRecord) != 0) {
    filePosition_ = std::string(table->currentRecord.begin(), table->currentRecord.end());
  }
  // Without a buffer the snapshot holds no bytes, and putBufferBack later copies nothing.
  if (ctx.recordBuffer != nullptr) buffer_.assign(ctx.recordBuffer, ctx.recordBuffer + ctx.recordLength);
}

void SavedState::putBufferBack(FileControlBlock& block) const {
  const DriverContext* ctx = block.context;
  if (ctx == nullptr || ctx->recordBuffer == nullptr) return;
  // Copies at most the current record length, so a buffer of another size neither overruns nor is
  // over-read.
  std::memcpy(ctx->recordBuffer, buffer_.data(), std::min<std::size_t>(buffer_.size(), ctx->recordLength));
}

void SavedState::resetTo(FileControlBlock& block, const std::string& position) const {
  // The reset operations take their position from the text stack, so the text is pushed first.
  pushText(position);
  if (orderKey_ != nullptr) {
    callDriver(opResetKey, block, {word(orderKey_)});
  } else {
    callDriver(opResetFile, block);
  }
}

ErrorCode SavedState::reachRecord(FileControlBlock& block) const {
  // When the current record came from the last step, it is reached by resetting to the saved
  // position and stepping again in the same direction.
  if (isStep(recordOperation_) && recordOperation_ == sequenceOperation_ && sequencePosition_) {
    resetTo(block, *sequencePosition_);
    clearError();
    // SKIP is replayed as NEXT.
    callDriver(recordOperation_ == opPrevious ? opPrevious : opNext, block);
    if (errorCode() != 0) return err::kRecordNotFound;  // nothing is there any more
    if (orderKey_ != nullptr) {
      callDriver(opPositionKey, block, {word(orderKey_)});
    } else {
      callDriver(opPositionFile, block);
    }
    // The position after stepping must equal the saved one; any other record found there counts as
    // not found.
    return popText() == *sequencePosition_ ? 0 : err::kRecordNotFound;
  }
  if (filePosition_) {
    pushText(*filePosition_);
    // Reached by number through REGETfile; its result is not checked here.
    callDriver(opRegetFile, block);
  }
  return 0;
}

void SavedState::replaySequence(FileControlBlock& block) const {
  switch (sequenceOperation_) {
    case opNext:
    case opPrevious:
    case opSkip:
      // The next step first steps onto this position again (the entry does it).
      if (DriverContext* ctx = block.context; ctx != nullptr && sequencePosition_) {
        // The order key is kept only when the saved declaration's driver key belongs to this
        // context; after a reopen it may not.
        ctx->orderKey = orderKey_ != nullptr && orderKey_->driverKey != nullptr &&
                                orderKey_->driverKey->context == ctx
                            ? orderKey_->driverKey
                            : nullptr;
        // The next step resyncs from this position instead of being replayed now.
        ctx->resyncPosition = sequencePosition_;
      }
      break;
    case opSetFile:
      callDriver(opSetFile, block);
      break;
    case opSetFileKey:
      callDriver(opSetFileKey, block, {word(setKey_)});
      break;
    case opSetFilePtr:
      callDriver(opSetFilePtr, block, {std::intptr_t{setPointer_}});
      break;
    case opSetKey:
    case opSetKeyKey:
      callDriver(sequenceOperation_, block, {word(orderKey_)});
      break;
    case opSetKeyPtr:
    case opSetKeyKeyPtr:
      callDriver(sequenceOperation_, block, {word(orderKey_), std::intptr_t{setPointer_}});
      break;
    case opResetFile:
    case opResetKey:
      if (resetPosition_) resetTo(block, *resetPosition_);
      break;
    default:
      break;
  }
}

ErrorCode SavedState::restore(FileControlBlock& block) {
  if (&block != block_) return err::kInvalidRecordDeclaration;
  const bool open = block.context != nullptr && (block.context->optionFlags & kFlagOpen) != 0;
  // A table that was closed at snapshot time is closed again and nothing else is restored.
  if ((flags_ & kFlagOpen) == 0) {
    if (open) callDriver(opClose, block);
    return 0;
  }
  if (!open) {
    clearError();
    callDriver(opOpen, block, {std::intptr_t{openMode_}});
    // When the reopen fails, nothing else can be restored and its error is returned.
    if (errorCode() != 0) return errorCode();
  }
  if (flags_ & kFlagStream) callDriver(opStream, block);
  // A lock that another table of this process took meanwhile is refused at once: the
  // program must learn that its table is not locked, though the rest is restored.
  ErrorCode lockResult = 0;
  if (flags_ & kFlagLocked) {
    clearError();
    callDriver(opLockFile, block);
    lockResult = errorCode();
  }

  ErrorCode result = 0;
  bool sequenceReached = false;
  if (recordOperation_ != 0) {
    if (flags_ & kFlagWatched) callDriver(opWatch, block);
    if (flags_ & kFlagHeld) {
      // -1 is the endless hold, which takes no seconds word.
      if (holdSeconds_ == -1) {
        callDriver(opHoldFile, block);
      } else {
        callDriver(opHoldFileSec, block, {std::intptr_t{holdSeconds_}});
      }
    }
    result = reachRecord(block);
    // Must match reachRecord's first test: a replayed step already restored the sequence, so it is
    // not replayed again.
    sequenceReached = isStep(recordOperation_) && recordOperation_ == sequenceOperation_ && sequencePosition_;
  }
  // The buffer as the program had it, before a SET by key takes its value from it.
  putBufferBack(block);
  // Runs after putBufferBack, so that a SET by key reads its value from the restored buffer.
  if (!sequenceReached) replaySequence(block);
  if (flags_ & kFlagWatchRequested) callDriver(opWatch, block);
  if (flags_ & kFlagHoldRequested) callDriver(opHoldFileSec, block, {std::intptr_t{holdSeconds_}});
  // A failure to reach the record wins over a refused lock.
  return result != 0 ? result : lockResult;
}

// The states this process keeps, by the number the program holds.
std::map<std::intptr_t, std::unique_ptr<SavedState>>& savedStates() {
  // Lives for the whole process and owns every snapshot until freeState erases it.
  static std::map<std::intptr_t, std::unique_ptr<SavedState>> states;
  return states;
}

}  // namespace

ErrorCode getState(OperationCall& call) {
  auto state = std::make_unique<SavedState>(call);
  // The snapshot's address serves as its number, so each live snapshot has a distinct nonzero key.
  call.result = word(state.get());
  savedStates()[call.result] = std::move(state);
  return 0;
}

ErrorCode restoreState(OperationCall& call) {
  auto found = savedStates().find(call.arg(0));
  // 0 and any number not in the map are refused with the same error.
  if (call.arg(0) == 0 || found == savedStates().end()) return err::kInvalidNumberOfParameters;
  const ErrorCode result = found->second->restore(*call.block);
  // An open issued by restore may give the block a new context, which the call must then use.
  call.context = call.block->context;  // the operations issued may have replaced it
  return result;
}

ErrorCode freeState(OperationCall& call) {
  // Erasing a number that is not in the map leaves the map unchanged and still returns 0.
  savedStates().erase(call.arg(0));
  return 0;
}

}  // namespace kestrand
