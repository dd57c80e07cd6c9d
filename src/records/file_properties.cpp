/*
 * Answers and sets the file-level properties of a context by property number. Most cases read or
 * write DriverContext fields and flag bits, and replies are formatted as decimal, flag or address
 * text. Both functions return a default-built PropertyOutcome for numbers they do not handle and
 * {true, code} otherwise. The code is an error for a data-file size asked without an open data
 * file, a file value set while the open flag is clear, or a file value that cannot be removed.
 * Setting the OEM attribute also updates the open table's state, and the logging properties go
 * through the activity log.
 */
#include "records/file_properties.h"

#include <algorithm>

#include "driver/activity_log.h"
#include "driver/driver_identity.h"
#include "records/driver_capabilities.h"
#include "records/property_numbers.h"
#include "runtime/file_values.h"
#include "store/data_file_access.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

std::string decimal(int64_t value) { return std::to_string(value); }

std::string address(const void* pointer) { return std::to_string(reinterpret_cast<std::uintptr_t>(pointer)); }

std::size_t blobCount(const DriverContext& ctx) {
  // Counts BLOBs; the memo count is the total number of entries less this.
  return std::size_t(std::count_if(ctx.memos.begin(), ctx.memos.end(), [](const auto& memo) { return memo->isBlob(); }));
}

// The key of the current order, or, while a deferred BUILD runs, the key it builds.
const KeyDescriptor* currentKey(const DriverContext& ctx) {
  // The build key replaces the order key only while a build runs and has one. Otherwise the order
  // key is used, and when it is null kOrderKey gives no reply.
  if ((ctx.optionFlags & kFlagBuildRunning) && ctx.deferredKey != nullptr) return ctx.deferredKey;
  return ctx.orderKey;
}

// Replaces a text of the context that is otherwise refreshed from the block while the
// file is closed, and stops that refresh.
void setMarkedText(DriverContext& ctx, std::string& member, uint32_t mark, const std::string& value) {
  member = value;
  // The mark is only ORed in here; nothing in these properties clears it again.
  ctx.propertyMarks |= mark;
}

void setAttribute(DriverContext& ctx, uint8_t attribute, const std::string& value) {
  // The bit is set when decimalValue is nonzero, and cleared otherwise.
  if (decimalValue(value) != 0) {
    ctx.attributes |= attribute;
  } else {
    ctx.attributes &= uint8_t(~attribute);
  }
}

// 0 clears the request; another value toggles it and sets how often a deferred build
// reports its progress (the larger the value, the more often).
void setDeferredBuild(DriverContext& ctx, int32_t value) {
  if (value == 0) {
    ctx.optionFlags &= ~kFlagBuildDeferred;
    return;
  }
  // A nonzero value flips the request, so giving the same nonzero value twice turns it off again.
  ctx.optionFlags ^= kFlagBuildDeferred;
  // The value is clamped to 1..100 and mapped onto 100..1: 100 gives 1, 1 gives 100, 500 gives 1,
  // and -5 gives 100.
  ctx.progressFrequency = uint16_t(101 - std::clamp(value, 1, 100));
}

}  // namespace

PropertyOutcome getFileProperty(OperationCall& call, int32_t number, int32_t index) {
  const DriverContext& ctx = *call.context;
  std::string& reply = call.textResult;
  switch (number) {
    case property::kOrderKey:
      if (const KeyDescriptor* key = currentKey(ctx)) reply = address(key->declaration);
      break;
    case property::kFileValue:
      if (auto value = runtime::fileValue(call.block)) reply = decimal(*value);
      break;
    case property::kLogFile:
      reply = logFileProperty(ctx);
      break;
    case property::kWatched:
      reply = flagText(ctx.optionFlags & kFlagWatched);
      break;
    case property::kHeld:
      reply = flagText(ctx.optionFlags & kFlagHeld);
      break;
    case property::kDeferredBuild:
      reply = flagText(ctx.optionFlags & kFlagBuildRunning);
      break;
    case property::kBuildProgress:
      // Reads 0 whenever no deferred build is running, whatever progressValue holds.
      reply = decimal((ctx.optionFlags & kFlagBuildRunning) ? ctx.progressValue : 0);
      break;
    case property::kDriverName:
      reply = kDriverName;
      break;
    case property::kCapability24:
      reply = flagText(hasCapability(24));
      break;
    case property::kKeyCount:
      reply = decimal(int64_t(ctx.keys.size()));
      break;
    case property::kBlobCount:
      reply = decimal(int64_t(blobCount(ctx)));
      break;
    case property::kMemoCount:
      // All entries of ctx.memos minus the BLOBs.
      reply = decimal(int64_t(ctx.memos.size() - blobCount(ctx)));
      break;
    case property::kFieldCount:
      reply = decimal(int64_t(ctx.fields.size()));
      break;
    case property::kEncrypt:
      reply = flagText(ctx.attributes & kContextEncrypt);
      break;
    case property::kDriverOptions:
      reply = ctx.driverOptions;
      break;
    case property::kOwner:
      reply = ctx.owner;
      break;
    case property::kName:
      reply = ctx.name;
      break;
    case property::kLabel:
      break;  // the driver holds no second name for a file
    case property::kOem:
      reply = flagText(ctx.attributes & kContextOem);
      break;
    case property::kReclaim:
      reply = flagText(ctx.attributes & kContextReclaim);
      break;
    case property::kLogDetails:
      reply = flagText(ctx.detailsFlag);
      break;
    case property::kCapability22:
      reply = flagText(hasCapability(22));
      break;
    case property::kDataFileSize: {
      TableState* table = tableStateOf(ctx);
      // The error comes inside a handled outcome, and the reply is left unchanged.
      if (table == nullptr || !table->dataFile) return {true, err::kFileNotOpen};
      reply = decimal(dataFileSize(*table->dataFile));
      break;
    }
    case property::kSupportsOperation:
      reply = flagText(reportsOperation(index));
      break;
    case property::kSupportsType:
      reply = flagText(reportsFieldType(index));
      break;
    case property::kRecordBuffer:
      // Three colon-separated parts: the context's buffer address, the record length and the
      // block's record address, for example "1234:80:5678".
      reply = address(ctx.recordBuffer) + ":" + decimal(ctx.recordLength) + ":" + address(call.block->record);
      break;
    case property::kThread:
      reply = flagText(ctx.attributes & kContextThread);
      break;
    case property::kCreate:
      reply = flagText(ctx.attributes & kContextCreate);
      break;
    default:
      return {};
  }
  return {true, 0};
}

PropertyOutcome setFileProperty(OperationCall& call, int32_t number, const std::string& value) {
  DriverContext& ctx = *call.context;
  switch (number) {
    case property::kFileValue: {
      // The open flag is required. A negative value removes the file value rather than storing it,
      // and answers kUnableToLogTransaction when the removal fails.
      if (!(ctx.optionFlags & kFlagOpen)) return {true, err::kFileNotOpen};
      const int32_t given = decimalValue(value);
      if (given < 0) return {true, runtime::removeFileValue(call.block) ? 0 : err::kUnableToLogTransaction};
      runtime::setFileValue(call.block, given);
      break;
    }
    case property::kLogLine:
      writeLogLine(ctx, value);
      break;
    case property::kLogFile:
      setLogFile(ctx, value);  // a name too long for the log is ignored
      break;
    case property::kLogDetails:
      setLogDetails(ctx, value);
      break;
    case property::kDeferredBuild:
      setDeferredBuild(ctx, decimalValue(value));
      break;
    case property::kEncrypt:
      setAttribute(ctx, kContextEncrypt, value);
      break;
    case property::kOem:
      // One attribute: on an open table it also decides how the next records, memos
      // and key values are converted.
      setAttribute(ctx, kContextOem, value);
      // Without a table state only the context attribute changes.
      if (TableState* table = tableStateOf(ctx)) table->oemTable = (ctx.attributes & kContextOem) != 0;
      break;
    case property::kDriverOptions:
      setMarkedText(ctx, ctx.driverOptions, kMarkDriverOptions, value);
      break;
    case property::kOwner:
      setMarkedText(ctx, ctx.owner, kMarkOwner, value);
      break;
    case property::kName:
      setMarkedText(ctx, ctx.name, kMarkName, value);
      break;
    default:
      // Properties that are only read here, such as kKeyCount, are not handled when written.
      return {};
  }
  return {true, 0};
}

}  // namespace kestrand
