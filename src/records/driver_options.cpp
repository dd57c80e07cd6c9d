#include "records/driver_options.h"

#include <cctype>
#include <charconv>
#include <string_view>

#include "filelayer/mode_word.h"
#include "records/counters.h"
#include "records/property_text.h"
#include "runtime/program_queue.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"
#include "store/transaction.h"
#include "tables/data_file_registry.h"
#include "tables/table_name.h"
#include "tables/table_records.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {

constexpr std::string_view kNextName = "PNM=";
constexpr std::string_view kListNames = "PNMQ=";
constexpr std::string_view kControlFile = "TCF";
constexpr std::string_view kFullBuildOption = "FULLBUILD";
constexpr std::string_view kFlagsOption = "FLAGS";
constexpr uint32_t kListingMode = mode::kReadOnly | mode::kDenyNone;

bool beginsWithAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// What follows `option` when the character right after it is "=", else none.
std::optional<std::string> valueAfter(std::string_view text, std::size_t optionEnd) {
  if (optionEnd >= text.size() || text[optionEnd] != '=') return std::nullopt;
  return std::string(text.substr(optionEnd + 1));
}

// The name of the table whose name record follows `name` in key order, or none. No
// stored name is longer than kMaxTableNameLength, so cutting a longer text there finds
// the same next name, and keeps the probe within what a record can hold.
std::optional<std::string> tableNameAfter(DataFile& dataFile, std::string_view name) {
  RecordPtr probe = tableNameRecord(name.substr(0, kMaxTableNameLength));
  const StoreRecord* next = findAfter(dataFile, *probe);
  if (next == nullptr || !isTableNameKey(next->bytes(), next->keyLength)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(next->bytes()) + 1, next->keyLength - 1u);
}

std::string nextTableName(DriverContext& ctx, std::string_view after) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr || !table->dataFile) return "";
  return tableNameAfter(*table->dataFile, after).value_or("");
}

// Every table name of the context's data file into the queue: the open table's data
// file, or the file its name names, opened for reading while others may do anything.
// A queue the runtime did not issue, and a file that cannot be opened, get nothing.
void listTableNames(DriverContext& ctx, std::string_view handleText) {
  runtime::QueueHandle handle = 0;
  std::from_chars(handleText.data(), handleText.data() + handleText.size(), handle);
  if (!runtime::isQueue(handle)) return;
  DataFileHandle opened;
  DataFile* dataFile = nullptr;
  if (TableState* table = tableStateOf(ctx); table != nullptr && table->dataFile) {
    dataFile = table->dataFile.get();
  } else {
    TableName name;
    if (splitTableName(ctx.name, name) != 0) return;
    if (opened.acquire(resolveDataFilePath(name.path), ctx.owner, kListingMode) != 0) return;
    dataFile = opened.get();
  }
  // A table may have the empty name, whose record is the probe the walk starts after.
  if (findExact(*dataFile, *tableNameRecord("")) != nullptr) runtime::addQueueEntry(handle, "");
  std::string current;
  while (std::optional<std::string> next = tableNameAfter(*dataFile, current)) {
    runtime::addQueueEntry(handle, *next);
    current = std::move(*next);
  }
  opened.reset();
}

std::string controlFileOption(const std::optional<std::string>& value) {
  TransactionSet& set = transactionSet();
  std::string reply = set.explicitName.value_or("");
  if (value && !setControlFileName(set, *value)) return "";
  return reply;
}

std::string fullBuildOption(DriverContext& ctx, const std::optional<std::string>& value) {
  std::string reply = ctx.fullBuild ? "ON" : "OFF";
  if (value) ctx.fullBuild = beginsWithAnyCase(*value, "ON");
  return reply;
}

// The user flags live in the second word of the table's data counters record, which is
// made (both words 0) when it is missing. Only a table open for writing is changed.
std::string flagsOption(DriverContext& ctx, const std::optional<std::string>& value) {
  TableState* table = tableStateOf(ctx);
  if (table == nullptr || !table->dataFile || !table->dataCursor) return "";
  const bool writable = (ctx.optionFlags & kFlagWritable) != 0;
  if (value && !writable) return "";
  StoreCursor& counters = *table->dataCursor;
  uint32_t flags = 0;
  if (writable) {
    beginWrite(*table->dataFile);
    flags = lowerSecondWord(counters, table->tableNumber, kDataRecordType, 0, true);
    if (value) lowerSecondWord(counters, table->tableNumber, kDataRecordType, uint32_t(decimalValue(*value)), false);
  } else {
    flags = secondWord(counters);
  }
  return std::to_string(int32_t(flags));
}

}  // namespace

ErrorCode sendOption(OperationCall& call) {
  DriverContext& ctx = *call.context;
  const std::string_view text = call.text1;
  std::size_t at = 0;
  if ((at = text.find(kNextName)) != std::string_view::npos) {
    call.textResult = nextTableName(ctx, text.substr(at + kNextName.size()));
  } else if ((at = text.find(kListNames)) != std::string_view::npos) {
    listTableNames(ctx, text.substr(at + kListNames.size()));
  } else if ((at = text.find(kControlFile)) != std::string_view::npos) {
    call.textResult = controlFileOption(valueAfter(text, at + kControlFile.size()));
  } else if (beginsWithAnyCase(text, kFullBuildOption)) {
    call.textResult = fullBuildOption(ctx, valueAfter(text, kFullBuildOption.size()));
  } else if (beginsWithAnyCase(text, kFlagsOption)) {
    call.textResult = flagsOption(ctx, valueAfter(text, kFlagsOption.size()));
  }
  return 0;
}

std::string fullBuildProperty(const DriverContext& ctx) { return flagText(ctx.fullBuild); }

void setFullBuildProperty(DriverContext& ctx, const std::string& value) { ctx.fullBuild = !value.empty(); }

}  // namespace kestrand
