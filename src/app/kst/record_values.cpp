/*
 * Decodes each record an OpenedTable has just read into one Value per flat column and one per
 * memo, overwriting vectors sized once in the constructor. take() must follow each read of the
 * table. fields() and memos() then hold that record's values until the next take().
 */
#include "app/kst/record_values.h"

#include "app/kst/text_utf8.h"

namespace kestrand::kst {

RecordValues::RecordValues(OpenedTable& table, Warning warning)
    : table_(table), warning_(std::move(warning)), leaves_(leavesOf(table.definition())), columns_(flatColumns(leaves_)) {
  // These are sized once so that take() can overwrite them by index. fields_[c] always belongs to
  // columns_[c], and memos_[m] to the definition's memo m.
  fields_.resize(columns_.size());
  memos_.resize(table.definition().memos.size());
}

std::vector<std::string> RecordValues::names() const {
  std::vector<std::string> names;
  for (const FlatColumn& column : columns_) names.push_back(column.name);
  for (const StoredMemo& memo : table_.definition().memos) names.push_back(nameText(memo.name()));
  return names;
}

void RecordValues::take() {
  const TableDefinition& d = table_.definition();
  const uint8_t* record = table_.record();
  ++row_;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const FlatColumn& column = columns_[c];
    const StoredField& field = d.fields[column.field];
    // A member that reaches past its group's element could, in a later element, reach
    // past the record: such bytes are not the field's.
    if (uint64_t{column.offset} + field.elementSize() > d.recordLength) {
      fields_[c] = {ValueKind::null, {}, "lies beyond the record"};
    } else {
      fields_[c] = fieldValue(field, record + column.offset, d.oem);
    }
    // Only a value that carries a problem is reported. The message gives both the running row
    // count and the table's record number, so the record can be found either way.
    if (!fields_[c].problem.empty() && warning_) {
      warning_("row " + std::to_string(row_) + " (record number " + std::to_string(table_.recordNumber()) + "), " +
               column.name + ": " + fields_[c].problem + ", exported as null");
    }
  }
  // Memos are paired by position: memo m of the definition is decoded from table_.memo(m).
  for (std::size_t m = 0; m < memos_.size(); ++m) memos_[m] = memoValue(d.memos[m], table_.memo(m), d.oem);
}

}  // namespace kestrand::kst
