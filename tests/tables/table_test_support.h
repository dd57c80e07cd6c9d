// Shared helpers of the table tests: a table as a program declares it, data files of
// plain tables with records, and the records a file holds as the checker reads them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/declared_file.h"
#include "filelayer/file_control_block.h"
#include "store/store_test_support.h"
#include "support/temp_dir.h"

namespace kestrand::testing_support {

struct PlainTable {
  std::string name;
  uint32_t records = 0;
  uint32_t recordLength = 16;
};

// Creates each table (replacing one of that name) with its records: LONG ID, STRING
// TEXT. Fails the test when a step fails.
void makeTables(const std::string& path, const std::vector<PlainTable>& tables, const std::string& password = "");

using RecordList = std::vector<std::pair<std::string, std::string>>;  // key, data

// Every record of a settled file in key order; the checker must find the file sound.
RecordList fileRecords(const std::string& path, const std::string& password = "");
// The stored table's records: its name record and every record keyed by its number
// (empty when the name is not there).
RecordList tableRecords(const RecordList& all, const std::string& storedName);
// The stored names of the tables, in order.
std::vector<std::string> tableNames(const RecordList& all);

bool fileExists(const std::string& path);

// The driver tests' fixture with a fresh directory.
class TableTest : public DriverTest {
 protected:
  std::string file(const std::string& name) const { return dir_.file(name); }
  TempDir dir_;
};

}  // namespace kestrand::testing_support
