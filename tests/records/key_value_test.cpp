/*
 * Checks encodeKeyValue, which turns a key's fields in a record image into bytes whose plain byte
 * order is the key's order, and checks keyValueIsNull for OPT keys. Tests build fields with
 * KeyFixture and encode images through the shared encode helper. They then compare the bytes
 * directly or use inByteOrder to require strictly rising encodings. LocaleTables are altered per
 * test to show which collation, case table, digraph list or OEM conversion a string passes
 * through, while numbers are shown to ignore them.
 */
#include "records/key_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filelayer/field_types.h"
#include "records/key_test_support.h"

namespace kestrand::testing_support {
namespace {

using namespace std::string_literals;
using runtime::LocaleTables;

// True when the encoded values of the images are in strictly increasing byte order.
::testing::AssertionResult inByteOrder(const KeyDescriptor& key, const std::vector<Bytes>& images,
                                       const LocaleTables& tables = runtime::defaultLocaleTables()) {
  // Only neighbouring pairs are compared, which suffices for a strict order over the whole list;
  // equal encodings fail too.
  for (std::size_t i = 1; i < images.size(); ++i) {
    const Bytes before = encode(key, images[i - 1], tables);
    const Bytes after = encode(key, images[i], tables);
    if (!(before < after)) {
      return ::testing::AssertionFailure() << "value " << i - 1 << " does not sort before value " << i << ": "
                                           << ::testing::PrintToString(before) << " vs "
                                           << ::testing::PrintToString(after);
    }
  }
  return ::testing::AssertionSuccess();
}

template <typename T>
std::vector<Bytes> images(std::initializer_list<T> values) {
  std::vector<Bytes> out;
  for (T v : values) out.push_back(bytesOf(v));
  return out;
}

// A packed decimal of 3 bytes: the sign nibble, then five digits.
Bytes decimal(uint8_t signNibble, uint32_t digits) {
  Bytes bytes(3);
  uint32_t d[5];
  // Digits are taken from the lowest up, so only the last five decimal digits count. For example,
  // decimal(0xF, 100) gives d = 0,0,1,0,0 and bytes F0 01 00.
  for (int i = 4; i >= 0; --i, digits /= 10) d[i] = digits % 10;
  bytes[0] = uint8_t(signNibble << 4 | d[0]);
  bytes[1] = uint8_t(d[1] << 4 | d[2]);
  bytes[2] = uint8_t(d[3] << 4 | d[4]);
  return bytes;
}

// The size of the first image becomes the field size, so all images of one case must share it.
struct OrderCase {
  const char* name;
  uint8_t type;
  std::vector<Bytes> ascending;  // images of the field at offset 0, in key order
};

TEST(KeyValue, EachTypeOrdersItsValuesAndDescendingReversesThem) {
  // In DECIMAL, sign nibbles 0xF and 0xD sort below sign 0 with their magnitudes reversed, so
  // 99999 under 0xF comes first. ULONG spans 0x7FFFFFFF to 0x80000000 to show no sign flip is
  // applied. The REAL lists need negatives of growing magnitude to fall, not rise.
  const OrderCase cases[] = {
      {"SHORT", kTypeShort, images<int16_t>({-32768, -300, -1, 0, 1, 255, 256, 32767})},
      {"LONG", kTypeLong, images<int32_t>({INT32_MIN, -65536, -1, 0, 1, 255, 256, 70000, INT32_MAX})},
      {"USHORT", kTypeUShort, images<uint16_t>({0, 1, 255, 256, 65535})},
      {"ULONG", kTypeULong, images<uint32_t>({0, 1, 255, 256, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF})},
      {"DATE", kTypeDate, images<int32_t>({1, 255, 256, 36161, 80000})},        // days
      {"TIME", kTypeTime, images<int32_t>({1, 255, 256, 4320001, 8640000})},  // hundredths
      {"SREAL", kTypeSReal, images<float>({-1e10f, -2.5f, -1.0f, -0.5f, 0.0f, 0.25f, 3.0f, 1e10f})},
      {"REAL", kTypeReal, images<double>({-1e300, -2.5, -1.0, -0.5, 0.0, 0.25, 3.0, 1e300})},
      {"DECIMAL", kTypeDecimal,
       {decimal(0xF, 99999), decimal(0xF, 100), decimal(0xD, 5), decimal(0xF, 1), decimal(0, 0), decimal(0, 1),
        decimal(0, 100), decimal(0, 99999)}},
      {"BYTE", kTypeByte, images<uint8_t>({0, 1, 127, 128, 255})},
      {"PDECIMAL (bytes as they are)", kTypePDecimal, {Bytes{0x00, 0xFF}, Bytes{0x01, 0x00}, Bytes{0xFF, 0x00}}},
  };
  for (const OrderCase& c : cases) {
    KeyFixture f;
    // The field always sits at offset 0 as the key's only component, so the encoded value is this
    // field alone.
    const FieldDescriptor* field = f.field(c.type, 0, uint32_t(c.ascending.front().size()));
    EXPECT_TRUE(inByteOrder(KeyFixture::key({{field, false}}), c.ascending)) << c.name;
    // The reversed images must rise under a descending component, so descending encoding inverts
    // the ascending order.
    const std::vector<Bytes> descending(c.ascending.rbegin(), c.ascending.rend());
    EXPECT_TRUE(inByteOrder(KeyFixture::key({{field, true}}), descending)) << c.name << " descending";
  }
}

// Rows of a REAL and a LONG, as one record image.
Bytes realAndLong(double real, int32_t number) {
  // The REAL takes bytes 0 to 7 and the LONG bytes 8 to 11, each in native order, matching the
  // fields in the test below.
  Bytes image = bytesOf(real);
  Bytes tail = bytesOf(number);
  image.insert(image.end(), tail.begin(), tail.end());
  return image;
}

TEST(KeyValue, ARealsSignInvertsOnlyItsOwnComponent) {
  KeyFixture f;
  const FieldDescriptor* real = f.field(kTypeReal, 0, 8);
  // Each component's direction and sign handling applies to its own bytes. The order of the second
  // component within equal first values shows that nothing leaks across.
  const FieldDescriptor* number = f.field(kTypeLong, 8, 4);
  // REAL ascending, LONG descending.
  EXPECT_TRUE(inByteOrder(KeyFixture::key({{real, false}, {number, true}}),
                          {realAndLong(-2.5, 5), realAndLong(-2.5, 1), realAndLong(-1.0, 5), realAndLong(-1.0, -3),
                           realAndLong(0.0, 7), realAndLong(0.0, 0), realAndLong(3.0, 7), realAndLong(3.0, -7)}));
  // REAL descending, LONG ascending.
  EXPECT_TRUE(inByteOrder(KeyFixture::key({{real, true}, {number, false}}),
                          {realAndLong(3.0, -7), realAndLong(3.0, 7), realAndLong(0.0, 0), realAndLong(-1.0, -3),
                           realAndLong(-1.0, 5), realAndLong(-2.5, 1), realAndLong(-2.5, 5)}));
  // LONG descending first, then REAL ascending.
  EXPECT_TRUE(inByteOrder(KeyFixture::key({{number, true}, {real, false}}),
                          {realAndLong(-2.5, 5), realAndLong(-1.0, 5), realAndLong(3.0, 5), realAndLong(-2.5, 1),
                           realAndLong(0.0, 1), realAndLong(-1.0, -3)}));
}

// Tables whose collation puts each capital just before its small letter: A a B b ...
LocaleTables interleavedCollation() {
  LocaleTables tables = runtime::defaultLocaleTables();
  for (int c = 0; c < 26; ++c) {
    // ansiCollation gives each code its weight: A=0x41, a=0x42, B=0x43, b=0x44, so capitals no
    // longer all come before small letters.
    tables.ansiCollation['A' + c] = uint8_t('A' + 2 * c);
    tables.ansiCollation['a' + c] = uint8_t('A' + 2 * c + 1);
  }
  return tables;
}

TEST(KeyValue, StringsOrderByTheCollationWithTrailingBlanksCompared) {
  KeyFixture f;
  const FieldDescriptor* text = f.field(kTypeString, 0, 4);
  const KeyDescriptor key = KeyFixture::key({{text, false}});
  // The default weights are the codes themselves, so B (0x42) precedes a (0x61). Trailing blanks
  // are weighed, not trimmed: a then blanks precedes a! because 0x20 < 0x21.
  EXPECT_TRUE(inByteOrder(key, {bytesOf("B   "s), bytesOf("a   "s), bytesOf("a!  "s), bytesOf("ab  "s),
                                bytesOf("abc "s), bytesOf("abcd"s)}));
  // B and a now order the other way round, so only the collation table decides string order.
  EXPECT_TRUE(inByteOrder(key, {bytesOf("A   "s), bytesOf("a   "s), bytesOf("B   "s), bytesOf("b   "s)},
                          interleavedCollation()));
  // Descending reverses the collated order, so b comes first and the shorter ab comes last.
  EXPECT_TRUE(inByteOrder(KeyFixture::key({{text, true}}), {bytesOf("b   "s), bytesOf("abc "s), bytesOf("ab  "s)}));
}

TEST(KeyValue, NoCaseComparesCapitalsAsTheirSmallPartners) {
  KeyFixture f;
  const FieldDescriptor* text = f.field(kTypeString, 0, 6);
  const KeyDescriptor exact = KeyFixture::key({{text, false}});
  const KeyDescriptor noCase = KeyFixture::key({{text, false}}, kKeyFlagNoCase);
  // NOCASE maps each capital to its small partner before weighing, so this equals the exact
  // encoding of the lower-case text; blank, digit and punctuation pass through unchanged.
  EXPECT_EQ(encode(noCase, bytesOf("ABC 1!"s)), encode(exact, bytesOf("abc 1!"s)));
  EXPECT_EQ(encode(noCase, bytesOf("aBc 1!"s)), encode(noCase, bytesOf("AbC 1!"s)));
  // Without NOCASE the capitals keep their own weights.
  EXPECT_NE(encode(exact, bytesOf("ABC 1!"s)), encode(exact, bytesOf("abc 1!"s)));

  // The locale decides what is a capital: with É classed upper-case, CAFÉ is café.
  LocaleTables tables = runtime::defaultLocaleTables();
  // 0xC9 becomes a capital whose small partner is 0xE9, and NOCASE folds by these tables rather
  // than by ASCII letters alone.
  tables.charClass[0xC9] = runtime::kClassUpper;
  tables.casePartner[0xC9] = 0xE9;
  tables.charClass[0xE9] = runtime::kClassLower;
  tables.casePartner[0xE9] = 0xC9;
  EXPECT_EQ(encode(noCase, bytesOf("CAF\xC9  "s), tables), encode(exact, bytesOf("caf\xE9  "s), tables));
}

TEST(KeyValue, DigraphsExpandLeftToRightAndAreCutAtTheComponentsSize) {
  LocaleTables tables = runtime::defaultLocaleTables();
  // Each entry takes four bytes: the character, the two letters it expands to, and a zero. An
  // entry starting with zero ends the list, so the q entry is never used.
  const uint8_t digraphs[] = {0xDF, 's', 's', 0, 0xC6, 'A', 'E', 0, 0, 0, 0, 0, 'q', 'Q', 'Q', 0};
  std::copy(std::begin(digraphs), std::end(digraphs), tables.digraphs.begin());
  KeyFixture f;
  // The word is 5 bytes at offset 0 and the tail 2 bytes at 5. Expansion may lengthen the word's
  // text, but its encoded part stays 5 bytes, and the tail is still read from its own offset.
  const FieldDescriptor* word = f.field(kTypeString, 0, 5);
  const FieldDescriptor* tail = f.field(kTypeString, 5, 2);
  const KeyDescriptor key = KeyFixture::key({{word, false}, {tail, false}});
  struct Case {
    std::string image;
    std::string value;
  };
  // In the third case, three Æ expand to AEAEAE plus the field's two blanks, and the result is cut
  // to AEAEA.
  const Case cases[] = {
      {"ma\xDF" "e zz", "masse" "zz"},   // the blank after it runs past the size
      {"stra\xDF" "zz", "stras" "zz"},   // the second s is dropped, the next component kept
      {"\xC6\xC6\xC6" "  zz", "AEAEA" "zz"},
      {"aqua zz", "aqua " "zz"},         // entries after the ending one do not count
  };
  for (const Case& c : cases) EXPECT_EQ(encode(key, bytesOf(c.image), tables), bytesOf(c.value)) << c.value;
  // Expanded text sorts where its letters put it: Æb before Ad, since E < d.
  EXPECT_TRUE(inByteOrder(key, {bytesOf("\xC6" "b   zz"s), bytesOf("Ad   zz"s)}, tables));
}

TEST(KeyValue, CStringStopsAtItsFirstNulAndPStringAtItsCount) {
  KeyFixture f;
  const FieldDescriptor* cstring = f.field(kTypeCString, 0, 8);
  const KeyDescriptor cKey = KeyFixture::key({{cstring, false}});
  // Everything after the first NUL becomes zeros up to the field size, so the junk bytes never
  // reach the value.
  EXPECT_EQ(encode(cKey, bytesOf("ab\0junk!"s)), bytesOf("ab\0\0\0\0\0\0"s));
  EXPECT_EQ(encode(cKey, bytesOf("abcdefgh"s)), bytesOf("abcdefgh"s));  // no NUL: the whole field
  // The zero fill (0x00) is below a blank (0x20), so ab ends before ab followed by a blank; the
  // z's after each NUL are ignored.
  EXPECT_TRUE(inByteOrder(cKey, {bytesOf("ab\0zzzzz"s), bytesOf("ab \0zzzz"s), bytesOf("abc\0zzzz"s)}));

  const FieldDescriptor* pstring = f.field(kTypePString, 0, 10);
  const KeyDescriptor pKey = KeyFixture::key({{pstring, false}});
  // The first byte is the count, not text: 3 takes abc, then seven zeros fill the value to the
  // field's full 10 bytes.
  EXPECT_EQ(encode(pKey, bytesOf("\x03" "abcdefghi"s)), bytesOf("abc\0\0\0\0\0\0\0"s));
  // A count of zero yields an all-zero value.
  EXPECT_EQ(encode(pKey, bytesOf("\x00" "abcdefghi"s)), Bytes(10, 0));
  // Weighting comes after the zero fill: the zeros are weighed like the characters.
  LocaleTables tables = runtime::defaultLocaleTables();
  // Count 2 takes aa, which weighs to 02 02. Each of the eight fill zeros then weighs to 01, and
  // the z's beyond the count never appear.
  tables.ansiCollation[0] = 0x01;
  tables.ansiCollation['a'] = 0x02;
  EXPECT_EQ(encode(pKey, bytesOf("\x02" "aazzzzzzz"s), tables), bytesOf("\x02\x02\x01\x01\x01\x01\x01\x01\x01\x01"s));
}

TEST(KeyValue, AnOverlongPStringLengthCountsOnlyWhatTheFieldHolds) {
  KeyFixture f;
  const FieldDescriptor* pstring = f.field(kTypePString, 0, 10);
  const FieldDescriptor* after = f.field(kTypeString, 10, 3);
  // The image ends with the key's fields: reading past them is caught by the sanitizer build.
  for (uint8_t length : {uint8_t(10), uint8_t(200), uint8_t(255)}) {
    // The field holds only nine characters after its count byte, so counts of 10, 200 and 255 all
    // take abcdefghi plus one zero. XYZ of the next component is encoded from its own offset
    // unchanged.
    Bytes image = bytesOf("?abcdefghiXYZ"s);
    image[0] = length;
    EXPECT_EQ(encode(KeyFixture::key({{pstring, false}, {after, false}}), image), bytesOf("abcdefghi\0XYZ"s))
        << int(length);
    // With the image cut to the field's 10 bytes, the value must come out the same.
    const Bytes alone(image.begin(), image.begin() + 10);
    EXPECT_EQ(encode(KeyFixture::key({{pstring, false}}), alone), bytesOf("abcdefghi\0"s)) << int(length);
  }
}

// ANSI collation reversed, OEM collation the codes themselves: which one a value went
// through shows in its bytes.
LocaleTables tablesTellingAnsiFromOem() {
  LocaleTables tables = runtime::defaultLocaleTables();
  // Weights of 255-c make the ANSI path visible in the output, while the OEM collation keeps the
  // default codes.
  for (int c = 0; c < 256; ++c) tables.ansiCollation[c] = uint8_t(255 - c);
  return tables;
}

TEST(KeyValue, AnOemTableWeighsTheOemFormOfItsStrings) {
  KeyFixture f;
  const FieldDescriptor* text = f.field(kTypeString, 0, 3);
  const KeyDescriptor key = KeyFixture::key({{text, false}});
  const LocaleTables tables = tablesTellingAnsiFromOem();
  // é Ä ø: in OEM 0x82 0x8E and o (no OEM form), weighed by the OEM collation.
  EXPECT_EQ(encode(key, bytesOf("\xE9\xC4\xF8"s), tables, true), (Bytes{0x82, 0x8E, 'o'}));
  // Without the OEM flag the reversed ANSI weights apply: 255-0xE9=0x16, 255-0xC4=0x3B,
  // 255-0xF8=0x07.
  EXPECT_EQ(encode(key, bytesOf("\xE9\xC4\xF8"s), tables, false), (Bytes{0x16, 0x3B, 0x07}));
  // Under the codes themselves é sorts after Ä in ANSI, before it in OEM.
  const LocaleTables identity = runtime::defaultLocaleTables();
  EXPECT_LT(encode(key, bytesOf("\xC4  "s), identity, false), encode(key, bytesOf("\xE9  "s), identity, false));
  // With the OEM flag 0xE9 becomes 0x82 and 0xC4 becomes 0x8E, which flips their order.
  EXPECT_LT(encode(key, bytesOf("\xE9  "s), identity, true), encode(key, bytesOf("\xC4  "s), identity, true));
  // Numbers are never converted.
  const FieldDescriptor* number = f.field(kTypeULong, 0, 4);
  // The image's little-endian E9 F8 C4 E9 comes out big-endian as E9 C4 F8 E9: reordered, but
  // neither converted to OEM nor weighed by the reversed collation.
  EXPECT_EQ(encode(KeyFixture::key({{number, false}}), bytesOf(uint32_t(0xE9C4F8E9)), tables, true),
            (Bytes{0xE9, 0xC4, 0xF8, 0xE9}));
}

// For one type, blank is an image the OPT key must treat as null, and notBlank is a near miss of
// the same size that must not.
struct NullCase {
  const char* name;
  uint8_t type;
  Bytes blank;
  Bytes notBlank;
};

TEST(KeyValue, AnOptKeyIsNullWhenEveryComponentIsBlank) {
  // Blank here means spaces for STRING and GROUP, a leading NUL for CSTRING, a zero count for
  // PSTRING, and zero bytes for numbers. A GROUP's NUL and -0.0, whose sign bit is set, are not
  // blank. LONG 0x01000000 and DECIMAL 00 00 10 are nonzero only in their last byte, which alone
  // must spoil blankness.
  const NullCase cases[] = {
      {"STRING", kTypeString, bytesOf("    "s), bytesOf("   x"s)},
      {"GROUP", kTypeGroup, bytesOf("    "s), bytesOf("\0   "s)},
      {"CSTRING", kTypeCString, bytesOf("\0xyz"s), bytesOf(" \0  "s)},
      {"PSTRING", kTypePString, bytesOf("\0xyz"s), bytesOf("\x01 yz"s)},
      {"LONG", kTypeLong, bytesOf(int32_t(0)), bytesOf(int32_t(0x01000000))},
      {"REAL", kTypeReal, bytesOf(0.0), bytesOf(-0.0)},
      {"DECIMAL", kTypeDecimal, Bytes(3, 0), Bytes{0, 0, 0x10}},
  };
  for (const NullCase& c : cases) {
    KeyFixture f;
    const FieldDescriptor* field = f.field(c.type, 0, uint32_t(c.blank.size()));
    const KeyDescriptor opt = KeyFixture::key({{field, true}}, kKeyFlagOpt);
    // keyValueIsNull reads the record image itself, not an encoded value.
    EXPECT_TRUE(keyValueIsNull(opt, c.blank.data())) << c.name;
    EXPECT_FALSE(keyValueIsNull(opt, c.notBlank.data())) << c.name;
    // Without the OPT flag the key is never null, even on a blank image.
    EXPECT_FALSE(keyValueIsNull(KeyFixture::key({{field, false}}), c.blank.data())) << c.name << " without OPT";
  }
  KeyFixture f;
  const FieldDescriptor* text = f.field(kTypeString, 0, 2);
  const FieldDescriptor* number = f.field(kTypeShort, 2, 2);
  // With two components the key is null only when both are blank, here blanks plus SHORT 0; a
  // nonzero number or a letter in the text makes it a value.
  const KeyDescriptor both = KeyFixture::key({{text, false}, {number, false}}, kKeyFlagOpt);
  EXPECT_TRUE(keyValueIsNull(both, bytesOf("  \0\0"s).data()));
  EXPECT_FALSE(keyValueIsNull(both, bytesOf("  \x01\0"s).data()));
  EXPECT_FALSE(keyValueIsNull(both, bytesOf("a \0\0"s).data()));
}

}  // namespace
}  // namespace kestrand::testing_support
