/*
 * Answers the position and count queries for an open table. Each handler takes the table from the
 * call's context and returns kFileNotOpen when there is none or it has no data file. Otherwise it
 * writes its answer to the call's text or numeric result. Position texts start with the four
 * record-number bytes, and the key form appends the key's encoded value. sequencePosition builds
 * the same form from a sequence's probe entry.
 */
#include "records/positions.h"

#include <algorithm>

#include "records/counters.h"
#include "records/key_entry.h"
#include "records/key_tables.h"
#include "store/data_file_access.h"

namespace kestrand {

namespace {

// Null unless the context has a table and that table has a data file; every query here needs the
// data file.
TableState* openTable(const OperationCall& call) {
  TableState* table = tableStateOf(*call.context);
  return table != nullptr && table->dataFile ? table : nullptr;
}

std::string numberText(const RecordNumber& number) { return std::string(number.begin(), number.end()); }

}  // namespace

// Example: "AB" at length 4 gives "AB  ", and "ABCDEF" gives "ABCD".
std::string positionOfLength(std::string_view text, std::size_t length) {
  std::string position(text.substr(0, std::min(text.size(), length)));
  position.resize(length, ' ');
  return position;
}

std::string sequencePosition(const TableState& table, const KeyDescriptor* key) {
  if (!table.positionProbe) return {};
  const StoreRecord& probe = *table.positionProbe;
  std::string position = numberText(entryRecordNumber(probe));
  // The key value is appended only when the sequence runs by this same key. A sequence by another
  // key, or by file, gets the record number alone.
  if (key != nullptr && key == table.positionKey) {
    const uint8_t* value = entryKeyValue(probe);
    position.append(value, value + keyValueLength(*key));
  }
  return position;
}

ErrorCode positionFile(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  call.textResult = numberText(table->currentRecord);
  return 0;
}

ErrorCode positionKey(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr || call.key == nullptr) return err::kFileNotOpen;
  const DriverContext& ctx = *call.context;
  // The image as last read or written, not what the program has put in the buffer since.
  std::vector<uint8_t> image = table->savedImage;
  // Sized to the record length so encodeKeyValue always reads a full image; bytes the saved image
  // lacks become zero.
  image.resize(ctx.recordLength);
  std::string value(keyValueLength(*call.key), '\0');
  encodeKeyValue(*call.key, image.data(), reinterpret_cast<uint8_t*>(value.data()), keyCollation(*table));
  call.textResult = numberText(table->currentRecord) + value;
  return 0;
}

ErrorCode pointerFile(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  call.result = std::intptr_t{nativeRecordNumber(table->currentRecord)};
  return 0;
}

ErrorCode recordsFile(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr || !table->dataCursor) return err::kFileNotOpen;
  call.result = std::intptr_t{adjustCount(*table->dataCursor, 0)};
  return 0;
}

ErrorCode recordsKey(OperationCall& call) {
  TableState* table = openTable(call);
  // A key number outside keyStates is answered as file not open, the same as a missing table.
  if (table == nullptr || call.key == nullptr || call.key->number >= table->keyStates.size())
    return err::kFileNotOpen;
  call.result = std::intptr_t{adjustCount(table->keyStates[call.key->number]->countersCursor, 0)};
  return 0;
}

ErrorCode dataFileBytes(OperationCall& call) {
  TableState* table = openTable(call);
  if (table == nullptr) return err::kFileNotOpen;
  call.result = std::intptr_t{dataFileSize(*table->dataFile)};
  return 0;
}

}  // namespace kestrand
