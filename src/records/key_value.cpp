/*
 * Encodes a record's key value as bytes that compare, unsigned, in key order, and tells whether a
 * record's value is null. encodeKeyValue writes the components one after another, each exactly its
 * field's size, through encodeComponent. encodeComponent puts numbers into most-significant-first
 * order and adjusts their sign. Strings are passed to weigh, which folds case, expands digraphs
 * and maps each byte through the locale's collation table, or the OEM one. A descending component,
 * or a negative real, or a signed decimal, is inverted byte for byte. keyValueIsNull applies
 * isBlank to every component, and only for OPT keys.
 */
#include "records/key_value.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/field_descriptor.h"
#include "filelayer/field_types.h"
#include "platform/oem_charset.h"

namespace kestrand {

namespace {

constexpr uint8_t kSignBit = 0x80;
constexpr uint8_t kDecimalSignNibble = 0xF0;
constexpr std::size_t kDigraphEntryBytes = 4;

// Reversal turns the stored low-byte-first number into high-byte-first order. For example, a LONG
// of 1 stored as 01 00 00 00 becomes 00 00 00 01, and the sign flip then gives 80 00 00 01. A LONG
// of -1 becomes 7F FF FF FF, which sorts below it.
void copyReversed(const uint8_t* in, uint32_t size, uint8_t* out) {
  for (uint32_t i = 0; i < size; ++i) out[i] = in[size - 1 - i];
}

// The digraph entry of `ch` (source, first, second, reserved), or none; the first
// entry whose source is 0 ends the table.
const uint8_t* digraphOf(const std::array<uint8_t, 64>& digraphs, uint8_t ch) {
  // The 64-byte table holds 16 entries of 4 bytes each.
  for (std::size_t at = 0; at < digraphs.size(); at += kDigraphEntryBytes) {
    if (digraphs[at] == 0) return nullptr;
    if (digraphs[at] == ch) return &digraphs[at];
  }
  return nullptr;
}

// Left to right, each digraph source becomes its two characters; what would run past
// `size` is dropped.
void expandDigraphs(uint8_t* text, uint32_t size, const std::array<uint8_t, 64>& digraphs) {
  // The expansion writes ahead of where it reads, so it reads from a copy. For example, with size
  // 3 and a source of X Y Z where X is a digraph, the result is X's two characters followed by Y,
  // and Z is dropped.
  const std::vector<uint8_t> source(text, text + size);
  uint32_t out = 0;
  for (uint32_t in = 0; in < size && out < size; ++in) {
    if (const uint8_t* entry = digraphOf(digraphs, source[in])) {
      text[out++] = entry[1];
      if (out < size) text[out++] = entry[2];
    } else {
      text[out++] = source[in];
    }
  }
}

void weigh(uint8_t* text, uint32_t size, bool noCase, const KeyCollation& collation) {
  const runtime::LocaleTables& tables = collation.tables;
  if (noCase) {
    for (uint32_t i = 0; i < size; ++i) {
      // An uppercase byte is replaced by its case partner.
      if (tables.charClass[text[i]] & runtime::kClassUpper) text[i] = tables.casePartner[text[i]];
    }
  }
  // A zero first source byte means the locale has no digraphs.
  if (tables.digraphs[0] != 0) expandDigraphs(text, size, tables.digraphs);
  const std::array<uint8_t, 256>* weights = &tables.ansiCollation;
  if (collation.oemTable) {
    // The bytes are converted in place to the OEM set, so the OEM weights are indexed by OEM
    // characters.
    platform::ansiToOem(text, size);
    weights = &tables.oemCollation;
  }
  for (uint32_t i = 0; i < size; ++i) text[i] = (*weights)[text[i]];
}

// Copies `count` characters and zero-fills the rest of the field's size.
void copyZeroFilled(const uint8_t* in, uint32_t count, uint32_t size, uint8_t* out) {
  std::memcpy(out, in, count);
  std::memset(out + count, 0, size - count);
}

void encodeComponent(const KeyComponent& component, const uint8_t* image, uint8_t* out, bool noCase,
                     const KeyCollation& collation) {
  const FieldDescriptor& field = *component.field;
  const uint8_t* in = image + field.offset;
  const uint32_t size = field.size;
  if (size == 0) return;
  bool descending = component.descending;
  switch (field.type) {
    case kTypeShort:
    case kTypeLong:
      copyReversed(in, size, out);
      out[0] ^= kSignBit;
      break;
    case kTypeUShort:
    case kTypeDate:
    case kTypeTime:
    case kTypeULong:
      copyReversed(in, size, out);
      break;
    case kTypeSReal:
    case kTypeReal:
      copyReversed(in, size, out);
      // A negative real has its sign bit set, and toggling `descending` inverts all its bytes at
      // the end. A larger magnitude then sorts lower. A non-negative real gets its sign bit set,
      // so it sorts above every negative one.
      if (out[0] & kSignBit) {
        descending = !descending;
      } else {
        out[0] |= kSignBit;
      }
      break;
    case kTypeDecimal:
      std::memcpy(out, in, size);
      // A non-zero high nibble of the first byte marks the sign. It is cleared, and the whole
      // value is inverted at the end.
      if (out[0] & kDecimalSignNibble) {
        out[0] &= static_cast<uint8_t>(~kDecimalSignNibble);
        descending = !descending;
      }
      out[0] ^= kSignBit;
      break;
    case kTypeString:
    case kTypeGroup:
      std::memcpy(out, in, size);
      weigh(out, size, noCase, collation);
      break;
    case kTypeCString: {
      const auto* nul = static_cast<const uint8_t*>(std::memchr(in, 0, size));
      // With no NUL in the field, all `size` bytes count as characters.
      copyZeroFilled(in, nul != nullptr ? uint32_t(nul - in) : size, size, out);
      weigh(out, size, noCase, collation);
      break;
    }
    case kTypePString:
      // A length byte beyond the field counts only the characters the field holds.
      copyZeroFilled(in + 1, std::min<uint32_t>(in[0], size - 1), size, out);
      weigh(out, size, noCase, collation);
      break;
    default:
      std::memcpy(out, in, size);
      break;
  }
  // Inverting after the sign handling means a negative real or decimal in a descending component
  // is left uninverted.
  if (descending) {
    for (uint32_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  }
}

bool allBytes(const uint8_t* bytes, uint32_t size, uint8_t value) {
  return std::all_of(bytes, bytes + size, [value](uint8_t b) { return b == value; });
}

bool isBlank(const FieldDescriptor& field, const uint8_t* image) {
  const uint8_t* in = image + field.offset;
  switch (field.type) {
    case kTypeString:
    case kTypeGroup:
      return allBytes(in, field.size, ' ');
    case kTypeCString:
    case kTypePString:
      // A CSTRING is empty when its first byte is NUL, and a PSTRING when its length byte is 0. A
      // field of size 0 counts as blank without reading any byte.
      return field.size == 0 || in[0] == 0;
    default:
      return allBytes(in, field.size, 0);
  }
}

}  // namespace

uint32_t keyValueLength(const KeyDescriptor& key) {
  uint32_t length = 0;
  for (const KeyComponent& component : key.components) length += component.field->size;
  return length;
}

void encodeKeyValue(const KeyDescriptor& key, const uint8_t* image, uint8_t* output, const KeyCollation& collation) {
  const bool noCase = (key.flags & kKeyFlagNoCase) != 0;
  for (const KeyComponent& component : key.components) {
    encodeComponent(component, image, output, noCase, collation);
    // Each component takes exactly its field's size in bytes, matching keyValueLength, even when
    // the field's size is 0.
    output += component.field->size;
  }
}

bool keyValueIsNull(const KeyDescriptor& key, const uint8_t* image) {
  // A key without OPT has a value for every record, blank ones included.
  if ((key.flags & kKeyFlagOpt) == 0) return false;
  return std::all_of(key.components.begin(), key.components.end(),
                     [image](const KeyComponent& component) { return isBlank(*component.field, image); });
}

}  // namespace kestrand
