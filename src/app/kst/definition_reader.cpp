/*
 * Reads a definition's JSON text into a TableDefinition, checking each member's kind and range and
 * stopping at the first problem. readDefinition parses the text with readJson and reads the
 * top-level members through a Members helper. It then hands each element of the three arrays to
 * readField, readMemo or readKey, which each build their own Members with a path such as
 * "fields[2]". Every helper writes into one shared error string by reference, and the false return
 * carries the first failure up unchanged. Fields are read before keys, because a key component's
 * field number is bounded by the number of fields.
 */
#include "app/kst/definition_reader.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "app/kst/json_reader.h"
#include "app/kst/text_utf8.h"
#include "filelayer/field_types.h"

namespace kestrand::kst {

namespace {

constexpr std::size_t kMaxDeclared = 255;  // keys, memos and a key's components are counted in a byte

// Reads the members of one JSON object, each under its path for the messages.
class Members {
 public:
  // Holds references to the JSON object and to the caller's error string, so a Members must not
  // outlive either. `path` prefixes every message it writes.
  Members(const JsonValue& object, std::string path, std::string& error)
      : object_(object), path_(std::move(path)), error_(error) {}

  bool fail(const std::string& member, const std::string& message) {
    // At the top level the path is empty and a message reads "oem: ..."; inside an array element
    // it reads "fields[2].type: ...".
    const std::string where = path_.empty() ? member : member.empty() ? path_ : path_ + "." + member;
    error_ = where + ": " + message;
    return false;
  }

  // A missing required member fails with "missing". An optional member that is absent or null
  // gives nullptr and leaves the error untouched. A present member of the wrong kind fails even
  // when optional, so callers separate "absent" from "wrong" by whether the error was set.
  const JsonValue* get(const std::string& name, JsonValue::Kind kind, const char* kindName, bool optional = false) {
    const JsonValue* value = object_.find(name);
    if (value == nullptr || (optional && value->isNull())) {
      if (!optional) fail(name, "missing");
      return nullptr;
    }
    if (value->kind != kind) {
      fail(name, std::string("must be ") + kindName);
      return nullptr;
    }
    return value;
  }

  // from_chars into an unsigned type rejects a leading minus, and the end-pointer test rejects
  // "2.0" or "1e3", which stop short of the text's end. Anything above the caller's `max` fails
  // too, so one message covers all three cases.
  bool number(const std::string& name, uint64_t max, uint32_t& out) {
    const JsonValue* value = get(name, JsonValue::Kind::number, "a number");
    if (value == nullptr) return false;
    uint64_t n = 0;
    const char* first = value->text.data();
    const char* last = first + value->text.size();
    const auto result = std::from_chars(first, last, n);
    if (result.ec != std::errc() || result.ptr != last || n > max) {
      return fail(name, "must be a whole number from 0 to " + std::to_string(max));
    }
    out = uint32_t(n);
    return true;
  }

  bool flag(const std::string& name, bool& out) {
    const JsonValue* value = get(name, JsonValue::Kind::boolean, "true or false");
    if (value == nullptr) return false;
    out = value->boolean;
    return true;
  }

  // Only an absent member takes the fallback. A member written as null goes on to flag, which
  // fails with "must be true or false".
  bool flagOr(const std::string& name, bool fallback, bool& out) {
    if (object_.find(name) == nullptr) {
      out = fallback;
      return true;
    }
    return flag(name, out);
  }

  // A name: UTF-8 in the JSON, Windows-1252 as stored.
  bool name(const std::string& member, std::string& out, bool optional = false, bool* present = nullptr) {
    // When an optional member is absent, `present` turns false and the call succeeds, but only
    // while the error is still empty. The error is empty unless get just rejected a wrong kind,
    // because readDefinition clears it first and every earlier failure returns at once.
    const JsonValue* value = get(member, JsonValue::Kind::string, "a string", optional);
    if (present != nullptr) *present = value != nullptr;
    if (value == nullptr) return optional && error_.empty();
    if (!typedName(value->text, out)) return fail(member, "holds a character Windows-1252 cannot hold");
    return true;
  }

  const JsonValue* array(const std::string& name) { return get(name, JsonValue::Kind::array, "an array"); }

 private:
  const JsonValue& object_;
  std::string path_;
  std::string& error_;
};

// Searches linearly through codes 1 to kLastFieldType for the one whose typeName matches, which
// inverts the name definitionJson writes. Code 0 is never matched, and an unknown name gives
// nullopt.
std::optional<uint8_t> typeNamed(const std::string& name) {
  for (unsigned type = 1; type <= kLastFieldType; ++type) {
    if (typeName(uint8_t(type)) == name) return uint8_t(type);
  }
  return std::nullopt;
}

bool readField(const JsonValue& value, const std::string& path, StoredField& field, std::string& error) {
  if (value.kind != JsonValue::Kind::object) {
    error = path + ": must be an object";
    return false;
  }
  Members m(value, path, error);
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  // The type is read first because it decides which further members are required.
  const JsonValue* typeValue = m.get("type", JsonValue::Kind::string, "a string");
  if (typeValue == nullptr) return false;
  const std::optional<uint8_t> code = typeNamed(typeValue->text);
  if (!code) return m.fail("type", "no field type " + typeValue->text);
  field.type = *code;
  if (!m.name("name", field.name) || !m.number("offset", kMax, field.offset) || !m.number("size", kMax, field.size) ||
      !m.number("elements", kMax, field.elements) || !m.flagOr("over", false, field.over)) {
    return false;
  }
  // The zero test must come before the modulo on the next line, which would otherwise divide by
  // zero.
  if (field.elements == 0) return m.fail("elements", "must be at least 1");
  if (field.size % field.elements != 0) return m.fail("size", "must be a whole number of elements");
  // Only a GROUP must give groupEntries; every other type keeps the default.
  if (field.type == kTypeGroup && !m.number("groupEntries", kMax, field.groupEntries)) return false;
  if (field.type == kTypeDecimal || field.type == kTypePDecimal) {
    uint32_t places = 0, digits = 0;
    if (!m.number("places", 31, places) || !m.number("digits", 31, digits)) return false;
    field.places = uint8_t(places);
    // This test rejects an element larger than 16 bytes before its size is narrowed to uint8_t.
    if (field.elementSize() > 16) return m.fail("size", "too large for a decimal");
    field.decimalBytes = uint8_t(field.elementSize());
    // "digits" is checked but not stored: it must equal 2 × bytes − 1, as definitionJson computes
    // it, so a 5-byte element must say 9.
    if (digits != (field.decimalBytes == 0 ? 0u : 2u * field.decimalBytes - 1)) {
      return m.fail("digits", "do not fit the element's size");
    }
  }
  if (field.type == kTypeString || field.type == kTypeCString || field.type == kTypePString) {
    if (!m.number("length", kMax, field.stringLength) || !m.name("picture", field.picture)) return false;
    // A string field's length must equal one element's size.
    if (field.stringLength != field.elementSize()) return m.fail("length", "must be the element's size");
  }
  return true;
}

bool readMemo(const JsonValue& value, const std::string& path, StoredMemo& memo, std::string& error) {
  if (value.kind != JsonValue::Kind::object) {
    error = path + ": must be an object";
    return false;
  }
  Members m(value, path, error);
  // A missing "binary" or "blob" means false; the two booleans become the memo's flag bits.
  bool binary = false, blob = false, named = false;
  std::string external;
  if (!m.name("label", memo.label) || !m.name("externalName", external, true, &named) ||
      !m.number("size", std::numeric_limits<uint32_t>::max(), memo.size) || !m.flagOr("binary", false, binary) ||
      !m.flagOr("blob", false, blob)) {
    return false;
  }
  // externalName is set only when the member holds a string. Absent or null leaves it empty as an
  // optional, while "" sets it to an empty string.
  if (named) memo.externalName = external;
  memo.flags = uint8_t((binary ? kStoredMemoBinary : 0) | (blob ? kStoredMemoBlob : 0));
  return true;
}

bool readKey(const JsonValue& value, const std::string& path, std::size_t fieldCount, StoredKey& key,
             std::string& error) {
  if (value.kind != JsonValue::Kind::object) {
    error = path + ": must be an object";
    return false;
  }
  Members m(value, path, error);
  bool named = false;
  std::string external;
  if (!m.name("label", key.label) || !m.name("externalName", external, true, &named)) return false;
  if (named) key.externalName = external;
  // Each key flag is an optional boolean that defaults to false; a true one ORs its bit into
  // key.flags.
  struct Flag {
    const char* name;
    uint8_t bit;
  };
  for (const Flag& f : {Flag{"dup", kStoredKeyDup}, Flag{"opt", kStoredKeyOpt}, Flag{"nocase", kStoredKeyNoCase},
                        Flag{"primary", kStoredKeyPrimary}, Flag{"index", kStoredKeyIndex},
                        Flag{"dynamic", kStoredKeyDynamic}, Flag{"passed", kStoredKeyPassed}}) {
    bool on = false;
    if (!m.flagOr(f.name, false, on)) return false;
    if (on) key.flags |= f.bit;
  }
  const JsonValue* components = m.array("components");
  if (components == nullptr) return false;
  // Component count is capped at 255 before any component is read.
  if (components->items.size() > kMaxDeclared) return m.fail("components", "more than 255");
  for (std::size_t c = 0; c < components->items.size(); ++c) {
    const JsonValue& item = components->items[c];
    const std::string where = path + ".components[" + std::to_string(c) + "]";
    if (item.kind != JsonValue::Kind::object) {
      error = where + ": must be an object";
      return false;
    }
    Members cm(item, where, error);
    uint32_t number = 0;
    StoredComponent component;
    // The field number is bounded by `fieldCount` here and 0 is rejected next, so it ends as a
    // 0-based index inside the fields read. For example, "field": 1 becomes index 0, and
    // definitionJson's d.fields[component.field] stays in range for definitions read this way.
    if (!cm.number("field", fieldCount, number) || !cm.flagOr("descending", false, component.descending)) return false;
    if (number == 0) return cm.fail("field", "must be a field's number, from 1");
    component.field = number - 1;
    key.components.push_back(component);
  }
  return true;
}

}  // namespace

bool readDefinition(std::string_view json, TableDefinition& out, std::string& error) {
  // The error is cleared first because Members::name tests for an empty error to tell an absent
  // optional from a failure.
  error.clear();
  JsonError syntax;
  const std::optional<JsonValue> root = readJson(json, syntax);
  if (!root) {
    error = syntax.describe();
    return false;
  }
  if (root->kind != JsonValue::Kind::object) {
    error = "the definition must be a JSON object";
    return false;
  }
  Members m(*root, "", error);
  // `out` is reset so nothing from an earlier definition remains. On failure it keeps whatever was
  // read before the error.
  out = TableDefinition{};
  if (!m.flagOr("oem", false, out.oem) ||
      !m.number("recordLength", std::numeric_limits<uint32_t>::max(), out.recordLength)) {
    return false;
  }
  const JsonValue* fields = m.array("fields");
  // Each array is asked for only if the one before it was found, so only the first missing or
  // mistyped array is reported, and a null `keys` means any of the three failed.
  const JsonValue* memos = fields ? m.array("memos") : nullptr;
  const JsonValue* keys = memos ? m.array("keys") : nullptr;
  if (keys == nullptr) return false;
  // The memo and key counts are capped before any element is read.
  if (memos->items.size() > kMaxDeclared) return m.fail("memos", "more than 255");
  if (keys->items.size() > kMaxDeclared) return m.fail("keys", "more than 255");
  for (std::size_t i = 0; i < fields->items.size(); ++i) {
    // Each element is added before it is read so the reader fills it in place. A failed element
    // stays in `out`, partly filled.
    StoredField& field = out.fields.emplace_back();
    if (!readField(fields->items[i], "fields[" + std::to_string(i) + "]", field, error)) return false;
  }
  for (std::size_t i = 0; i < memos->items.size(); ++i) {
    StoredMemo& memo = out.memos.emplace_back();
    if (!readMemo(memos->items[i], "memos[" + std::to_string(i) + "]", memo, error)) return false;
  }
  for (std::size_t i = 0; i < keys->items.size(); ++i) {
    StoredKey& key = out.keys.emplace_back();
    // All fields are read by this point, so out.fields.size() is the full count the components are
    // checked against.
    if (!readKey(keys->items[i], "keys[" + std::to_string(i) + "]", out.fields.size(), key, error)) return false;
  }
  return true;
}

}  // namespace kestrand::kst
