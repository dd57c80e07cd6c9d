// The check of a data file's tables, beside the structural check of the file
// (store/store_checker.h): per table, what its records, keys, memos and counters must
// say of each other.
//
//   counters   the data counter equals the data records; each key's counter equals its
//              entries
//   keys       every key is complete (its counters say so) and holds one entry per
//              record whose value is not null (an OPT key none for a blank value), each
//              entry matching its record's current value; of a key marked incomplete
//              only the records below the mark are judged. An incomplete key is damage,
//              an INDEX that is not built a note; a dynamic index lives in memory only
//   memos      every memo's and BLOB's segments are whole: numbered from 0 without
//              gaps, 256 content bytes each but the last, a BLOB's adding up to the
//              size its first segment states, a memo's within its declared size, and
//              each belonging to a record that exists
//   orphans    key entries, memo segments, locale and definition records of a table
//              number that no table name names
//
// The check reads as a reader does: read only, deny none, one reader slot held from
// start to end (so a commit of another process waits for it and every table is seen
// in one state), never writing. The storage core's corruption reports are caught and
// become problems. Used by the kst tool's check and by tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filelayer/error_state.h"

namespace kestrand {

struct TableCheck {
  std::string name;     // as stored: upper-cased
  uint32_t number = 0;  // the table number
  uint64_t records = 0;  // data records found
  // Each names the table, and the key or memo it concerns; after a hundred the rest
  // are counted in one last line.
  std::vector<std::string> problems;
  std::vector<std::string> notes;  // worth knowing, not damage

  bool sound() const { return problems.empty(); }
};

struct TablesCheck {
  // The file could not be opened: 2 (File Not Found), 36 (Invalid Data File: not a data
  // file, or a wrong password), or another open error; nothing was checked.
  ErrorCode openError = 0;
  std::vector<TableCheck> tables;  // in the order of their names
  // What belongs to no named table: orphans, records of no known kind, table names
  // that share a number, and a corruption report that stopped the check.
  std::vector<std::string> problems;

  bool sound() const;
};

TablesCheck checkTables(const std::string& path, const std::string& password);

}  // namespace kestrand
