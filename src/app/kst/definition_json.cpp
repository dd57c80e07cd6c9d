/*
 * Builds a table definition's JSON text by plain string appending: the table's own members, then
 * one line per field, memo and key. Every line is prefixed with `indent` spaces, so the object can
 * sit nested in a larger document. Names pass through nameText and jsonString, and booleans pass
 * through flag. The member names and value kinds written here are the ones readDefinition in
 * definition_reader.cpp asks for when it reads a definition back.
 */
#include "app/kst/definition_json.h"

#include "app/kst/json_text.h"
#include "app/kst/text_utf8.h"
#include "filelayer/field_types.h"

namespace kestrand::kst {

namespace {

const char* flag(bool on) { return on ? "true" : "false"; }

std::string optionalName(const std::optional<std::string>& name) {
  // An absent name becomes the bare literal null, while a present but empty one becomes "", so the
  // two stay apart in the output.
  return name ? jsonString(nameText(*name)) : "null";
}

// These two tests decide which type-specific members a field line gets; readField requires the
// same members for the same types.
bool hasDecimalItems(uint8_t type) { return type == kTypeDecimal || type == kTypePDecimal; }
bool hasTextItems(uint8_t type) { return type == kTypeString || type == kTypeCString || type == kTypePString; }

}  // namespace

std::string definitionJson(const TableDefinition& d, int indent) {
  // The closing brace also gets `pad` but no newline, so the caller decides what follows the
  // object.
  const std::string pad(indent, ' ');
  std::string out = pad + "{\n";
  out += pad + "  \"table\": " + jsonString(nameText(d.table)) + ",\n";
  out += pad + "  \"oem\": " + flag(d.oem) + ",\n";
  out += pad + "  \"recordLength\": " + std::to_string(d.recordLength) + ",\n";
  out += pad + "  \"fields\": [";
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const StoredField& f = d.fields[i];
    // `parent` is a 0-based index into `fields`, written 1-based to match the field numbers: a
    // parent of 3 is written "group": 4.
    out += (i == 0 ? "\n" : ",\n") + pad + "    {\"name\": " + jsonString(nameText(f.name)) + ", \"type\": " +
           jsonString(std::string(typeName(f.type))) + ", \"offset\": " + std::to_string(f.offset) +
           ", \"size\": " + std::to_string(f.size) + ", \"elements\": " + std::to_string(f.elements) +
           ", \"over\": " + flag(f.over) + ", \"group\": " + (f.parent ? std::to_string(*f.parent + 1) : "null") +
           ", \"groupEntries\": " + std::to_string(f.groupEntries);
    if (hasDecimalItems(f.type)) {
      // A 5-byte element gives 9 digits. The zero test keeps 2u * 0 - 1 from wrapping to the
      // largest unsigned value.
      const unsigned digits = f.decimalBytes == 0 ? 0 : 2u * f.decimalBytes - 1;
      out += ", \"places\": " + std::to_string(f.places) + ", \"digits\": " + std::to_string(digits);
    }
    if (hasTextItems(f.type)) {
      out += ", \"length\": " + std::to_string(f.stringLength) + ", \"picture\": " + jsonString(nameText(f.picture));
    }
    out += "}";
  }
  // An empty array closes on the same line as its "[" and gives "[],"; otherwise the bracket gets
  // its own padded line.
  out += (d.fields.empty() ? "],\n" : "\n" + pad + "  ],\n");
  out += pad + "  \"memos\": [";
  for (std::size_t i = 0; i < d.memos.size(); ++i) {
    const StoredMemo& m = d.memos[i];
    out += (i == 0 ? "\n" : ",\n") + pad + "    {\"label\": " + jsonString(nameText(m.label)) +
           ", \"externalName\": " + optionalName(m.externalName) + ", \"size\": " + std::to_string(m.size) +
           ", \"binary\": " + flag(m.binary()) + ", \"blob\": " + flag(m.blob()) + "}";
  }
  out += (d.memos.empty() ? "],\n" : "\n" + pad + "  ],\n");
  out += pad + "  \"keys\": [";
  for (std::size_t i = 0; i < d.keys.size(); ++i) {
    const StoredKey& k = d.keys[i];
    out += (i == 0 ? "\n" : ",\n") + pad + "    {\"label\": " + jsonString(nameText(k.label)) +
           ", \"externalName\": " + optionalName(k.externalName) + ", \"dup\": " + flag(k.flags & kStoredKeyDup) +
           ", \"opt\": " + flag(k.flags & kStoredKeyOpt) + ", \"nocase\": " + flag(k.flags & kStoredKeyNoCase) +
           ", \"primary\": " + flag(k.flags & kStoredKeyPrimary) + ", \"index\": " + flag(k.flags & kStoredKeyIndex) +
           ", \"dynamic\": " + flag(k.flags & kStoredKeyDynamic) + ", \"passed\": " + flag(k.flags & kStoredKeyPassed) +
           ", \"components\": [";
    for (std::size_t c = 0; c < k.components.size(); ++c) {
      const StoredComponent& component = k.components[c];
      // `component.field` is 0-based and must index `d.fields`, because the field's name is looked
      // up there; it is written 1-based.
      out += (c == 0 ? "" : ", ") + std::string("{\"field\": ") + std::to_string(component.field + 1) +
             ", \"name\": " + jsonString(nameText(d.fields[component.field].name)) +
             ", \"descending\": " + flag(component.descending) + "}";
    }
    out += "]}";
  }
  // Keys are the last member, so their closing bracket takes no comma.
  out += (d.keys.empty() ? "]\n" : "\n" + pad + "  ]\n");
  return out + pad + "}";
}

}  // namespace kestrand::kst
