// What a REMOVE of one table would take out of its data file, found without changing
// the file: the dry run of a removal.
//
// How: the file is opened as a reader (read only, deny none) and the removal is made in
// that reader's own cache only, as REMOVE makes it (name record, locale record, then
// every record of the table number, from the last to the first); then the commit's
// placement is run on it in memory (every changed page given a slot of its new size,
// regions compacted) to learn where the file would end, and everything is dropped
// unwritten. Counting the records alone could not tell the pages given back: they
// depend on how the emptied and shrunken pages fall into size classes and how the
// regions then close up, which only that placement knows. The reader slot is held
// throughout, so no commit of another process comes between the counting and the
// placement; the file is open read only, so nothing can be written.
#pragma once

#include <cstdint>
#include <string>

#include "filelayer/error_state.h"

namespace kestrand {

struct RemovalPreview {
  // 0; 2 (File Not Found) for a missing file or table; the error of opening the file
  // (36 Invalid Data File for a wrong password); 90 (File System Error) when a
  // corruption report stopped the dry run, its number in `report`.
  ErrorCode error = 0;
  int32_t report = 0;

  std::string tableName;  // as stored: upper-cased
  uint32_t tableNumber = 0;

  // The records that would go, by kind; the name record is one more.
  uint64_t dataRecords = 0;
  uint64_t keyEntries = 0;
  uint64_t memoSegments = 0;
  uint64_t countersRecords = 0;
  uint64_t definitionBlocks = 0;
  uint64_t localeRecords = 0;
  uint64_t otherRecords = 0;  // of the table number, of no known kind
  uint64_t records() const {
    return 1 + dataRecords + keyEntries + memoSegments + countersRecords + definitionBlocks + localeRecords +
           otherRecords;
  }

  // The last table: REMOVE deletes the whole file.
  bool deletesFile = false;
  // The file's size and its tree's pages now, and what the removal leaves (0 when the
  // file goes). The removal's close cuts the file after its last used page.
  uint64_t fileBytesBefore = 0;
  uint64_t fileBytesAfter = 0;
  uint32_t pagesBefore = 0;
  uint32_t pagesAfter = 0;
  uint32_t pagesGivenBack() const { return pagesBefore - pagesAfter; }
};

// The dry run of removing `table` (compared upper-cased, as REMOVE compares it) from the
// data file `path` (completed with ".KST" as a full table name's file part is).
RemovalPreview describeRemoval(const std::string& path, const std::string& table, const std::string& password);

}  // namespace kestrand
