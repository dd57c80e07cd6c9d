// A table of the record tests: LONG ID, STRING(12) NAME, a unique key on ID and a
// NOCASE key with duplicates on NAME, opened on a fresh file; and what its file holds.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tables/table_records.h"
#include "tables/table_test_support.h"

namespace kestrand::testing_support {

class PeopleTable {
 public:
  // With nameKeyFirst the NAME key is declared before the ID key.
  explicit PeopleTable(const std::string& path, bool nameKeyFirst = false);

  // The record: LONG ID, STRING(12) NAME, 16 bytes.
  static std::vector<FieldDeclaration> declaration();

  void set(int32_t id, const std::string& name);
  int32_t id() const;
  std::string name() const;  // trailing blanks cut

  ErrorCode add(int32_t id, const std::string& name);
  RecordNumber current() const;  // the context's current record
  ErrorCode getByPointer(const RecordNumber& number);
  ErrorCode getByKey(KeyDeclaration& key);

  DeclaredFile table;
  KeyDeclaration* byId = nullptr;
  KeyDeclaration* byName = nullptr;
  std::string path;
};

// Every entry of the table's key `keyNumber`, in tree order: (record number, value).
std::vector<std::pair<uint32_t, std::string>> keyEntries(const RecordList& records, uint8_t keyNumber,
                                                         bool dupKey);
// The table's data records by native record number.
std::map<uint32_t, std::string> dataRecords(const RecordList& records);

}  // namespace kestrand::testing_support
