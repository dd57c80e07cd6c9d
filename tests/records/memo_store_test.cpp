// Memos and BLOBs stored as segment records beside their record: the routines the
// record operations call, run inside an operation of a table opened through the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "driver/operation_call.h"
#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/file_control_block.h"
#include "filelayer/operation_code.h"
#include "platform/movable_memory.h"
#include "records/memo_store.h"
#include "records/record_test_support.h"
#include "records/state_flags.h"
#include "store/data_file_access.h"
#include "store/record_tree.h"
#include "support/test_driver.h"
#include "tables/table_state.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::fileRecords;
using testing_support::PeopleTable;

// What one operation does to the open table; run in place of PUT.
std::function<ErrorCode(DriverContext&, TableState&)> gOperationBody;

// Stands in for PUT's handler: it takes the table state from the call's context, begins the write
// and returns whatever gOperationBody gives as the operation's code.
ErrorCode runBody(OperationCall& call) {
  TableState& table = *tableStateOf(*call.context);
  beginWrite(*table.dataFile);  // as every writing operation does first
  return gOperationBody(*call.context, table);
}

// One stored segment decoded from its 12-byte key (native record number, memo number and segment
// number) plus its data; the defaulted == lets whole lists be compared.
struct Segment {
  uint32_t record;
  uint8_t memo;
  uint32_t number;
  std::string data;
  bool operator==(const Segment&) const = default;
};

// A table with a 1000-byte text memo, a 600-byte BINARY memo and a BLOB.
class MemoTable {
 public:
  // Memo indexes in declaration order, which are also the memo numbers the tests expect in segment
  // keys.
  static constexpr std::size_t kText = 0, kRaw = 1, kBlob = 2;

  // With oem set, kAttrOem goes onto the declaration before create; EXPECT rather than ASSERT is
  // used because this is a constructor.
  MemoTable(const std::string& filePath, bool oem = false) : file(DeclaredFile::kTable, filePath + "\\!notes"), path(filePath) {
    file.declareRecord(PeopleTable::declaration(), 16);
    file.addKey("BYID", 0, {1});
    file.addMemo("TEXT", 1000, 0);
    file.addMemo("RAW", 600, kMemoBinary);
    file.addMemo("PICTURE", 0, kMemoBlob);
    if (oem) file.block.attributes |= kAttrOem;
    EXPECT_EQ(file.create(), 0);
    EXPECT_EQ(file.open(), 0);
  }

  // A record without memos; its number.
  // A record without memos (the ADD itself stores what the buffers hold): the tests
  // then store them with the routine they look at.
  RecordNumber add(int32_t id) {
    // The BLOB is resized to 0 and the text buffers are filled with spaces, so the ADD stores no
    // segments; the whole record buffer is spaced before the ID is written.
    for (std::size_t m = 0; m < 3; ++m) {
      if (memo(m).isBlob()) {
        EXPECT_EQ(resizeBlob(memo(m), 0), 0);
      } else {
        std::fill(memo(m).buffer.begin(), memo(m).buffer.end(), ' ');
      }
    }
    std::memset(file.buffer.data(), ' ', file.buffer.size());
    std::memcpy(file.buffer.data(), &id, 4);
    EXPECT_EQ(file.run(opAdd), 0);
    // The ADD leaves the new record current in the table state, where its number is read.
    return tableStateOf(*file.context())->currentRecord;
  }

  // Runs `body` as one operation: its changes are committed at its end, a corruption
  // report ends it with 90.
  ErrorCode operation(std::function<ErrorCode(DriverContext&, TableState&)> body) {
    // The body goes into the global that runBody reads; ScopedHandler replaces PUT's handler only
    // for this scope, so file.run(opPut) runs the body inside the driver's operation.
    gOperationBody = std::move(body);
    testing_support::ScopedHandler put(opPut, runBody);
    return file.run(opPut);
  }

  // The descriptors in the open table's context, the same ones the routines under test reach
  // through ctx.
  MemoDescriptor& memo(std::size_t m) { return *file.context()->memos[m]; }
  // Spaces over the whole buffer, then text at its start; ASSERT_LE returns early when the text is
  // longer than the buffer.
  void setText(std::size_t m, const std::string& text) {
    std::vector<uint8_t>& buffer = memo(m).buffer;
    ASSERT_LE(text.size(), buffer.size());
    std::fill(buffer.begin(), buffer.end(), ' ');
    std::memcpy(buffer.data(), text.data(), text.size());
  }
  std::string text(std::size_t m) { return std::string(memo(m).buffer.begin(), memo(m).buffer.end()); }
  // Sizes the BLOB to the bytes first, then copies them into its block; an empty string just
  // empties it.
  void setBlob(const std::string& bytes) {
    ASSERT_EQ(resizeBlob(memo(kBlob), bytes.size()), 0);
    if (!bytes.empty()) std::memcpy(memo(kBlob).blobBlock.data(), bytes.data(), bytes.size());
  }
  std::string blob() {
    MemoDescriptor& b = memo(kBlob);
    // Size 0 gives an empty string without touching the block, which the tests expect to hold no
    // handle then.
    return b.blobSize == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.blobBlock.data()), b.blobSize);
  }

  ErrorCode writeNew(const RecordNumber& number) {
    // The comma makes the body return 0 whatever the call gives, so a failure reaches the caller
    // only through the operation's own code.
    return operation([&](DriverContext& ctx, TableState& table) { return writeNewMemos(ctx, table, number), 0; });
  }
  ErrorCode replace(const RecordNumber& number) {
    return operation([&](DriverContext& ctx, TableState& table) { return replaceMemos(ctx, table, number), 0; });
  }
  ErrorCode read(const RecordNumber& number, bool watched = false) {
    return operation([&](DriverContext& ctx, TableState& table) {
      // The flag is set on the table state before the read, so this read happens as a watched one.
      if (watched) table.stateFlags |= kStateWatched;
      return readMemos(ctx, table, number);
    });
  }

  // The stored memo segments, in key order.
  std::vector<Segment> segments() {
    std::vector<Segment> out;
    for (const auto& [key, data] : fileRecords(path)) {
      // Only keys of at least 5 bytes with 0xFC at byte 4 count, and keys starting with 0xFE are
      // skipped; the size check flags any other length.
      if (key.size() < 5 || key[0] == '\xFE' || uint8_t(key[4]) != 0xFC) continue;
      EXPECT_EQ(key.size(), 12u);
      RecordNumber number{};
      std::memcpy(number.data(), key.data() + 5, 4);
      // The record number in bytes 5 to 8 is converted by nativeRecordNumber; the segment number
      // is bytes 10 and 11 big-endian, e.g. 0x01 0x02 gives 258.
      out.push_back({nativeRecordNumber(number), uint8_t(key[9]), uint32_t(uint8_t(key[10])) << 8 | uint8_t(key[11]), data});
    }
    return out;
  }

  DeclaredFile file;
  std::string path;
};

// Cycles through 26 characters from first; letters(28) gives a to z, then a and b. Only the offset
// wraps, so a first letter after 'a' reaches past 'z'.
std::string letters(std::size_t count, char first = 'a') {
  std::string text(count, ' ');
  for (std::size_t i = 0; i < count; ++i) text[i] = char(first + i % 26);
  return text;
}

// The four little-endian bytes of v, the form a BLOB's size takes in front of its first segment;
// e.g. 300 gives 2C 01 00 00.
std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

using MemoStoreTest = testing_support::TableTest;

TEST_F(MemoStoreTest, AMemoIsStoredWithoutItsTrailingSpacesAndReadsBackFilledWithThem) {
  MemoTable notes(file("notes.kst"));
  const RecordNumber number = notes.add(1);
  const uint32_t native = nativeRecordNumber(number);
  const std::string text = letters(300);
  notes.setText(MemoTable::kText, text);
  ASSERT_EQ(notes.writeNew(number), 0);

  // 300 text bytes make segments 0 and 1 of memo 0, with 256 and 44 bytes.
  EXPECT_EQ(notes.segments(), (std::vector<Segment>{{native, 0, 0, text.substr(0, 256)}, {native, 0, 1, text.substr(256)}}));

  // The buffers are given other content first, so the read must overwrite all three: the text
  // padded with spaces, the unstored RAW as spaces, and the BLOB as size 0 with no block.
  notes.setText(MemoTable::kText, letters(1000, 'A'));
  notes.setText(MemoTable::kRaw, "left over");
  notes.setBlob("left over");
  ASSERT_EQ(notes.read(number), 0);
  EXPECT_EQ(notes.text(MemoTable::kText), text + std::string(700, ' '));
  EXPECT_EQ(notes.text(MemoTable::kRaw), std::string(600, ' '));
  EXPECT_EQ(notes.memo(MemoTable::kBlob).blobSize, 0u);
  EXPECT_EQ(notes.memo(MemoTable::kBlob).blobBlock.handle(), 0u);
}

TEST_F(MemoStoreTest, NewRecordsGetTheirSegmentsInKeyOrderThroughTheInsertCursors) {
  MemoTable notes(file("notes.kst"));
  std::vector<Segment> expected;
  // Each id has longer memos than the last (text 220 to 1000 bytes, RAW 10 to 400, BLOB 90 to
  // 3600), so the number of segments per record grows.
  for (int32_t id = 1; id <= 40; ++id) {
    const RecordNumber number = notes.add(id);
    const uint32_t native = nativeRecordNumber(number);
    const std::string text = letters(200 + 20 * id, char('a' + id % 5));
    const std::string raw = letters(10 * id, 'A');
    const std::string picture = letters(90 * id, 'k');
    notes.setText(MemoTable::kText, text);
    notes.setText(MemoTable::kRaw, raw);
    notes.setBlob(picture);
    ASSERT_EQ(notes.writeNew(number), 0);
    // Expected segments are cut at 256 bytes, and the BLOB's size goes in front of segment 0's
    // data. E.g. id 3's 270-byte BLOB gives 4 + 256 = 260 bytes, then 14.
    for (uint32_t s = 0; s * 256 < text.size(); ++s) expected.push_back({native, 0, s, text.substr(s * 256, 256)});
    for (uint32_t s = 0; s * 256 < raw.size(); ++s) expected.push_back({native, 1, s, raw.substr(s * 256, 256)});
    for (uint32_t s = 0; s * 256 < picture.size(); ++s)
      expected.push_back({native, 2, s, (s == 0 ? le32(uint32_t(picture.size())) : "") + picture.substr(s * 256, 256)});
  }
  // Sorted by record, memo and segment, the order the test expects segments() to read them in key
  // order.
  std::sort(expected.begin(), expected.end(), [](const Segment& a, const Segment& b) {
    return std::tie(a.record, a.memo, a.number) < std::tie(b.record, b.memo, b.number);
  });
  EXPECT_TRUE(notes.segments() == expected);  // the checker of fileRecords found the file sound too
}

TEST_F(MemoStoreTest, ABlobCarriesItsSizeInFrontOfItsFirstSegment) {
  struct Case {
    uint32_t size;
    std::vector<std::size_t> dataLengths;
  };
  // The 4-byte size takes room in segment 0 only. 256 bytes fit one segment of 260, 257 spill one
  // byte into a second, and 512 give 260 and 256.
  for (const Case& c : {Case{256, {260}}, Case{257, {260, 1}}, Case{1, {5}}, Case{512, {260, 256}}}) {
    SCOPED_TRACE(c.size);
    MemoTable notes(file("blob" + std::to_string(c.size) + ".kst"));
    const RecordNumber number = notes.add(1);
    const std::string picture = letters(c.size, 'p');
    notes.setBlob(picture);
    ASSERT_EQ(notes.writeNew(number), 0);
    const std::vector<Segment> stored = notes.segments();
    ASSERT_EQ(stored.size(), c.dataLengths.size());
    for (std::size_t s = 0; s < stored.size(); ++s) {
      EXPECT_EQ(stored[s].memo, MemoTable::kBlob);
      EXPECT_EQ(stored[s].data.size(), c.dataLengths[s]);
    }
    EXPECT_EQ(stored[0].data.substr(0, 4), le32(c.size));

    // The BLOB is overwritten before the read, so the comparison shows that the stored bytes came
    // back.
    notes.setBlob("something else entirely");
    ASSERT_EQ(notes.read(number), 0);
    EXPECT_EQ(notes.blob(), picture);
  }
}

// A memo segment as stored: table number, 0xFC, record number, memo number and
// segment number (big-endian), then `data`.
RecordPtr segmentRecord(const TableState& table, const RecordNumber& number, uint8_t memo, uint16_t segment,
                        std::string_view data) {
  uint8_t key[12];
  // The table and record numbers are copied in their stored byte order; only the segment number is
  // split by hand, e.g. 258 into 0x01 and 0x02.
  std::memcpy(key, table.tableNumber.data(), 4);
  key[4] = 0xFC;
  std::memcpy(key + 5, number.data(), 4);
  key[9] = memo;
  key[10] = uint8_t(segment >> 8);
  key[11] = uint8_t(segment);
  return makeStoreRecord(key, 12, data.data(), uint32_t(data.size()));
}

// Segments read in from the file share the block of their page; one made by this
// operation stands alone.
bool loadedFromFile(TableState& table, const RecordNumber& number, uint8_t memo, uint16_t segment) {
  // A probe with the same key and no data finds the stored record; EXPECT_NE flags a missing
  // segment, which then also counts as not loaded.
  RecordPtr probe = segmentRecord(table, number, memo, segment, {});
  StoreRecord* stored = findExact(*table.dataFile, *probe);
  EXPECT_NE(stored, nullptr);
  return stored != nullptr && stored->block != nullptr;
}

TEST_F(MemoStoreTest, AReplaceRewritesOnlyTheSegmentsThatChanged) {
  MemoTable notes(file("notes.kst"));
  const RecordNumber number = notes.add(1);
  const uint32_t native = nativeRecordNumber(number);
  std::string text = letters(600);
  notes.setText(MemoTable::kText, text);
  notes.setBlob(letters(300, 'q'));
  ASSERT_EQ(notes.writeNew(number), 0);
  ASSERT_EQ(notes.file.close(), 0);  // what follows is read from the file
  ASSERT_EQ(notes.file.open(), 0);
  ASSERT_EQ(notes.file.run(opGetFilePtr, {std::intptr_t(native)}), 0);  // PUT needs a current record

  // Only byte 599 changes, and it lies in segment 2 (bytes 512 to 599). Text segments 0 and 1 and
  // both segments of the identical BLOB stay as loaded, while segment 2 is rewritten.
  text[599] = 'Z';
  notes.setText(MemoTable::kText, text);
  notes.setBlob(letters(300, 'q'));
  ASSERT_EQ(notes.operation([&](DriverContext& ctx, TableState& table) {
    replaceMemos(ctx, table, number);
    EXPECT_TRUE(loadedFromFile(table, number, 0, 0));
    EXPECT_TRUE(loadedFromFile(table, number, 0, 1));
    EXPECT_FALSE(loadedFromFile(table, number, 0, 2));
    EXPECT_TRUE(loadedFromFile(table, number, 2, 0));
    EXPECT_TRUE(loadedFromFile(table, number, 2, 1));
    return 0;
  }), 0);
  std::vector<Segment> stored = notes.segments();
  // Five segments: three of text and two of the 300-byte BLOB.
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[2], (Segment{native, 0, 2, text.substr(512)}));

  // Shorter: the segments beyond the new end go. Empty: none is left.
  notes.setText(MemoTable::kText, text.substr(0, 100));
  // 100 text bytes leave only segment 0, RAW gains one segment, and the empty BLOB drops both of
  // its own.
  notes.setText(MemoTable::kRaw, "raw");
  notes.setBlob("");
  ASSERT_EQ(notes.replace(number), 0);
  EXPECT_EQ(notes.segments(), (std::vector<Segment>{{native, 0, 0, text.substr(0, 100)}, {native, 1, 0, "raw"}}));
  // An all-space text memo is stored as nothing, so no segment of memo 0 is left.
  notes.setText(MemoTable::kText, "");
  ASSERT_EQ(notes.replace(number), 0);
  EXPECT_EQ(notes.segments(), (std::vector<Segment>{{native, 1, 0, "raw"}}));
}

TEST_F(MemoStoreTest, DeletingARecordsMemosLeavesThoseOfOtherRecords) {
  MemoTable notes(file("notes.kst"));
  const RecordNumber first = notes.add(1);
  const RecordNumber second = notes.add(2);
  // Each record gets 700 text bytes (three segments) plus one segment each for RAW and the BLOB:
  // five per record.
  for (const RecordNumber& number : {first, second}) {
    notes.setText(MemoTable::kText, letters(700));
    notes.setText(MemoTable::kRaw, "raw");
    notes.setBlob("blob");
    ASSERT_EQ(notes.writeNew(number), 0);
  }
  // Only the first record's segments are deleted; the five left must all belong to the second.
  ASSERT_EQ(notes.operation([&](DriverContext&, TableState& table) { return deleteMemos(table, first), 0; }), 0);
  const std::vector<Segment> stored = notes.segments();
  ASSERT_EQ(stored.size(), 5u);
  for (const Segment& segment : stored) EXPECT_EQ(segment.record, nativeRecordNumber(second));
}

TEST_F(MemoStoreTest, AnOemTableStoresTextInOemFormAndBinaryAsItIs) {
  MemoTable notes(file("notes.kst"), true);
  const RecordNumber number = notes.add(1);
  const uint32_t native = nativeRecordNumber(number);
  const std::string ansi = "Caf\xE9 \xFC\xDF";    // Café üß in Windows-1252
  const std::string oem = "Caf\x82 \x81\xE1";     // the same in code page 437
  notes.setText(MemoTable::kText, ansi);
  notes.setText(MemoTable::kRaw, ansi);
  notes.setBlob(ansi);
  ASSERT_EQ(notes.writeNew(number), 0);
  // The text memo and the BLOB are converted, while RAW, being binary, is stored as given; the
  // BLOB's size prefix stays 7, its byte count.
  EXPECT_EQ(notes.segments(), (std::vector<Segment>{{native, 0, 0, oem}, {native, 1, 0, ansi}, {native, 2, 0, le32(7) + oem}}));

  notes.setText(MemoTable::kText, "");
  notes.setText(MemoTable::kRaw, "");
  notes.setBlob("");
  ASSERT_EQ(notes.read(number), 0);
  // The read converts back: text and RAW show the original bytes followed by spaces, and the BLOB
  // its seven bytes.
  EXPECT_EQ(notes.text(MemoTable::kText).substr(0, 9), ansi + "  ");
  EXPECT_EQ(notes.text(MemoTable::kRaw).substr(0, 9), ansi + "  ");
  EXPECT_EQ(notes.blob(), ansi);
}

TEST_F(MemoStoreTest, ABlobIsNeverGivenMoreThanItsSegmentsCanHold) {
  MemoTable notes(file("notes.kst"));
  MemoDescriptor& blob = notes.memo(MemoTable::kBlob);
  notes.setBlob("kept");
  // Sizes above kMaxBlobSize, and one of 2^32, which needs more than 32 bits, fail with
  // err::kInsufficientMemory and keep the old contents.
  EXPECT_EQ(resizeBlob(blob, uint64_t(kMaxBlobSize) + 1), err::kInsufficientMemory);
  EXPECT_EQ(resizeBlob(blob, uint64_t(1) << 32), err::kInsufficientMemory);
  EXPECT_EQ(notes.blob(), "kept");
  {
    // With allocation made to fail, a 5000-byte resize also fails and keeps the contents.
    platform::ScopedAllocationFailure noMemory;
    EXPECT_EQ(resizeBlob(blob, 5000), err::kInsufficientMemory);
    EXPECT_EQ(notes.blob(), "kept");
  }
  // Growing to the maximum keeps the first bytes; a resize to 0 frees the block, leaving handle 0.
  ASSERT_EQ(resizeBlob(blob, kMaxBlobSize), 0);
  EXPECT_EQ(notes.blob().substr(0, 4), "kept");
  EXPECT_EQ(blob.blobSize, kMaxBlobSize);
  ASSERT_EQ(resizeBlob(blob, 0), 0);
  EXPECT_EQ(blob.blobBlock.handle(), 0u);
}

TEST_F(MemoStoreTest, ABlobThatCannotBeAllocatedReadsAsEmptyWithInsufficientMemory) {
  MemoTable notes(file("notes.kst"));
  const RecordNumber number = notes.add(1);
  notes.setBlob(letters(400));
  notes.setText(MemoTable::kRaw, "raw text");
  ASSERT_EQ(notes.writeNew(number), 0);
  notes.setBlob("");
  notes.setText(MemoTable::kRaw, "");
  // With allocation failing during the read, the BLOB comes back empty with
  // err::kInsufficientMemory, while the RAW memo is still filled.
  platform::ScopedAllocationFailure noMemory;
  EXPECT_EQ(notes.read(number), err::kInsufficientMemory);
  EXPECT_EQ(notes.memo(MemoTable::kBlob).blobSize, 0u);
  EXPECT_EQ(notes.text(MemoTable::kRaw).substr(0, 8), "raw text");
}

// Segments another program wrote, stored as they are.
void storeSegments(MemoTable& notes, const RecordNumber& number, const std::vector<std::tuple<uint8_t, uint16_t, std::string>>& segments) {
  // The records go straight into the data file inside an operation, past the memo routines, so
  // that layouts those routines do not write can be read back.
  ASSERT_EQ(notes.operation([&](DriverContext&, TableState& table) {
    for (const auto& [memo, segment, data] : segments) {
      insertRecord(*table.dataFile, segmentRecord(table, number, memo, segment, data));
    }
    return 0;
  }), 0);
}

TEST_F(MemoStoreTest, AStoredMemoLongerThanItsBufferIsCutAtTheBuffer) {
  MemoTable notes(file("notes.kst"));
  const RecordNumber number = notes.add(1);
  const std::string stored = letters(700);  // RAW holds 600
  storeSegments(notes, number, {{1, 0, stored.substr(0, 256)}, {1, 1, stored.substr(256, 256)}, {1, 2, stored.substr(512)}});
  ASSERT_EQ(notes.read(number), 0);
  // The third segment's 188 bytes are cut to 88, filling the 600-byte buffer.
  EXPECT_EQ(notes.text(MemoTable::kRaw), stored.substr(0, 600));
}

TEST_F(MemoStoreTest, ABlobsStoredSizeIsCheckedAgainstItsSegments) {
  struct Case {
    const char* what;
    std::vector<std::tuple<uint8_t, uint16_t, std::string>> segments;
    const char* report;  // null: read, giving `blob`
    std::string blob;
  };
  const std::string body = letters(300);
  // A stored size below the stored bytes cuts the BLOB to that size, and one above pads it with
  // spaces; the other layouts make the read fail with err::kFileSystemError and the given first
  // five characters of the file error code.
  const std::vector<Case> cases = {
      {"a size smaller than the bytes stored", {{2, 0, le32(10) + body.substr(0, 256)}, {2, 1, body.substr(256)}}, nullptr, body.substr(0, 10)},
      {"a size larger than the bytes stored", {{2, 0, le32(20) + "abc"}}, nullptr, "abc" + std::string(17, ' ')},
      {"a first segment too short for the size", {{2, 0, "ab"}}, "2911 ", ""},
      {"no first segment", {{2, 1, le32(3) + "abc"}}, "2911 ", ""},
      {"a size no segments can hold", {{2, 0, le32(kMaxBlobSize + 1) + "abc"}}, "2912 ", ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    MemoTable notes(file("blob" + std::to_string(i) + ".kst"));
    const RecordNumber number = notes.add(1);
    storeSegments(notes, number, c.segments);
    if (c.report == nullptr) {
      ASSERT_EQ(notes.read(number), 0);
      EXPECT_EQ(notes.blob(), c.blob);
    } else {
      EXPECT_EQ(notes.read(number), err::kFileSystemError);
      EXPECT_EQ(std::string(fileErrorCode().substr(0, 5)), c.report);
    }
  }
}

TEST_F(MemoStoreTest, AWatchedMemoCountsAsChangedWhenItsStoredBytesOrLengthDiffer) {
  struct Case {
    const char* what;
    std::string now;  // the text memo as another station stored it
    bool changed;
  };
  const std::string read = letters(400);
  // Any change of the text memo's stored bytes or length counts, including a cut exactly at 256
  // bytes, where only the later segment goes.
  const std::vector<Case> cases = {
      {"unchanged", read, false},
      {"one byte changed", read.substr(0, 399) + "Z", true},
      {"shortened", read.substr(0, 300), true},
      {"shortened to a whole segment", read.substr(0, 256), true},
      {"cleared", "", true},
      {"lengthened", read + "more", true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    MemoTable notes(file("watch" + std::to_string(i) + ".kst"));
    const RecordNumber number = notes.add(1);
    notes.setText(MemoTable::kText, read);
    notes.setBlob("blob as read");
    ASSERT_EQ(notes.writeNew(number), 0);
    // The watched read takes the memo as it was; replace() then stores c.now as another station
    // would.
    ASSERT_EQ(notes.read(number, true), 0);

    notes.setText(MemoTable::kText, c.now);
    notes.setBlob("a BLOB is never compared");
    ASSERT_EQ(notes.replace(number), 0);
    // In compare mode memoStore gives err::kRecordChangedByAnotherStation when the stored text
    // memo differs from what the watched read saw, and 0 when it matches.
    EXPECT_EQ(notes.operation([&](DriverContext& ctx, TableState& table) {
      return memoStore(ctx, table, number, MemoMode::compare);
    }), c.changed ? err::kRecordChangedByAnotherStation : 0);
  }
}

}  // namespace
}  // namespace kestrand
