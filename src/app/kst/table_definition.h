// A table's stored definition as kst works with it: the fields, memos and keys the
// file describes, with each field's place among the record's groups worked out (the
// file keeps only the order and the offsets). Names are as stored, in Windows-1252.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrand::kst {

struct StoredField {
  uint8_t type = 0;  // FieldType
  uint32_t offset = 0;
  std::string name;
  uint32_t elements = 1;  // product of the dimensions
  uint32_t size = 0;      // all elements
  bool over = false;      // lies over an earlier field (or in a group that does)
  uint8_t places = 0;     // DECIMAL, PDECIMAL
  uint8_t decimalBytes = 0;
  uint32_t stringLength = 0;  // STRING, CSTRING, PSTRING: one element
  std::string picture;
  // Worked out: for a GROUP the entries (all levels) that follow it and belong to it;
  // for every field the index of the group it belongs to, none at the record's level.
  uint32_t groupEntries = 0;
  std::optional<uint32_t> parent;

  uint32_t elementSize() const { return elements != 0 ? size / elements : size; }
};

// Memo flags as stored.
inline constexpr uint8_t kStoredMemoBinary = 0x02;
inline constexpr uint8_t kStoredMemoBlob = 0x04;

struct StoredMemo {
  std::optional<std::string> externalName;
  std::string label;
  uint32_t size = 0;
  uint8_t flags = 0;

  bool blob() const { return (flags & kStoredMemoBlob) != 0; }
  bool binary() const { return (flags & kStoredMemoBinary) != 0; }
  // The external name when there is one, else the label.
  const std::string& name() const { return externalName && !externalName->empty() ? *externalName : label; }
};

// Key flags as stored.
inline constexpr uint8_t kStoredKeyDup = 0x01;
inline constexpr uint8_t kStoredKeyOpt = 0x02;
inline constexpr uint8_t kStoredKeyNoCase = 0x04;
inline constexpr uint8_t kStoredKeyPassed = 0x08;
inline constexpr uint8_t kStoredKeyPrimary = 0x10;
inline constexpr uint8_t kStoredKeyIndex = 0x20;
inline constexpr uint8_t kStoredKeyDynamic = 0x40;

struct StoredComponent {
  uint32_t field = 0;  // 0-based index into the fields
  bool descending = false;
};

struct StoredKey {
  std::optional<std::string> externalName;
  std::string label;
  uint8_t flags = 0;
  std::vector<StoredComponent> components;

  const std::string& name() const { return externalName && !externalName->empty() ? *externalName : label; }
  bool unique() const { return (flags & (kStoredKeyDup | kStoredKeyIndex | kStoredKeyDynamic)) == 0; }
};

struct TableDefinition {
  std::string table;  // the table's name as stored
  bool oem = false;   // strings, and memos that are not BINARY, kept in code page 437
  uint32_t recordLength = 0;
  std::vector<StoredField> fields;
  std::vector<StoredMemo> memos;
  std::vector<StoredKey> keys;
};

// Gives every field its group, and every group its entry count, from the order and the
// offsets: a field belongs to the innermost group before it whose first element it
// starts inside.
void placeFieldsInGroups(std::vector<StoredField>& fields);

// The key whose name (external name or label) is `name` without regard to ASCII
// letter case; none when there is no such key.
std::optional<std::size_t> findKey(const TableDefinition& definition, const std::string& name);

}  // namespace kestrand::kst
