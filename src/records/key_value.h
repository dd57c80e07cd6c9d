// Key values: the bytes a key entry carries for a record, made so that comparing two
// values as unsigned bytes orders them as the key orders the records. Per component,
// in order, exactly the field's size of bytes:
//
//   SHORT, LONG                     most significant byte first, sign bit inverted
//   USHORT, DATE, TIME, ULONG       most significant byte first
//   SREAL, REAL                     most significant byte first; a negative number has
//                                   all its bytes inverted, any other its sign bit set
//   DECIMAL                         a non-zero sign nibble is cleared and the value's
//                                   bytes inverted; the top bit of the first byte flips
//   STRING, GROUP                   the bytes, weighted
//   CSTRING                         the characters before the first NUL, zero-filled,
//                                   weighted
//   PSTRING                         the characters its length byte counts (at most the
//                                   field's size less one), zero-filled, weighted
//   other types                     the bytes unchanged
//
// A descending component then has every byte inverted (for a negative SREAL, REAL or
// DECIMAL the two inversions cancel). Weighting folds case for a NOCASE key, expands
// the locale's digraphs (cut at the component's size) and replaces each byte by its
// collation weight, converting to the OEM set first for an OEM table; so strings
// compare by the locale's collation, with trailing blanks and zeros compared like any
// other character.
#pragma once

#include <cstdint>

#include "driver/key_descriptor.h"
#include "runtime/locale_tables.h"

namespace kestrand {

// What weighting takes from the table: the character tables its keys are built with
// (those its locale record stores, or the runtime's current ones when it has none) and
// whether it keeps its strings in the OEM set.
struct KeyCollation {
  const runtime::LocaleTables& tables;
  bool oemTable = false;
};

// The bytes of the key's encoded value: the sum of its component fields' sizes.
uint32_t keyValueLength(const KeyDescriptor& key);

// Writes the key's value of the record `image` (ANSI form) to `output`,
// keyValueLength(key) bytes.
void encodeKeyValue(const KeyDescriptor& key, const uint8_t* image, uint8_t* output, const KeyCollation& collation);

// Whether the record has no entry in the key: the key is OPT and every component is
// blank (STRING and GROUP all spaces, CSTRING and PSTRING empty, any other type all
// zeros). A key without OPT is never null.
bool keyValueIsNull(const KeyDescriptor& key, const uint8_t* image);

}  // namespace kestrand
