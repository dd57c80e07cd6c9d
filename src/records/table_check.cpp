/*
 * Checks a tables file read-only. checkTables opens it armed for checking, so corruption met in
 * the store throws DriverUnwind, which is caught and reported with the stage then under way.
 * checkOpenFile lists tables by their name records, reports shared numbers and records of unnamed
 * numbers, then audits each table. checkTable reads the definition, locale and counters first,
 * walks every record under the table's number once, dispatching on the type byte, and then
 * compares totals.
 */
#include "records/table_check.h"

#include <algorithm>
#include <map>

#include "records/key_entry.h"
#include "records/memo_store.h"
#include "records/table_audit.h"
#include "store/armed_for_check.h"
#include "store/byte_coding.h"
#include "store/key_space.h"
#include "store/read_access.h"
#include "store/record_tree.h"
#include "store/store_cursor.h"
#include "tables/definition_stream.h"

namespace kestrand {

namespace {

// Each kind's key is the table-owned prefix plus one subject byte for locale and counters records,
// or two bytes of block number for definition blocks.
constexpr uint32_t kLocaleKeyLength = kTableOwnedPrefixBytes + 1;
constexpr uint32_t kCountersKeyLength = kTableOwnedPrefixBytes + 1;
constexpr uint32_t kDefinitionKeyLength = kTableOwnedPrefixBytes + 2;

std::string hexByte(uint8_t byte) {
  // hexByte(0xA5) gives "0xA5".
  static const char digits[] = "0123456789ABCDEF";
  return std::string("0x") + digits[byte >> 4] + digits[byte & 15];
}

// Whether the key's entries can be made: a stored definition may declare a key whose
// entries no record could hold.
bool keyFits(TableAudit& audit, uint32_t k) {
  const KeyDescriptor& key = *audit.definition.keys[k];
  // Summed in 64 bits so a huge declared key length cannot wrap below the limit.
  if (uint64_t(keyEntryKeyLength(key)) + kRecordNumberBytes < kRecordLengthLimit) return true;
  audit.problem(audit.keyTitle(k) + ": its entries would be longer than a record can be");
  return false;
}

void readLocale(TableAudit& audit) {
  RecordPtr probe = localeRecord(audit.number);
  const StoreRecord* stored = findExact(audit.dataFile, *probe);
  // A missing locale record is only a note; the runtime's tables stay in audit.locale.
  if (stored == nullptr) {
    audit.note("no locale record: its keys are checked with the current character tables");
    return;
  }
  if (stored->dataLength() != kLocaleRecordBytes) {
    audit.problem("its locale record holds " + std::to_string(stored->dataLength()) + " bytes, " +
                  std::to_string(kLocaleRecordBytes) + " expected");
    return;
  }
  const uint8_t* data = stored->bytes() + stored->keyLength;
  // The first data byte marks an OEM table and the rest holds the stored character tables.
  audit.oemTable = data[0] != 0;
  audit.locale = runtime::LocaleTables::parse(data + 1);
}

// The counters of the data (none when missing) and of each key.
std::optional<uint32_t> readCounters(TableAudit& audit) {
  // A missing counters record is silently null; one too short is reported and then treated as
  // missing.
  auto counters = [&](uint8_t subject) -> const StoreRecord* {
    RecordPtr probe = countersRecord(audit.number, subject);
    const StoreRecord* stored = findExact(audit.dataFile, *probe);
    if (stored != nullptr && stored->dataLength() < kCountersDataBytes) {
      audit.problem("a counters record of " + std::to_string(stored->dataLength()) + " data bytes");
      return nullptr;
    }
    return stored;
  };
  // keys is sized only by readDefinition, which checkTable runs first; without a definition no key
  // counters are read.
  for (uint32_t k = 0; k < audit.keys.size(); ++k) {
    if (const StoreRecord* stored = counters(uint8_t(k))) {
      audit.keys[k].hasCounters = true;
      audit.keys[k].counted = countersCount(*stored);
      audit.keys[k].incompleteFrom = countersSecondWord(*stored);
    }
  }
  const StoreRecord* data = counters(kDataRecordType);
  return data != nullptr ? std::optional(countersCount(*data)) : std::nullopt;
}

void readDefinition(TableAudit& audit) {
  RecordPtr first = definitionBlock(audit.number, 0, 0);
  // Block 0 is looked for separately so that a table with no definition at all is told apart from
  // one whose definition fails to read.
  if (findExact(audit.dataFile, *first) == nullptr) {
    audit.problem("no definition");
    return;
  }
  if (readStoredDefinition(audit.definition, audit.dataFile, audit.number) != kDefinitionMatches) {
    audit.problem("its definition cannot be read");
    return;
  }
  // Read, every field lies inside the record.
  audit.definitionRead = true;
  audit.keys.resize(audit.definition.keys.size());
  for (uint32_t k = 0; k < audit.keys.size(); ++k) {
    // Dynamic keys, and keys whose entries could not fit a record, are not compared with the
    // records.
    audit.keys[k].checked = !audit.definition.keys[k]->isDynamic() && keyFits(audit, k);
  }
}

// The definition blocks: numbered from 0 without gaps, all full but the last. Their
// numbers are stored low byte first, so the walk meets them out of order past 256.
class DefinitionBlocks {
 public:
  explicit DefinitionBlocks(TableAudit& audit) : audit_(audit) {}
  void block(const StoreRecord& block) {
    if (block.keyLength != kDefinitionKeyLength) {
      audit_.problem("a definition block with a key of " + std::to_string(block.keyLength) + " bytes");
      return;
    }
    // The block number is the two bytes after the prefix, low byte first; it is paired with the
    // block's data length.
    blocks_.emplace_back(loadLe16(block.bytes() + kTableOwnedPrefixBytes), block.dataLength());
  }
  void finish() {
    // Sorting restores number order. For blocks 0, 1 and 3, the check at index 2 expects 2 and
    // reports block 2 missing.
    std::sort(blocks_.begin(), blocks_.end());
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const auto [number, length] = blocks_[i];
      if (number != (i == 0 ? 0u : blocks_[i - 1].first + 1u)) {
        audit_.problem("definition block " + std::to_string(i == 0 ? 0u : blocks_[i - 1].first + 1u) + " missing");
      }
      // Every block but the last must hold exactly kDefinitionBlockBytes.
      if (i + 1 < blocks_.size() && length != kDefinitionBlockBytes) {
        audit_.problem("definition block " + std::to_string(number) + " holds " + std::to_string(length) +
                       " bytes but is not the last");
      }
    }
  }

 private:
  TableAudit& audit_;
  std::vector<std::pair<uint32_t, uint32_t>> blocks_;  // number, bytes
};

void checkTable(DataFile& dataFile, TableCheck& out) {
  const TableNumber number = tableNumberFrom(out.number);
  TableAudit audit(dataFile, number, out);
  // The definition comes first, since readCounters and the walk size and judge keys by it.
  readDefinition(audit);
  readLocale(audit);
  const std::optional<uint32_t> dataCount = readCounters(audit);

  MemoSegmentAudit memos(audit);
  DefinitionBlocks definition(audit);
  std::vector<uint64_t> undeclaredEntries;
  std::map<std::string, uint64_t> unknown;
  // The walk takes every record whose key begins with the table number, so kinds arrive in key
  // order and key entries come before data records.
  RecordWalk walk(dataFile, number.data(), kTableNumberBytes);
  for (RecordPtr x = walk.next(); x != nullptr; x = walk.next()) {
    const uint8_t type = x->keyLength > kTableNumberBytes ? x->bytes()[kTableNumberBytes] : 0;
    if (x->keyLength <= kTableNumberBytes) {
      ++unknown["with a key of " + std::to_string(x->keyLength) + " bytes"];
    } else if (type <= kLastKeyEntryType) {
      // Without a definition no key is known, so entries are neither counted nor reported.
      if (!audit.definitionRead) continue;
      if (type < audit.keys.size()) {
        countKeyEntry(audit, *x);
      } else {
        // Entries of undeclared keys are tallied by key number, with the vector grown to reach
        // that number.
        if (undeclaredEntries.size() <= type) undeclaredEntries.resize(type + 1u);
        ++undeclaredEntries[type];
      }
    } else if (type == kDataRecordType) {
      // Every data record counts toward the total compared with the data counter, including
      // malformed ones and those of a table whose definition was not read.
      ++out.records;
      RecordNumber record{};
      if (x->keyLength != kTableOwnedPrefixBytes + record.size()) {
        audit.problem("a data record with a key of " + std::to_string(x->keyLength) + " bytes");
        continue;
      }
      std::copy_n(x->bytes() + kTableOwnedPrefixBytes, record.size(), record.begin());
      if (!audit.definitionRead) continue;
      if (x->dataLength() != audit.definition.recordLength) {
        audit.problem("record " + std::to_string(nativeRecordNumber(record)) + " holds " +
                      std::to_string(x->dataLength()) + " bytes, the table's records " +
                      std::to_string(audit.definition.recordLength));
      } else {
        // Only records of the table's exact length are turned into images and checked against
        // their key entries.
        auditRecordEntries(audit, record, audit.ansiImage(x->dataBytes()));
      }
    } else if (type == kCountersRecordType) {
      const uint8_t subject = x->keyLength == kCountersKeyLength ? x->bytes()[kTableOwnedPrefixBytes] : 0;
      if (x->keyLength != kCountersKeyLength) {
        ++unknown["counters with a key of " + std::to_string(x->keyLength) + " bytes"];
      } else if (audit.definitionRead && subject != kDataRecordType && subject >= audit.keys.size()) {
        audit.problem("counters of key number " + std::to_string(subject) + ", which the table does not declare");
      }
    } else if (type == kDefinitionBlockType) {
      definition.block(*x);
    } else if (type == kLocaleRecordType) {
      // Any other key length or subject byte makes it a locale record of no known kind.
      if (x->keyLength != kLocaleKeyLength || x->bytes()[kTableOwnedPrefixBytes] != 0x01) {
        ++unknown["locale with another key"];
      }
    } else if (type == kMemoSegmentType) {
      if (audit.definitionRead) memos.segment(*x);
    } else {
      ++unknown["of type " + hexByte(type)];
    }
  }
  // Both finishers run after the walk, so the last memo and the gaps among blocks are judged.
  memos.finish();
  definition.finish();

  for (std::size_t k = 0; k < undeclaredEntries.size(); ++k) {
    if (undeclaredEntries[k] == 0) continue;
    audit.problem(counted(undeclaredEntries[k], "entry", "entries") + " of key number " + std::to_string(k) +
                  ", which the table does not declare");
  }
  // The map orders the unknown kinds by their description, so the report comes out the same each
  // run.
  for (const auto& [what, count] : unknown) {
    audit.problem(counted(count, "record", "records") + " of no known kind " + what);
  }
  if (!dataCount) {
    audit.problem("no counters record of its data");
  } else if (*dataCount != out.records) {
    audit.problem("its data counter says " + std::to_string(*dataCount) + " records, it holds " +
                  std::to_string(out.records));
  }
  // Key totals need the declared keys, so they run only with a definition.
  if (audit.definitionRead) auditKeyTotals(audit);
  audit.finish();
}

// The tables by their name records, in name order.
std::vector<TableCheck> namedTables(DataFile& dataFile, std::vector<std::string>& problems) {
  std::vector<TableCheck> tables;
  // The search starts at the name record of the empty name; when none is stored, the first key
  // after it is taken.
  RecordPtr probe = tableNameRecord("");
  const StoreRecord* stored = findExact(dataFile, *probe);
  RecordPtr position;
  if (stored == nullptr) stored = findAfter(dataFile, *probe);
  while (stored != nullptr && isTableNameKey(stored->bytes(), stored->keyLength)) {
    TableCheck table;
    // The name is the key after its first byte.
    table.name.assign(reinterpret_cast<const char*>(stored->bytes()) + 1, stored->keyLength - 1u);
    if (stored->dataLength() != kTableNumberBytes) {
      problems.push_back("the name record of table " + table.name + " holds " + std::to_string(stored->dataLength()) +
                         " bytes, not a table number");
    } else {
      table.number = nativeTableNumber(storedTableNumber(*stored));
      tables.push_back(std::move(table));
    }
    // The key is copied so the next search starts from a key of its own, independent of the stored
    // record just read.
    position = copyKey(*stored);
    stored = findAfter(dataFile, *position);
  }
  // After the last name record only the transaction marker's one-byte key may follow.
  if (stored != nullptr && !(stored->keyLength == 1 && stored->bytes()[0] == kTransactionMarkerKeyByte)) {
    problems.push_back("records of no known kind after the table names");
  }
  return tables;
}

void checkSharedNumbers(const std::vector<TableCheck>& tables, std::vector<std::string>& problems) {
  std::map<uint32_t, std::string> byNumber;
  for (const TableCheck& table : tables) {
    // The first table with a number keeps it, and each later one is reported against that first.
    auto [at, added] = byNumber.emplace(table.number, table.name);
    if (!added) {
      problems.push_back("tables " + at->second + " and " + table.name + " name the same table number " +
                         std::to_string(table.number));
    }
  }
}

// Records of table numbers that no name names: what they are, by kind.
void checkOrphans(DataFile& dataFile, const std::vector<TableCheck>& tables, std::vector<std::string>& problems) {
  std::vector<uint32_t> named;
  for (const TableCheck& table : tables) named.push_back(table.number);
  std::sort(named.begin(), named.end());

  StoreCursor cursor;
  cursorInit(cursor, dataFile);
  const uint8_t none = 0;
  cursorSet(cursor, makeStoreRecord(&none, 0, &none, 0), false);  // the sentinel's empty key
  std::optional<uint32_t> current;
  static constexpr const char* kKinds[][2] = {
      {"key entry", "key entries"},         {"data record", "data records"},
      {"counters record", "counters records"}, {"definition block", "definition blocks"},
      {"locale record", "locale records"},  {"memo segment", "memo segments"},
      {"record of no known kind", "records of no known kind"}};
  std::map<int, uint64_t> kinds;  // by kind, in that order
  auto report = [&] {
    if (!current || kinds.empty()) return;
    std::string what;
    for (const auto& [kind, count] : kinds) {
      what += (what.empty() ? "" : ", ") + counted(count, kKinds[kind][0], kKinds[kind][1]);
    }
    problems.push_back("records of table number " + std::to_string(*current) + ", which no table name names: " + what);
    kinds.clear();
  };
  for (StoreRecord* x = cursorStep(cursor, true); x != nullptr; x = cursorStep(cursor, true)) {
    // Table-name keys and anything above them end the walk.
    if (x->keyLength >= 1 && x->bytes()[0] >= kTableNameKeyByte) break;
    if (x->keyLength < kTableNumberBytes) {
      problems.push_back("a record of no known kind, with a key of " + std::to_string(x->keyLength) + " bytes");
      continue;
    }
    const uint32_t number = loadBe32(x->bytes());
    if (number != current) {
      report();
      current = number;
    }
    if (std::binary_search(named.begin(), named.end(), number)) {
      // On from the named table's last record: the last below the next table number.
      const TableNumber next = tableNumberFrom(number + 1);
      // The last key before the bare prefix of the next number is the named table's last record;
      // the next step leaves the table.
      RecordPtr above = makeStoreRecord(next.data(), kTableNumberBytes, nullptr, 0);
      const StoreRecord* last = findBefore(dataFile, *above);
      // No record before that prefix means nothing remains to walk.
      if (last == nullptr) break;
      cursorSet(cursor, copyKey(*last), false);
      continue;
    }
    const uint8_t type = x->keyLength > kTableNumberBytes ? x->bytes()[kTableNumberBytes] : 0xFF;
    const int kind = type <= kLastKeyEntryType      ? 0
                     : type == kDataRecordType      ? 1
                     : type == kCountersRecordType  ? 2
                     : type == kDefinitionBlockType ? 3
                     : type == kLocaleRecordType    ? 4
                     : type == kMemoSegmentType     ? 5
                                                    : 6;
    // The kind counts for the current table number are reported when the number changes, and once
    // more after the loop.
    ++kinds[kind];
  }
  report();
  cursorReset(cursor);
}

// `stage` says what is being looked at, for a report that stops the check.
void checkOpenFile(DataFile& dataFile, TablesCheck& out, std::string& stage) {
  stage = "the table names";
  out.tables = namedTables(dataFile, out.problems);
  checkSharedNumbers(out.tables, out.problems);
  stage = "the records of unnamed table numbers";
  checkOrphans(dataFile, out.tables, out.problems);
  for (TableCheck& table : out.tables) {
    stage = "table " + table.name;
    checkTable(dataFile, table);
  }
}

}  // namespace

// Sound only when the file opened, the file-level checks found nothing and every table is sound.
bool TablesCheck::sound() const {
  return openError == 0 && problems.empty() &&
         std::all_of(tables.begin(), tables.end(), [](const TableCheck& table) { return table.sound(); });
}

TablesCheck checkTables(const std::string& path, const std::string& password) {
  TablesCheck out;
  // armed stays in scope for the whole check, so corruption met while reading throws DriverUnwind
  // rather than returning.
  ArmedForCheck armed;
  ReadAccess access;
  std::string stage = "the file's header";
  try {
    out.openError = access.open(path, password);
    // A failed open ends the check with no problems listed; openError alone makes the result
    // unsound.
    if (out.openError != 0) return out;
    checkOpenFile(access.file, out, stage);
  } catch (const DriverUnwind& unwind) {
    // Problems found before the throw are kept, and the report number is added with the stage
    // under way.
    out.problems.push_back("the check stopped at corruption report " + std::to_string(unwind.report) + " in " + stage);
  }
  return out;
}

}  // namespace kestrand
