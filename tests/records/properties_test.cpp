// Properties of a file, its fields, memos and keys, read and set by number.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::field;

// Renders a pointer as its decimal integer value, which is the form the tests expect when a
// property answers with an address, such as a key's or the record buffer's.
std::string address(const void* pointer) { return std::to_string(reinterpret_cast<std::uintptr_t>(pointer)); }

// PARTS: ID, NAME (named FULLNAME), AMOUNT DECIMAL(7,2), PAIR (a GROUP of A and B),
// CODES (LONG, DIM(2)) and FIRSTCODE over it; keys K1 (PRIMARY on ID), K2 (DUP NOCASE
// on -NAME, +ID, named BYNAME) and the INDEX IDX (OPT on AMOUNT); memos NOTES (100,
// named NOTEFILE), the BLOB PHOTO and REMARK (50, BINARY).
class PropertiesTest : public testing_support::TableTest {
 protected:
  // Builds a 30-byte record under the REC group: ID takes bytes 0-3 and NAME bytes 4-13, so AMOUNT
  // starts at 14. PAIR covers A at 18 and B at 20. CODES holds two 4-byte LONGs in bytes 22-29,
  // and FIRSTCODE, declared at 22, lies over its first element.
  void SetUp() override {
    TableTest::SetUp();
    FieldDeclaration name = field(kTypeString, 4, 10, "NAME");
    name.externalName = "FULLNAME";
    FieldDeclaration amount = field(kTypeDecimal, 14, 4, "AMOUNT");
    amount.places = 2;
    FieldDeclaration codes = field(kTypeLong, 22, 4, "CODES");
    codes.dimensions[0] = 2;
    table.declareRecord({field(kTypeGroup, 0, 30, "REC", 8), field(kTypeLong, 0, 4, "ID"), name, amount,
                         field(kTypeGroup, 18, 4, "PAIR", 2), field(kTypeShort, 18, 2, "A"),
                         field(kTypeShort, 20, 2, "B"), codes, field(kTypeLong, 22, 4, "FIRSTCODE")},
                        30);
    // Keeps the addresses of the declarations that addKey returns, so the tests can pass them to
    // callWithKey and compare them with address replies.
    k1 = &table.addKey("K1", kKeyPrimary, {1});
    k2 = &table.addKey("K2", kKeyDup | kKeyNoCase, {-2, 1}, "BYNAME");
    // With BYNAME at position 2, this index is the third key; opQueryKey later answers 2 while K2
    // is the order key.
    idx = &table.addKey("IDX", kKeyIndex | kKeyOpt, {3});
    table.addMemo("NOTES", 100, 0, "NOTEFILE");
    table.addMemo("PHOTO", 0, kMemoBlob);
    // Memos get two numberings in these tests. Negative numbers skip the BLOB (-1 is NOTES, -2 is
    // REMARK, -3 answers empty), while memoProperty counts every memo from 1 (1 NOTES, 2 PHOTO, 3
    // REMARK).
    table.addMemo("REMARK", 50, kMemoBinary);
    table.block.driverOptions = {"/ALLOWDETAILS", kTextNulTerminated};
    // A failed ASSERT in SetUp is fatal, so gtest skips the test body rather than running it on a
    // table that failed to create or open.
    ASSERT_EQ(table.create(), 0);
    ASSERT_EQ(table.open(), 0);
  }

  // Clears the error first so that a later errorCode() reflects only this property call; the
  // call's own return value is ignored and only the popped reply text is returned.
  std::string get(int32_t index, const std::string& property) {
    pushText(property);
    clearError();
    table.call(opGetProperty, {index});
    return popText();
  }
  // The property name is pushed before the value, so the value sits on top of the text stack; the
  // operation's ErrorCode is returned for the test to check.
  ErrorCode set(int32_t index, const std::string& property, const std::string& value) {
    pushText(property);
    pushText(value);
    return table.run(opSetProperty, {index});
  }
  std::string keyProperty(KeyDeclaration& key, const std::string& property, int32_t component = 0) {
    pushText(property);
    table.callWithKey(opGetPropertyKey, key, component);
    return popText();
  }
  // Reads a memo's declaration through opBlobSetProp, using the numbering that includes BLOBs; the
  // BLOB test further down uses opBlobGetProp to set a value.
  std::string memoProperty(int32_t memo, const std::string& property) {
    pushText(property);
    table.call(opBlobSetProp, {memo});
    return popText();
  }

  // Declared before table because members are initialized in declaration order, and table's name
  // is built from path.
  std::string path = file("parts.kst");
  DeclaredFile table{DeclaredFile::kTable, path + "\\!parts"};
  KeyDeclaration* k1 = nullptr;
  KeyDeclaration* k2 = nullptr;
  KeyDeclaration* idx = nullptr;
};

TEST_F(PropertiesTest, EveryNumberAnswersAsItsKindSays) {
  struct Case {
    int32_t index;
    const char* property;
    std::string reply;
  };
  // Index 0 addresses the file, positive numbers address fields (ID is 1 through FIRSTCODE at 8,
  // so 9 is past the end), and negative numbers address non-BLOB memos. For 29512 and 29513 the
  // index carries an operation code or a field type instead.
  const std::vector<Case> cases = {
      // the file
      {0, "29232", ""},
      {0, "29440", ""},
      {0, "29441", ""},
      {0, "29443", ""},
      {0, "29444", ""},
      {0, "29445", ""},
      {0, "29446", ""},
      {0, "29447", "0"},
      {0, "29453", "KESTRAND"},
      {0, "29454", "1"},
      {0, "29455", "3"},
      {0, "29456", "1"},
      {0, "29457", "2"},
      {0, "29458", "8"},
      {0, "29459", ""},
      {0, "29460", "/ALLOWDETAILS"},
      {0, "29461", ""},
      {0, "29462", path + "\\!PARTS"},
      {0, "29463", ""},
      {0, "29464", ""},
      {0, "29465", ""},
      {0, "29481", ""},
      {0, "29508", ""},
      {0, "29511", std::to_string(std::filesystem::file_size(path))},
      {opClear, "29512", ""},
      {opNext, "29512", "1"},
      {opQueryKey, "29512", ""},
      {opFreeState, "29512", "1"},
      {opSqlCallback, "29512", ""},
      {0, "29512", ""},
      {kTypeBlob, "29513", "1"},
      {kTypeGroup, "29513", "1"},
      {kTypePDecimal, "29513", ""},
      {0, "29515", address(table.block.recordBuffer) + ":30:" + address(table.block.record)},
      {0, "31893", ""},
      {0, "31942", "1"},
      {0, "12345", ""},
      {0, "not a number", ""},
      // fields
      {2, "29462", "FULLNAME"},
      {1, "29462", ""},
      {2, "29463", "NAME"},
      {2, "31745", "STRING"},
      {3, "31745", "DECIMAL"},
      {4, "31745", "GROUP"},
      {2, "31929", "10"},
      {7, "31929", "8"},
      {4, "29458", "2"},
      {5, "29458", "1"},
      {3, "29474", "2"},
      {2, "29474", ""},
      {7, "29475", "2"},
      {1, "29475", "0"},
      {8, "29476", "7"},
      {7, "29476", "0"},
      {9, "29463", ""},
      {2, "31851", address(k2)},
      {4, "31851", ""},
      {2, "29232", ""},
      // memos that are not BLOBs
      {-1, "29462", "NOTEFILE"},
      {-2, "29462", ""},
      {-1, "29463", "NOTES"},
      {-2, "29463", "REMARK"},
      {-1, "29473", ""},
      {-2, "29473", "1"},
      {-1, "31929", "100"},
      {-2, "31929", "50"},
      {-2, "31744", std::string(50, ' ')},
      {-3, "31929", ""},
  };
  // Each case must both give the expected text and leave the error at 0, so unknown numbers, text
  // that is not a number and out-of-range indexes all answer empty without raising an error.
  for (const Case& c : cases) {
    EXPECT_EQ(get(c.index, c.property), c.reply) << c.index << " " << c.property;
    EXPECT_EQ(errorCode(), 0) << c.index << " " << c.property;
  }
}

TEST_F(PropertiesTest, KeysAnswerByComponent) {
  struct Case {
    KeyDeclaration* key;
    const char* property;
    int32_t component;
    std::string reply;
  };
  // The component cases mirror K2's declaration {-2, 1}: component 1 answers 2, component 2
  // answers 1, and component 3, past the two declared parts, answers empty.
  const std::vector<Case> cases = {
      {k2, "29462", 0, "BYNAME"}, {k1, "29462", 0, ""},      {k2, "29463", 0, "K2"},    {k2, "29466", 0, "2"},
      {k1, "29467", 0, ""},       {k2, "29467", 0, "1"},     {idx, "29467", 0, "1"},    {idx, "29468", 0, "1"},
      {k1, "29468", 0, ""},       {k2, "29469", 0, "1"},     {k1, "29470", 0, "1"},     {k2, "29470", 0, ""},
      {k2, "29471", 1, "2"},      {k2, "29471", 2, "1"},     {k2, "29471", 3, ""},      {k2, "29472", 1, ""},
      {k2, "29472", 2, "1"},      {k2, "29472", 0, ""},      {idx, "31745", 0, "INDEX"}, {k1, "31745", 0, "KEY"},
      {k1, "99999", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyProperty(*c.key, c.property, c.component), c.reply) << c.key->label.text << " " << c.property;

  // Setting a key property succeeds with no error, yet the following read shows the name
  // unchanged.
  pushText("29462");
  pushText("OTHER");
  clearError();
  EXPECT_EQ(table.callWithKey(opSetPropertyKey, *k2), 0);
  EXPECT_EQ(errorCode(), 0);
  EXPECT_EQ(keyProperty(*k2, "29462"), "BYNAME");
}

TEST_F(PropertiesTest, TheOrderKeyIsTheKeyOfTheLastSet) {
  EXPECT_EQ(table.call(opQueryKey), 0);
  // Setting K2 as the order key makes opQueryKey answer 2 and the file-level 29440 answer K2's
  // address; opSetFile drops both back to 0 and empty.
  table.callWithKey(opSetKey, *k2);
  EXPECT_EQ(table.call(opQueryKey), 2);
  EXPECT_EQ(get(0, "29440"), address(k2));
  table.call(opSetFile);
  EXPECT_EQ(table.call(opQueryKey), 0);
  EXPECT_EQ(get(0, "29440"), "");
}

TEST_F(PropertiesTest, TheDeferredBuildRequestIsToggled) {
  const DriverContext& ctx = *table.context();
  // Observed values: each nonzero set toggles the flag, and the frequency follows the value, so 50
  // gives 51, -3 (taken as 1) gives 100 and 500 gives 1.
  ASSERT_EQ(set(0, "29446", "50"), 0);
  EXPECT_TRUE(ctx.optionFlags & kFlagBuildDeferred);
  EXPECT_EQ(ctx.progressFrequency, 51);
  ASSERT_EQ(set(0, "29446", "50"), 0);
  EXPECT_FALSE(ctx.optionFlags & kFlagBuildDeferred);
  ASSERT_EQ(set(0, "29446", "-3"), 0);  // counts as 1
  EXPECT_TRUE(ctx.optionFlags & kFlagBuildDeferred);
  EXPECT_EQ(ctx.progressFrequency, 100);
  ASSERT_EQ(set(0, "29446", "500"), 0);
  EXPECT_FALSE(ctx.optionFlags & kFlagBuildDeferred);
  EXPECT_EQ(ctx.progressFrequency, 1);
  // Setting 7 turns the flag back on, so that the two zeros that follow show clearing and no
  // toggling.
  ASSERT_EQ(set(0, "29446", "7"), 0);
  ASSERT_EQ(set(0, "29446", "0"), 0);  // 0 clears, never toggles
  ASSERT_EQ(set(0, "29446", "0"), 0);
  EXPECT_FALSE(ctx.optionFlags & kFlagBuildDeferred);
  EXPECT_EQ(get(0, "29446"), "");  // requested is not running
}

TEST_F(PropertiesTest, TextsSetByPropertyAreNoLongerTakenFromTheBlock) {
  ASSERT_EQ(table.close(), 0);
  // other.kst is never created, so the final open under this name fails with 2 instead of
  // reopening parts.kst.
  const std::string other = file("other.kst") + "\\!PARTS";
  ASSERT_EQ(set(0, "29462", other), 0);
  ASSERT_EQ(set(0, "29461", "secret"), 0);
  ASSERT_EQ(set(0, "29460", "/X"), 0);
  // GET_PROPERTY refreshes the texts of a closed file from its block, but not these.
  EXPECT_EQ(get(0, "29462"), other);
  EXPECT_EQ(get(0, "29461"), "secret");
  EXPECT_EQ(get(0, "29460"), "/X");
  EXPECT_EQ(table.run(opOpen, {0x42}), 2);  // the name now names another file
}

TEST_F(PropertiesTest, AttributesFollowTheValue) {
  for (const char* property : {"29459", "29464"}) {
    // For both numbers, a value of 1 reads back as "1" and 0 reads back as empty text, never as
    // "0".
    ASSERT_EQ(set(0, property, "1"), 0);
    EXPECT_EQ(get(0, property), "1") << property;
    ASSERT_EQ(set(0, property, "0"), 0);
    EXPECT_EQ(get(0, property), "") << property;
  }
}

TEST_F(PropertiesTest, TheProgramsValueForTheFileLivesWhileItIsOpen) {
  ASSERT_EQ(set(0, "29441", "17"), 0);
  EXPECT_EQ(get(0, "29441"), "17");
  // -1 clears the value. A second -1 with nothing left to clear returns 48, and after close the
  // set returns 37, the same code the file-size test gets on a closed table.
  ASSERT_EQ(set(0, "29441", "-1"), 0);
  EXPECT_EQ(get(0, "29441"), "");
  EXPECT_EQ(set(0, "29441", "-1"), 48);
  ASSERT_EQ(table.close(), 0);
  EXPECT_EQ(set(0, "29441", "5"), 37);
  EXPECT_EQ(get(0, "29441"), "");
}

TEST_F(PropertiesTest, TheActivityLogIsSwitchedByProperty) {
  const std::string log = file("activity.log");
  table.block.flags |= kBlockNoLog;  // only the program's own line, no operation lines
  // No log name is set yet, so this line goes nowhere. The file is created only once a name is
  // given and 29481 is set to 1, and each written line ends in CR LF.
  ASSERT_EQ(set(0, "29442", "unseen"), 0);  // the log is off: nothing is written
  ASSERT_EQ(set(0, "29443", log), 0);
  EXPECT_EQ(get(0, "29443"), log);
  ASSERT_EQ(set(0, "29481", "1"), 0);
  EXPECT_EQ(get(0, "29481"), "1");
  ASSERT_EQ(set(0, "29442", "checkpoint"), 0);
  std::ifstream in(log, std::ios::binary);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_EQ(written.str(), "checkpoint\r\n");

  // A log that cannot be written is passed over, as every log line is.
  ASSERT_EQ(set(0, "29443", file("no/such/dir.log")), 0);
  EXPECT_EQ(set(0, "29442", "lost"), 0);
  ASSERT_EQ(set(0, "29443", log), 0);

  // A 300-character name is refused silently and the previous name stays; an empty name then
  // clears it.
  ASSERT_EQ(set(0, "29443", std::string(300, 'x')), 0);  // too long for the name: ignored
  EXPECT_EQ(get(0, "29443"), log);
  ASSERT_EQ(set(0, "29443", ""), 0);
  EXPECT_EQ(get(0, "29443"), "");
}

TEST_F(PropertiesTest, TheDataFileSizeNeedsAnOpenFile) {
  ASSERT_EQ(table.close(), 0);
  EXPECT_EQ(get(0, "29511"), "");
  // Reading the size of a closed table answers empty text and sets error 37 rather than 0.
  EXPECT_EQ(errorCode(), 37);
}

TEST_F(PropertiesTest, AFieldsNameAndAMemosTextCanBeSet) {
  ASSERT_EQ(set(2, "29462", "TITLE"), 0);
  // Field 2 is index 1 in the context's field list because property numbers start at 1 with ID.
  EXPECT_EQ(table.context()->fields[1].name, "TITLE");
  // This set returns 0 but is ignored, as the unchanged reply on the next line shows.
  EXPECT_EQ(set(2, "29463", "IGNORED"), 0);
  EXPECT_EQ(get(2, "29463"), "NAME");

  MemoDeclaration& notes = *table.block.memos[0];
  ASSERT_EQ(set(-1, "31744", "hello"), 0);
  // Text set into a fixed-size memo is padded with spaces to the memo's declared 100 bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(notes.buffer), 100), "hello" + std::string(95, ' '));
  ASSERT_EQ(set(-2, "31935", std::string(60, 'r')), 0);  // cut to the memo's 50 bytes
  EXPECT_EQ(get(-2, "31935"), std::string(50, 'r'));
  // NOTES still holds the text set through 31744, so 31935 reads the same buffer.
  EXPECT_EQ(get(-1, "31935"), "hello" + std::string(95, ' '));
}

TEST_F(PropertiesTest, BlobPropertiesAnswerTheDeclarationOfAnyMemo) {
  EXPECT_EQ(memoProperty(1, "29462"), "NOTEFILE");
  EXPECT_EQ(memoProperty(1, "31929"), "100");
  EXPECT_EQ(memoProperty(3, "29473"), "1");
  EXPECT_EQ(memoProperty(2, "29463"), "PHOTO");
  EXPECT_EQ(memoProperty(2, "29473"), "");
  pushText("31929");
  pushText("12");
  ASSERT_EQ(table.run(opBlobGetProp, {2}), 0);
  // Unlike NOTES, whose size reads back as its declared 100, a BLOB's size follows the value just
  // set.
  EXPECT_EQ(memoProperty(2, "31929"), "12");  // a BLOB's size is its content's
}

}  // namespace
}  // namespace kestrand

namespace kestrand {
namespace {

// The OEM attribute is one: taken from the table's stored flag at OPEN (whatever the
// program declared), and, set on an open table, deciding how its strings are converted.
class OemAttributeTest : public testing_support::TableTest {
 protected:
  // The helpers take the table as a parameter because each test opens two DeclaredFile objects on
  // the same path, one to write the file and one to read it.
  std::string get(DeclaredFile& table) {
    pushText("29464");
    table.call(opGetProperty, {0});
    return popText();
  }
  ErrorCode set(DeclaredFile& table, const std::string& value) {
    pushText("29464");
    pushText(value);
    return table.run(opSetProperty, {0});
  }
  // Reads the 6 bytes at offset 4 of the record buffer, where the test writes the name.
  std::string name(DeclaredFile& table) { return std::string(reinterpret_cast<char*>(table.buffer.data()) + 4, 6); }

  std::string path = file("dos.kst");
};

TEST_F(OemAttributeTest, TheStoredFlagDecidesAndThePropertySwitchesTheOpenTable) {
  DeclaredFile maker{DeclaredFile::kTable, path + "\\!dos"};
  maker.declarePlainRecord(10);
  maker.block.attributes |= kAttrOem;
  ASSERT_EQ(maker.create(), 0);
  ASSERT_EQ(maker.open(), 0);
  std::memcpy(maker.buffer.data() + 4, "M\xFCller", 6);  // Windows-1252: stored as code page 437
  ASSERT_EQ(maker.run(opAdd), 0);
  ASSERT_EQ(maker.close(), 0);

  // The reader's answer of "1" below comes from the flag stored at creation, not from its own
  // declaration.
  DeclaredFile reader{DeclaredFile::kTable, path + "\\!dos"};  // declares no OEM attribute
  reader.declarePlainRecord(10);
  ASSERT_EQ(reader.open(), 0);
  EXPECT_EQ(get(reader), "1");
  ASSERT_EQ(reader.run(opSetFile), 0);
  ASSERT_EQ(reader.run(opNext), 0);
  EXPECT_EQ(name(reader), "M\xFCller");  // converted back
  // Clearing the attribute on the open table changes how records are converted, so re-reading the
  // record from the start returns its stored bytes.
  ASSERT_EQ(set(reader, "0"), 0);
  EXPECT_EQ(get(reader), "");
  ASSERT_EQ(reader.run(opSetFile), 0);
  ASSERT_EQ(reader.run(opNext), 0);
  EXPECT_EQ(name(reader), "M\x81ller");  // as stored
}

}  // namespace
}  // namespace kestrand
