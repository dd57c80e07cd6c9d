/*
 * Works out group membership for stored fields and finds keys by name. placeFieldsInGroups keeps a
 * stack of open groups, closing each once a field starts outside its first element. findKey
 * compares names with ASCII letter case folded.
 */
#include "app/kst/table_definition.h"

#include <algorithm>
#include <cctype>

#include "filelayer/field_types.h"

namespace kestrand::kst {

void placeFieldsInGroups(std::vector<StoredField>& fields) {
  std::vector<uint32_t> open;  // groups still taking members, innermost last
  for (uint32_t i = 0; i < fields.size(); ++i) {
    StoredField& field = fields[i];
    while (!open.empty()) {
      const StoredField& group = fields[open.back()];
      const uint64_t end = uint64_t{group.offset} + group.elementSize();
      // Membership is judged by the group's first element only. With a group at offset 10 and an
      // element size of 4, a field at 12 belongs to it, while a field at 14 closes it.
      if (field.offset >= group.offset && field.offset < end) break;
      open.pop_back();
    }
    field.groupEntries = 0;
    field.parent = open.empty() ? std::nullopt : std::optional<uint32_t>(open.back());
    // Every open group counts the field, so an outer group's count includes the entries of nested
    // groups.
    for (uint32_t g : open) ++fields[g].groupEntries;
    // A zero-size group can hold nothing, so it is never opened.
    if (field.type == kTypeGroup && field.elementSize() > 0) open.push_back(i);
  }
}

std::optional<std::size_t> findKey(const TableDefinition& definition, const std::string& name) {
  auto same = [&](const std::string& candidate) {
    return candidate.size() == name.size() &&
           std::equal(candidate.begin(), candidate.end(), name.begin(), [](char a, char b) {
             return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
           });
  };
  for (std::size_t k = 0; k < definition.keys.size(); ++k) {
    const StoredKey& key = definition.keys[k];
    // The lowest-numbered matching key wins.
    if (same(key.label) || (key.externalName && same(*key.externalName))) return k;
  }
  return std::nullopt;
}

}  // namespace kestrand::kst
