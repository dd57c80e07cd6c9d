// The audit of one table by the table check (table_check.h): what it knows of the
// table while it walks the table's records in key order, and the two audits that look
// past a single record (its key entries and its memo segments). Only the table check
// uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/driver_context.h"
#include "records/key_value.h"
#include "records/table_check.h"
#include "runtime/locale_tables.h"
#include "store/data_file.h"
#include "tables/table_records.h"

namespace kestrand {

inline constexpr std::size_t kMaxProblemsPerTable = 100;

struct KeyAudit {
  bool checked = false;      // its entries are compared with the records
  bool hasCounters = false;
  uint32_t counted = 0;      // what its counter says
  uint32_t incompleteFrom = 0;  // its counters' second word: 0 when complete
  uint64_t entries = 0;      // entries found
};

class TableAudit {
 public:
  TableAudit(DataFile& dataFile, const TableNumber& number, TableCheck& out);

  DataFile& dataFile;
  const TableNumber number;
  TableCheck& out;
  DriverContext definition;    // the stored definition; valid when definitionRead
  bool definitionRead = false;
  runtime::LocaleTables locale;  // the table's stored character tables, else the runtime's
  bool oemTable = false;
  std::vector<KeyAudit> keys;  // by key number, when the definition was read

  void problem(const std::string& text);
  void note(const std::string& text);
  // Closes the list of problems: the count of those left out.
  void finish();

  std::string keyTitle(uint32_t k) const;
  std::string memoTitle(uint32_t m) const;
  KeyCollation collation() const { return KeyCollation{locale, oemTable}; }

  // A stored image (the table's record length of bytes) in ANSI form.
  std::vector<uint8_t> ansiImage(const uint8_t* stored) const;
  // The record's image in ANSI form, or none when the table has no data record of that
  // number; none too, with `exists` set, for one of another length than the table's
  // records (which the walk reports by itself).
  std::optional<std::vector<uint8_t>> recordImage(const RecordNumber& number, bool& exists);
  // The key's entry for the image, none when its value is null under OPT.
  RecordPtr expectedEntry(uint32_t k, const std::vector<uint8_t>& image, const RecordNumber& number) const;

 private:
  std::size_t leftOut_ = 0;
};

// Key entries: an entry met in the walk, and a data record's entries looked up.
void auditKeyEntry(TableAudit& audit, const StoreRecord& entry);
void auditRecordEntries(TableAudit& audit, const RecordNumber& number, const std::vector<uint8_t>& image);
// After the walk: counters against entries, completeness.
void auditKeyTotals(TableAudit& audit);

// Memo segments, met in key order: each record's memos, each memo's segments in turn.
class MemoSegmentAudit {
 public:
  explicit MemoSegmentAudit(TableAudit& audit) : audit_(audit) {}
  void segment(const StoreRecord& segment);
  // After the last segment.
  void finish();

 private:
  void closeMemo();
  std::string where() const;

  TableAudit& audit_;
  bool open_ = false;
  RecordNumber record_{};
  uint32_t memo_ = 0;
  bool recordChecked_ = false;  // whether the data record of record_ was looked up
  uint32_t nextSegment_ = 0;
  uint64_t content_ = 0;        // content bytes so far
  std::optional<uint32_t> blobSize_;  // what a BLOB's first segment states
  std::optional<uint32_t> shortSegment_;  // the last segment, when it held fewer than 256
  uint32_t shortBytes_ = 0;
  std::vector<uint64_t> undeclared_;  // segments of memo numbers the table lacks
};

}  // namespace kestrand
