// The values of the records of an opened table, in export order: one per flat column
// (fields, GROUPs flattened, arrays element by element), then one per memo or BLOB.
// A stored value that becomes null is reported through the warning callback with the
// record's number, so that nothing is exported wrong without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/kst/columns.h"
#include "app/kst/field_values.h"
#include "app/kst/opened_table.h"

namespace kestrand::kst {

class RecordValues {
 public:
  using Warning = std::function<void(const std::string& message)>;

  RecordValues(OpenedTable& table, Warning warning);

  const std::vector<Leaf>& leaves() const { return leaves_; }
  const std::vector<FlatColumn>& columns() const { return columns_; }
  // The column names: the flat columns', then the memos' (UTF-8).
  std::vector<std::string> names() const;

  // Decodes the record the table just read.
  void take();
  const std::vector<Value>& fields() const { return fields_; }
  const std::vector<Value>& memos() const { return memos_; }

 private:
  OpenedTable& table_;
  Warning warning_;
  std::vector<Leaf> leaves_;
  std::vector<FlatColumn> columns_;
  std::vector<Value> fields_;
  std::vector<Value> memos_;
  uint64_t row_ = 0;  // of the record taken last, from 1
};

}  // namespace kestrand::kst
