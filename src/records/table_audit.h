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
#include "store/store_cursor.h"
#include "tables/table_records.h"

namespace kestrand {

inline constexpr std::size_t kMaxProblemsPerTable = 100;

// "1 entry", "3 entries".
std::string counted(uint64_t n, const char* one, const char* many);

struct KeyAudit {
  bool checked = false;      // its entries are compared with the records
  bool hasCounters = false;
  uint32_t counted = 0;      // what its counter says
  uint32_t incompleteFrom = 0;  // its counters' second word: 0 when complete
  uint64_t entries = 0;      // entries found
  uint64_t entriesJudged = 0;  // ... of them, well formed and of records below the mark
  uint64_t recordsFound = 0;   // records below the mark whose own entry was found
};

// Copies of the stored records whose keys begin with a prefix, in key order. Each is a
// copy, since a lookup between two steps may let the page of a stored record go.
class RecordWalk {
 public:
  RecordWalk(DataFile& dataFile, const uint8_t* prefix, uint32_t length);
  ~RecordWalk();
  RecordWalk(const RecordWalk&) = delete;
  RecordWalk& operator=(const RecordWalk&) = delete;

  RecordPtr next();  // null after the last

 private:
  RecordPtr prefix_;
  StoreCursor cursor_;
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

// Key entries. The walk meets a table's entries before its records: each entry is
// counted (and its length checked) then, and each record's own entries are looked up
// when the walk meets the record. A key whose entries below its mark are exactly the
// records' own is sound; only when there are more is each entry compared with its
// record, to name the wrong ones, so that a sound key costs no lookup per entry.
void countKeyEntry(TableAudit& audit, const StoreRecord& entry);
void auditRecordEntries(TableAudit& audit, const RecordNumber& number, const std::vector<uint8_t>& image);
// After the walk: the entries of a key that has too many, counters against entries,
// completeness.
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
