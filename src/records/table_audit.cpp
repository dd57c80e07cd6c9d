/*
 * Helpers for auditing one table. RecordWalk steps a store cursor from a prefix key and yields
 * copies for as long as the keys begin with that prefix. TableAudit collects problems, capped at
 * kMaxProblemsPerTable, and notes prefixed with the table's name. It names keys and memos for
 * those reports and rebuilds record images and the key entries a record should have.
 */
#include "records/table_audit.h"

#include <cstring>

#include "records/convert_image.h"
#include "records/key_entry.h"
#include "store/record_tree.h"

namespace kestrand {

// counted(1, "entry", "entries") gives "1 entry"; 0 and 3 take the plural.
std::string counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

RecordWalk::RecordWalk(DataFile& dataFile, const uint8_t* prefix, uint32_t length)
    : prefix_(makeStoreRecord(prefix, length, nullptr, 0)) {
  cursorInit(cursor_, dataFile);
  // The cursor starts on the prefix key itself, so the first step yields the first stored key
  // after it.
  cursorSet(cursor_, copyKey(*prefix_), false);
}

RecordWalk::~RecordWalk() { cursorReset(cursor_); }

RecordPtr RecordWalk::next() {
  const StoreRecord* x = cursorStep(cursor_, true);
  // The walk ends at the first key that is shorter than the prefix or differs from it.
  if (x == nullptr || x->keyLength < prefix_->keyLength ||
      std::memcmp(x->bytes(), prefix_->bytes(), prefix_->keyLength) != 0) {
    return nullptr;
  }
  return copyStoreRecord(*x);
}

TableAudit::TableAudit(DataFile& file, const TableNumber& table, TableCheck& check)
    : dataFile(file), number(table), out(check), locale(runtime::currentLocaleTables()) {}

void TableAudit::problem(const std::string& text) {
  // Problems past the cap are only counted, and finish reports how many were left out.
  if (out.problems.size() < kMaxProblemsPerTable) {
    out.problems.push_back(out.name + ": " + text);
  } else {
    ++leftOut_;
  }
}

void TableAudit::note(const std::string& text) { out.notes.push_back(out.name + ": " + text); }

void TableAudit::finish() {
  if (leftOut_ != 0) out.problems.push_back(out.name + ": and " + std::to_string(leftOut_) + " more problems");
  // Zeroed so a second finish adds no second line.
  leftOut_ = 0;
}

// The label comes first, then a non-empty external name, and the key's number only as a last
// resort.
std::string TableAudit::keyTitle(uint32_t k) const {
  const KeyDescriptor& key = *definition.keys[k];
  if (!key.label.empty()) return "key " + key.label;
  if (key.externalName && !key.externalName->empty()) return "key " + *key.externalName;
  return "key number " + std::to_string(k);
}

std::string TableAudit::memoTitle(uint32_t m) const {
  const MemoDescriptor& memo = *definition.memos[m];
  const std::string kind = memo.isBlob() ? "BLOB " : "memo ";
  if (!memo.label.empty()) return kind + memo.label;
  if (memo.externalName && !memo.externalName->empty()) return kind + *memo.externalName;
  return kind + "number " + std::to_string(m);
}

std::optional<std::vector<uint8_t>> TableAudit::recordImage(const RecordNumber& record, bool& exists) {
  RecordPtr probe = dataRecord(number, record, 0);
  const StoreRecord* stored = findExact(dataFile, *probe);
  // exists is set before the length test, so a record of the wrong length gives none with exists
  // true.
  exists = stored != nullptr;
  if (stored == nullptr || stored->dataLength() != definition.recordLength) return std::nullopt;
  return ansiImage(stored->bytes() + stored->keyLength);
}

std::vector<uint8_t> TableAudit::ansiImage(const uint8_t* stored) const {
  std::vector<uint8_t> image(stored, stored + definition.recordLength);
  // Only an OEM table's image is converted, field by field.
  if (oemTable) convertImage(definition.fields, image.data(), false);
  return image;
}

RecordPtr TableAudit::expectedEntry(uint32_t k, const std::vector<uint8_t>& image, const RecordNumber& record) const {
  const KeyDescriptor& key = *definition.keys[k];
  // A key whose value is null for this image should have no entry at all.
  if (keyValueIsNull(key, image.data())) return nullptr;
  return makeKeyEntry(key, number, image.data(), record, collation());
}

}  // namespace kestrand
