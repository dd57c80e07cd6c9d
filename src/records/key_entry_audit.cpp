// The key entries of the table check: each entry met must be the one its record makes
// now, and each record must have its entry in every key that is complete up to it.
#include <cstring>

#include "records/key_entry.h"
#include "records/table_audit.h"
#include "store/record_tree.h"

namespace kestrand {

namespace {

std::string numberText(const RecordNumber& number) { return std::to_string(nativeRecordNumber(number)); }

bool isDup(const KeyDescriptor& key) { return (key.flags & kKeyFlagDup) != 0; }

// Compares only the key part of two stored records, by length and then byte for byte. The data
// bytes are ignored, and for a unique key those are where wellFormed requires the record number to
// be.
bool sameKey(const StoreRecord& a, const StoreRecord& b) {
  return a.keyLength == b.keyLength && std::memcmp(a.bytes(), b.bytes(), a.keyLength) == 0;
}

// A zero mark means the key is complete, so every record is below it. With incompleteFrom 50,
// record 49 is judged and record 50 is not.
bool belowMark(const KeyAudit& tally, const RecordNumber& record) {
  return tally.incompleteFrom == 0 || nativeRecordNumber(record) < tally.incompleteFrom;
}

// The key part must have the length the key's entries have. The data must be empty for a DUP key
// and exactly the record number for any other key.
bool wellFormed(const KeyDescriptor& key, const StoreRecord& entry) {
  return entry.keyLength == keyEntryKeyLength(key) && entry.dataLength() == (isDup(key) ? 0u : kRecordNumberBytes);
}

// An entry below the mark compared with its record. Past the mark of an incomplete key
// nothing is judged: writes leave an INDEX's entries there as they were, and a BUILD
// that stopped may have left any.
void judgeEntry(TableAudit& audit, uint32_t k, const StoreRecord& entry) {
  const RecordNumber record = entryRecordNumber(entry);
  const std::string title = audit.keyTitle(k);
  bool exists = false;
  // When the record exists but no image comes back, nothing is reported here.
  const std::optional<std::vector<uint8_t>> image = audit.recordImage(record, exists);
  if (!image) {
    if (!exists) audit.problem(title + ": an entry for record " + numberText(record) + ", which does not exist");
    return;
  }
  // A null result means the record's value is null under OPT, so the record should have no entry
  // at all.
  RecordPtr expected = audit.expectedEntry(k, *image, record);
  if (expected == nullptr) {
    audit.problem(title + ": an entry for record " + numberText(record) + ", whose value is null (an OPT key holds none)");
  } else if (!sameKey(entry, *expected)) {
    audit.problem(title + ": the entry of record " + numberText(record) +
                  " does not match the record's value (out of date)");
  }
}

// Walks every stored record carrying this table's owned prefix for key k. Only well-formed entries
// below the mark are passed to judgeEntry, so each of them is named individually.
void judgeEntries(TableAudit& audit, uint32_t k) {
  uint8_t prefix[kTableOwnedPrefixBytes];
  putTableOwnedPrefix(prefix, audit.number.data(), uint8_t(k));
  const KeyDescriptor& key = *audit.definition.keys[k];
  RecordWalk walk(audit.dataFile, prefix, kTableOwnedPrefixBytes);
  for (RecordPtr entry = walk.next(); entry != nullptr; entry = walk.next()) {
    if (wellFormed(key, *entry) && belowMark(audit.keys[k], entryRecordNumber(*entry))) judgeEntry(audit, k, *entry);
  }
}

}  // namespace

void countKeyEntry(TableAudit& audit, const StoreRecord& entry) {
  // The key index is the byte that follows the table number in the entry's key.
  const uint32_t k = entry.bytes()[kTableNumberBytes];
  KeyAudit& tally = audit.keys[k];
  // Every entry is counted, even for unchecked or malformed entries. auditKeyTotals compares this
  // total with the counter.
  ++tally.entries;
  if (!tally.checked) return;
  if (!wellFormed(*audit.definition.keys[k], entry)) {
    audit.problem(audit.keyTitle(k) + ": an entry of " + std::to_string(entry.totalLength) +
                  " bytes, which is not the key's length");
    return;
  }
  // entriesJudged counts the entries that auditRecordEntries should later match one for one
  // through recordsFound.
  if (belowMark(tally, entryRecordNumber(entry))) ++tally.entriesJudged;
}

// Runs once per data record, with the record's image. For each checked key it looks up the exact
// entry the record should have. recordsFound counts the lookups that find the record's own entry.
void auditRecordEntries(TableAudit& audit, const RecordNumber& number, const std::vector<uint8_t>& image) {
  for (uint32_t k = 0; k < audit.keys.size(); ++k) {
    KeyAudit& tally = audit.keys[k];
    // Past the mark of an incomplete key an entry may be missing.
    if (!tally.checked || !belowMark(tally, number)) continue;
    RecordPtr expected = audit.expectedEntry(k, image, number);
    if (expected == nullptr) continue;
    // For a unique key the lookup matches on the value alone. A hit whose record number differs
    // therefore means that two records share a value.
    const StoreRecord* stored = findExact(audit.dataFile, *expected);
    if (stored == nullptr) {
      audit.problem(audit.keyTitle(k) + ": no entry for record " + numberText(number));
      continue;
    }
    const RecordNumber holder = entryRecordNumber(*stored);
    if (holder == number) {
      ++tally.recordsFound;
    } else {
      audit.problem(audit.keyTitle(k) + ": record " + numberText(number) + " has the value of the entry of record " +
                    numberText(holder) + " (a duplicate in a unique key)");
    }
  }
}

// Runs after every entry has been counted and every record audited. When entriesJudged and
// recordsFound differ, some entry has no record that matches it; for example, 10 judged against 9
// found. Only then does judgeEntries walk the key to name that entry.
void auditKeyTotals(TableAudit& audit) {
  for (uint32_t k = 0; k < audit.keys.size(); ++k) {
    const KeyAudit& tally = audit.keys[k];
    if (tally.checked && tally.entriesJudged != tally.recordsFound) judgeEntries(audit, k);
    const KeyDescriptor& key = *audit.definition.keys[k];
    const std::string title = audit.keyTitle(k);
    // A dynamic index keeps no entries in the data file, so any entry counted for it is a problem,
    // and its counters are not checked.
    if (key.isDynamic()) {
      if (tally.entries != 0) {
        audit.problem(title + ": " + std::to_string(tally.entries) +
                      " entries in the file, where a dynamic index keeps none");
      }
      continue;
    }
    if (!tally.hasCounters) {
      audit.problem(title + ": no counters record");
    } else if (tally.counted != tally.entries) {
      audit.problem(title + ": its counter says " + std::to_string(tally.counted) + " entries, it holds " +
                    std::to_string(tally.entries));
    }
    // A zero mark means the key is complete, so there is nothing more to report for it.
    if (tally.incompleteFrom == 0) continue;
    const std::string from = std::to_string(tally.incompleteFrom);
    // Being incomplete is expected of an INDEX key, so it only gets a note. Any other key is
    // reported as a problem.
    if ((key.flags & kKeyFlagIndex) != 0) {
      audit.note(title + ": INDEX not built for the records from " + from + " on");
    } else {
      audit.problem(title + ": incomplete from record " + from + " on (BUILD completes it)");
    }
  }
}

}  // namespace kestrand
