/*
 * Builds and lists tables of a sample data file through the driver's own entry points. buildTable
 * fills one file control block, then calls create, open, record append and close in that order,
 * and destroys the block on every path. listTables walks the table name records of an acquired
 * data file and reads each table's record count from its counters record.
 */
#include "sample_builder.h"

#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/full_name.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "store/key_space.h"
#include "store/record_tree.h"
#include "tables/data_file_registry.h"
#include "tables/data_record_append.h"
#include "tables/table_name.h"
#include "tables/table_records.h"

namespace kestrand::sample {

ErrorCode buildTable(const std::string& path, const SampleTable& table, const std::string& password) {
  const std::string fullName = path + std::string(kTableSeparator) + table.name;
  const RecordDeclaration record{table.fields.data(), uint32_t(table.fields.size())};
  std::vector<uint8_t> buffer(table.recordLength);
  FileControlBlock block;
  block.driver = kestrandDriverEntry;
  block.name = {fullName.c_str(), kTextNulTerminated};
  block.owner = {password.c_str(), kTextNulTerminated};
  // Encryption is requested only when a password is given.
  block.attributes = uint8_t(kAttrCreate | (password.empty() ? 0 : kAttrEncrypt));
  block.record = &record;
  block.recordLength = table.recordLength;
  // The block points at record and buffer, which stay alive until the block is destroyed at the
  // end of this function.
  block.recordBuffer = buffer.data();

  callDriver(opCreate, block);
  ErrorCode result = errorCode();
  if (result == 0) {
    callDriver(opOpen, block, {mode::kRemoveMode});
    result = errorCode();
  }
  // Close runs whenever open succeeded, but its error counts only if appending succeeded, so the
  // first failure is the one returned.
  if (result == 0) {
    result = appendDataRecords(*block.context, table.records, table.fill);
    callDriver(opClose, block);
    if (result == 0) result = errorCode();
  }
  // Destroy runs on every path, including after a failed create.
  callDriver(opDestroy, block, {0});
  return result;
}

ErrorCode listTables(const std::string& path, const std::string& password, std::vector<TableListing>& out) {
  std::string completed;
  if (ErrorCode error = completeFilePath(path, kDataFileExtension, completed)) return error;
  DataFile* dataFile = nullptr;
  ErrorCode result = acquireDataFile(resolveDataFilePath(completed), password, mode::kDenyNone, dataFile);
  if (result == 0) {
    // The probe uses an empty name, so an exact match or the next key after it is the first name
    // record.
    RecordPtr probe = tableNameRecord("");
    StoreRecord* name = findExact(*dataFile, *probe);
    if (name == nullptr) name = findAfter(*dataFile, *probe);
    // The walk stops at the first key that is not a table name key, or at the end.
    while (name != nullptr && isTableNameKey(name->bytes(), name->keyLength)) {
      TableListing table;
      table.name.assign(reinterpret_cast<const char*>(name->bytes()) + 1, name->keyLength - 1u);
      const TableNumber number = storedTableNumber(*name);
      table.tableNumber = nativeTableNumber(number);
      // The current key is copied so the walk can resume with findAfter after the counters lookup.
      RecordPtr next = copyKey(*name);
      RecordPtr countersProbe = countersRecord(number, kDataRecordType);
      // Without a counters record, the count keeps whatever value TableListing starts it with.
      if (const StoreRecord* counters = findExact(*dataFile, *countersProbe)) table.records = countersCount(*counters);
      out.push_back(std::move(table));
      name = findAfter(*dataFile, *next);
    }
  }
  releaseDataFile(*dataFile);
  return result;
}

}  // namespace kestrand::sample
