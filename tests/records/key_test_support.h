// Shared helpers of the key tests: fields and keys as the driver describes them, record
// images built from typed values, and encoded key values.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "driver/field_descriptor.h"
#include "driver/key_descriptor.h"
#include "records/key_value.h"
#include "runtime/locale_tables.h"

namespace kestrand::testing_support {

using Bytes = std::vector<uint8_t>;

// The native (little-endian) bytes of a value, as a record image holds it.
template <typename T>
Bytes bytesOf(T value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Fields and keys over them; the fields stay at their addresses while keys use them.
class KeyFixture {
 public:
  const FieldDescriptor* field(uint8_t type, uint32_t offset, uint32_t size) {
    FieldDescriptor& f = fields_.emplace_back();
    f.type = type;
    f.offset = offset;
    f.size = size;
    f.index = uint32_t(fields_.size() - 1);
    return &f;
  }

  static KeyDescriptor key(std::initializer_list<KeyComponent> components, uint8_t flags = 0, uint32_t number = 0) {
    KeyDescriptor k;
    k.components = components;
    k.flags = flags;
    k.number = number;
    return k;
  }

 private:
  std::deque<FieldDescriptor> fields_;
};

inline Bytes encode(const KeyDescriptor& key, const Bytes& image,
                    const runtime::LocaleTables& tables = runtime::defaultLocaleTables(), bool oemTable = false) {
  Bytes value(keyValueLength(key));
  encodeKeyValue(key, image.data(), value.data(), KeyCollation{tables, oemTable});
  return value;
}

}  // namespace kestrand::testing_support
