/*
 * Builds data files of plain tables for the table tests and reads them back through the store
 * checker. makeTables takes each table through create, open, record append and close in turn.
 * fileRecords yields every key/data pair of a checked file, and tableRecords and tableNames filter
 * that list by the name-record key prefix.
 */
#include "tables/table_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/test_driver.h"
#include "filelayer/call_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "store/store_checker.h"
#include "tables/data_record_append.h"

namespace kestrand::testing_support {

void makeTables(const std::string& path, const std::vector<PlainTable>& tables, const std::string& password) {
  for (const PlainTable& table : tables) {
    DeclaredFile block(DeclaredFile::kTable, path + "\\!" + table.name, password);
    // The record length is raised to at least 8 so the 4-byte id and some text fit; the default of
    // 16 leaves 12 bytes for text.
    const uint32_t length = std::max<uint32_t>(table.recordLength, 8);
    block.declarePlainRecord(length);
    // ASSERT_EQ returns from this function on failure, so the tables after a failing one are not
    // made.
    ASSERT_EQ(block.create(), 0) << table.name;
    ASSERT_EQ(block.open(), 0) << table.name;
    ASSERT_EQ(appendDataRecords(*block.context(), table.records,
                                [&](uint32_t i, uint8_t* image) {
                                  // Example: for table "t" with i = 3 and length 16, bytes 0–3
                                  // hold 3 in native byte order and bytes 4–6 hold "t#3"; longer
                                  // text is cut at length - 4.
                                  std::memcpy(image, &i, 4);
                                  const std::string text = table.name + "#" + std::to_string(i);
                                  std::memcpy(image + 4, text.data(), std::min<std::size_t>(text.size(), length - 4));
                                }),
              0);
    ASSERT_EQ(block.close(), 0) << table.name;
  }
}

RecordList fileRecords(const std::string& path, const std::string& password) {
  StoreCheck check = checkDataFile(path, password, true);
  std::string problems;
  for (const std::string& problem : check.problems) problems += problem + "\n";
  // This check does not stop the test: the records are still returned when the file is not sound,
  // and the problems appear in the failure message.
  EXPECT_TRUE(check.sound()) << path << ":\n" << problems;
  return check.records;
}

RecordList tableRecords(const RecordList& all, const std::string& storedName) {
  RecordList out;
  const std::string nameKey = "\xFE" + storedName;
  auto name = std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.first == nameKey; });
  // The name record's data is taken as the 4-byte table number; a data size other than 4 yields an
  // empty list.
  if (name == all.end() || name->second.size() != 4) return out;
  out.push_back(*name);
  for (const auto& record : all) {
    // Records whose key is the table number followed by more bytes belong to the table; the name
    // record stays first in the output.
    if (record.first.compare(0, 4, name->second) == 0 && record.first.size() > 4) out.push_back(record);
  }
  return out;
}

std::vector<std::string> tableNames(const RecordList& all) {
  std::vector<std::string> names;
  for (const auto& record : all) {
    // Name records are those whose key starts with byte 0xFE; the name is the rest of the key, in
    // the order of all.
    if (!record.first.empty() && uint8_t(record.first[0]) == 0xFE) names.push_back(record.first.substr(1));
  }
  return names;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace kestrand::testing_support
