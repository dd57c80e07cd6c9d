/*
 * Tests the record dump. fieldLine writes one field's value read from the context's record buffer,
 * dumpRecord writes every field and memo of a context, and hexDump writes bytes sixteen to a line
 * with a printable column. Each field line is two spaces, the label padded to 18, a colon and the
 * value, ending in CRLF; a value that cannot be read is written empty. lineFor builds a context
 * whose record holds exactly one field's bytes, so any read past the field leaves the buffer.
 */
#include "driver/record_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filelayer/field_types.h"

namespace kestrand {
namespace {

using namespace std::string_literals;

// Keeps embedded NULs, which the STRING and CSTRING cases rely on.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

template <typename T>
std::vector<uint8_t> bytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// One fieldLine case: type, record bytes, element layout, decimal places, picture and the expected
// value text.
struct DumpCase {
  const char* what;
  uint8_t type;
  std::vector<uint8_t> record;  // exactly the record buffer: the field starts at 0
  uint32_t elementSize = 0;     // 0: the whole record
  uint32_t elementCount = 1;
  uint8_t places = 0;
  std::string picture = "";
  std::string value = "";
};

// One field of a record that holds exactly that field's bytes: a read past them
// leaves the buffer (and the sanitizer build notices).
std::string lineFor(const DumpCase& c) {
  DriverContext ctx;
  std::vector<uint8_t> record = c.record;
  // An empty record gives a null buffer, which is the "no record buffer" case.
  ctx.recordBuffer = record.empty() ? nullptr : record.data();
  ctx.recordLength = static_cast<uint32_t>(record.size());
  FieldDescriptor field;
  field.type = c.type;
  field.label = "F";
  field.elementCount = c.elementCount;
  // elementSize 0 makes one element span the record; the field size is element times count, so the
  // array case's 4 and 2 cover all 8 bytes.
  const uint32_t element = c.elementSize != 0 ? c.elementSize : static_cast<uint32_t>(record.size());
  field.size = element * c.elementCount;
  field.stringLength = element;
  field.picture = c.picture;
  if (c.type == kTypeDecimal) {
    field.decimalPlaces = c.places;
    // A DECIMAL's byte count is its element size.
    field.decimalBytes = static_cast<uint8_t>(element);
  }
  ctx.fields.push_back(field);
  return fieldLine(ctx, ctx.fields[0]);
}

TEST(RecordDumpTest, EachTypeIsWrittenInItsFormat) {
  // DATE holds the day in byte 0, the month in byte 1 and the year in bytes 2-3: 5 | 3 << 8 | 2024
  // << 16 is 5 Mar 2024, raw 132645637.
  const int32_t date = 5 | 3 << 8 | 2024 << 16;
  // TIME holds hundredths, seconds, minutes and hours from the low byte up: 7 | 8 << 8 | 9 << 16 |
  // 10 << 24 is 10:09:08.07, raw 168364039.
  const int32_t time = 7 | 8 << 8 | 9 << 16 | 10 << 24;
  // An invalid date or time shows its raw integer. STRING stops at a NUL or the picture width,
  // CSTRING at its NUL or the field end, and PSTRING clips its length byte to the bytes after it.
  // An array shows its first element only, and a type without a written form or a LONG in two
  // bytes shows nothing.
  const DumpCase cases[] = {
      {"BYTE", kTypeByte, {0x0A}, 0, 1, 0, "", "0AH"},
      {"SHORT", kTypeShort, bytesOf(int16_t{-2}), 0, 1, 0, "", "-2"},
      {"USHORT", kTypeUShort, bytesOf(uint16_t{65534}), 0, 1, 0, "", "65534"},
      {"DATE", kTypeDate, bytesOf(date), 0, 1, 0, "", "05 Mar 2024 (132645637)"},
      {"DATE, day 0", kTypeDate, bytesOf(int32_t{0 | 3 << 8 | 2024 << 16}), 0, 1, 0, "",
       "Invalid date (132645632)"},
      {"DATE, day 32", kTypeDate, {32, 1, 0, 0}, 0, 1, 0, "", "Invalid date (288)"},
      {"DATE, month 13", kTypeDate, {1, 13, 0, 0}, 0, 1, 0, "", "Invalid date (3329)"},
      {"DATE, negative raw", kTypeDate, {0, 0, 0, 0x80}, 0, 1, 0, "", "Invalid date (-2147483648)"},
      {"TIME", kTypeTime, bytesOf(time), 0, 1, 0, "", "10:09:08.07 (168364039)"},
      {"TIME, hour 24", kTypeTime, {0, 0, 0, 24}, 0, 1, 0, "", "Invalid time (402653184)"},
      {"TIME, minute 60", kTypeTime, {0, 0, 60, 0}, 0, 1, 0, "", "Invalid time (3932160)"},
      {"LONG", kTypeLong, bytesOf(int32_t{-5}), 0, 1, 0, "", "-5"},
      {"ULONG", kTypeULong, bytesOf(uint32_t{4000000000u}), 0, 1, 0, "", "4000000000"},
      {"SREAL", kTypeSReal, bytesOf(1.5f), 0, 1, 0, "", "1.500000"},
      {"REAL", kTypeReal, bytesOf(2.5), 0, 1, 0, "", "2.5"},
      {"DECIMAL(5,2)", kTypeDecimal, {0xF0, 0x12, 0x50}, 0, 1, 2, "", "-12.50"},
      {"BFLOAT8", kTypeBFloat8, {0, 0, 0, 0, 0, 0, 0, 0x81}, 0, 1, 0, "", "1"},
      {"STRING, blank padded", kTypeString, bytesOf("ab   "s), 0, 1, 0, "", "'ab   '"},
      {"STRING filling the record, no NUL", kTypeString, bytesOf("abcde"s), 0, 1, 0, "", "'abcde'"},
      {"STRING holding a NUL", kTypeString, bytesOf("ab\0cd"s), 0, 1, 0, "", "'ab'"},
      {"STRING with a picture", kTypeString, bytesOf("abcdef"s), 0, 1, 0, "@s3", "'abc'"},
      {"CSTRING", kTypeCString, bytesOf("abc\0zz"s), 0, 1, 0, "", "'abc'"},
      {"CSTRING without its NUL", kTypeCString, bytesOf("abcdef"s), 0, 1, 0, "", "'abcdef'"},
      {"PSTRING", kTypePString, bytesOf("\3abcz"s), 0, 1, 0, "", "'abc'"},
      {"PSTRING, length byte beyond the field", kTypePString, bytesOf("\xC8" "abc"s), 0, 1, 0, "", "'abc'"},
      {"PSTRING of one byte", kTypePString, {9}, 0, 1, 0, "", "''"},
      {"array: the first element only", kTypeLong, {1, 0, 0, 0, 2, 0, 0, 0}, 4, 2, 0, "", "1"},
      {"a type without a written form", kTypeMemo, {1, 2, 3, 4}, 0, 1, 0, "", ""},
      {"a LONG declared in two bytes", kTypeLong, {1, 2}, 0, 1, 0, "", ""},
      {"no record buffer", kTypeLong, {}, 4, 1, 0, "", ""},
  };
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share the line frame, so only the value part differs.
    EXPECT_EQ(lineFor(c), "  F                 : " + c.value + "\r\n");
  }
}

TEST(RecordDumpTest, PackedDecimalTakesItsPlacesFromTheDeclaration) {
  const DumpCase c{"PDECIMAL", kTypePDecimal, {0x12, 0x5D}};
  EXPECT_EQ(lineFor(c), "  F                 : -125\r\n");  // no declaration at hand: no places
}

TEST(RecordDumpTest, AFieldBeyondTheRecordShowsNoValue) {
  DriverContext ctx;
  std::vector<uint8_t> record(4, 'x');
  ctx.recordBuffer = record.data();
  ctx.recordLength = 4;
  FieldDescriptor field;
  field.type = kTypeString;
  field.label = "LATE";
  // Offset 2 plus size 4 runs past the 4-byte record, so no value is read and the line ends after
  // the colon.
  field.offset = 2;
  field.size = field.stringLength = 4;
  EXPECT_EQ(fieldLine(ctx, field), "  LATE              : \r\n");
}

TEST(RecordDumpTest, ALongValueIsCutToTheLineBuffer) {
  // The opening quote and 1022 characters are kept; the closing quote is lost to the cut.
  const DumpCase c{"STRING(2000)", kTypeString, std::vector<uint8_t>(2000, 'v')};
  EXPECT_EQ(lineFor(c), "  F                 : '" + std::string(1022, 'v') + "\r\n");
}

TEST(RecordDumpTest, GroupsAreEmptyLinesAndLongLabelsStayWhole) {
  DriverContext ctx;
  std::vector<uint8_t> record = bytesOf(int32_t{7});
  ctx.recordBuffer = record.data();
  ctx.recordLength = 4;
  FieldDescriptor group;
  group.type = kTypeGroup;
  group.label = "G";
  group.size = 4;
  // groupSize 1 makes the next field the group's only member; the group writes just an empty line,
  // and the record's end writes another.
  group.groupSize = 1;
  FieldDescriptor number;
  number.type = kTypeLong;
  // A 20-character label overruns the 18-character column and is kept whole, which pushes the
  // colon right.
  number.label = "A_LABEL_OF_TWENTY_CH";
  number.size = 4;
  ctx.fields = {group, number};
  EXPECT_EQ(dumpRecord(ctx), "\r\n  A_LABEL_OF_TWENTY_CH: 7\r\n\r\n");
}

TEST(RecordDumpTest, HexDumpLines) {
  // A short last line is padded by three spaces for each missing byte so the printable column
  // lines up, and a blank line ends the dump.
  EXPECT_EQ(hexDump(reinterpret_cast<const uint8_t*>("A"), 1),
            "  41 " + std::string(15 * 3, ' ') + " | A\r\n\r\n");
  // 0x01 and 0x7F fall outside the printable range and show as '.'.
  const std::string bytes = "0123456789abcdef\x01\x7F";
  EXPECT_EQ(hexDump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            "  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  | 0123456789abcdef\r\n"
            "  01 7F " + std::string(14 * 3, ' ') + " | ..\r\n\r\n");
}

// A memo shows up to its last non-blank byte; blanks are spaces, or zero bytes for a
// BINARY memo; a memo without a buffer of its own shows its label only.
TEST(RecordDumpTest, MemosAreDumpedUpToTheirLastNonBlankByte) {
  DriverContext ctx;
  // The memo's size is its buffer length, so an empty buffer gives a memo with no data of its own.
  auto addMemo = [&](const char* label, uint8_t flags, std::vector<uint8_t> buffer) {
    auto memo = std::make_unique<MemoDescriptor>();
    memo->label = label;
    memo->flags = flags;
    memo->size = static_cast<uint32_t>(buffer.size());
    memo->buffer = std::move(buffer);
    ctx.memos.push_back(std::move(memo));
  };
  // Only byte 0 of NOTES is non-blank, so one byte is dumped. EMPTY is all spaces, so only its
  // label is written. RAW is BINARY, so spaces count as data and only zero bytes are blank, which
  // leaves two bytes to dump.
  std::vector<uint8_t> first(100, ' ');
  first[0] = 'N';
  addMemo("NOTES", 0, first);
  addMemo("EMPTY", 0, std::vector<uint8_t>(10, ' '));
  addMemo("RAW", kMemoBinary, {0, 0x20, 0, 0});
  addMemo("PICTURE", kMemoBlob, {});
  EXPECT_EQ(dumpRecord(ctx),
            "  NOTES             \r\n"
            "  4E " + std::string(15 * 3, ' ') + " | N\r\n\r\n"
            "  EMPTY             \r\n"
            "  RAW               \r\n"
            "  00 20 " + std::string(14 * 3, ' ') + " | . \r\n\r\n"
            "  PICTURE           \r\n"
            "\r\n");
}

}  // namespace
}  // namespace kestrand
