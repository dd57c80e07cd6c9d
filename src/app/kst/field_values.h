// One stored value as kst exports it. Numbers come out exactly: integers in decimal,
// REAL and SREAL in the shortest text that reads back as the same number, DECIMAL as
// its digits. A DATE is ISO-8601 (YYYY-MM-DD), a TIME HH:MM:SS.cc. A value that holds
// no valid date, time or number is null, and says why, so that a wrong value is never
// exported; a DATE of all zero bytes is the empty date, null without a word.
#pragma once

#include <cstdint>
#include <string>

#include "app/kst/table_definition.h"

namespace kestrand::kst {

enum class ValueKind : uint8_t { null, integer, real, decimal, date, time, text, bytes };

struct Value {
  ValueKind kind = ValueKind::null;
  std::string text;  // the value in its export form; the raw bytes for `bytes`
  std::string problem;  // why a stored value became null; empty otherwise
  int64_t number = 0;   // an integer's value, as `text` spells it
};

// The element of `field` at `at` (one element's bytes); strings in UTF-8 (`oem`: the
// table's strings are code page 437). STRING loses its padding: trailing
// spaces and NULs.
Value fieldValue(const StoredField& field, const uint8_t* at, bool oem);

// A memo's value: a text memo is its text without the trailing spaces, a BINARY memo
// its bytes without them (that is what is stored), a BLOB its bytes.
Value memoValue(const StoredMemo& memo, const std::string& content, bool oem);

}  // namespace kestrand::kst
