// A data file of three tables with keys and memos of every kind the table check and
// the removal's dry run look at, made through the driver:
//   PEOPLE  LONG ID, STRING(12) NAME; unique BYID, BYNAME with duplicates and NOCASE;
//           40 records
//   NOTES   the same record, OEM; unique BYID, OPT BYNAME (blank for every fourth
//           record), LOOKUP an INDEX on NAME; memo TEXT(1000) of 600 characters for odd
//           IDs (three segments), BLOB PICTURE of 300 bytes for every third; 12 records
//   ORDERS  the same record; unique BYID; memo TEXT(400) of 300 characters (two
//           segments) for even IDs; 30 records
#pragma once

#include <string>

#include "tables/table_records.h"
#include "tables/table_test_support.h"

namespace kestrand::testing_support {

void makeShopFile(const std::string& path);

// The stored table's number, from its name record in `records`.
TableNumber tableNumberOf(const RecordList& records, const std::string& storedName);
// The key bytes as text, for the store's test helpers.
std::string keyText(const TableNumber& table, uint8_t type, const std::string& rest = "");
std::string recordNumberText(uint32_t number);

}  // namespace kestrand::testing_support
