/*
 * Builds the kst test data files through the driver's call interface, declaring tables, keys and
 * memos and adding records the way a program does. FixtureTable owns the declaration arrays, the
 * strings and the record buffer that its FileControlBlock points into, so it must outlive every
 * call on that block. The order is fixed: declare fields, memos and keys, then create() (or
 * declare() and an explicit open), then set the buffer with put, text, memoText or blob before
 * each add(), then close(). Each table is named by appending a backslash and !NAME to the file
 * path, so both fixture tables land in one file.
 */
#include "app/kst/kst_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <vector>

#include "app/kst/kst.h"
#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "platform/fault_seam.h"

namespace kestrand::testing_support {

namespace {

// One table as a program declares it: fields, keys, memos and a record buffer.
class FixtureTable {
 public:
  // The block only points at name_, password_ and buffer_, which are built before block_ and never
  // resized afterwards. kAttrCreate is always added to the caller's attributes. Entry 0 is a REC
  // group over the whole record, and field() counts every later entry into it.
  FixtureTable(const std::string& fullName, uint32_t recordLength, uint8_t attributes, const std::string& password = "")
      : name_(fullName), password_(password), buffer_(recordLength) {
    block_.driver = kestrandDriverEntry;
    block_.name = {name_.c_str(), kTextNulTerminated};
    block_.owner = {password_.c_str(), kTextNulTerminated};
    block_.attributes = uint8_t(kAttrCreate | attributes);
    block_.recordLength = recordLength;
    block_.recordBuffer = buffer_.data();
    entries_.push_back(declareGroup(0, recordLength, "REC", 0));
  }
  ~FixtureTable() { callDriver(opDestroy, block_, {0}); }

  // The returned reference is only good until the next field() call, since push_back may move the
  // vector. All fields must come before declare(), which points record_ into entries_.
  FieldDeclaration& field(uint8_t type, uint32_t offset, uint32_t elementSize, const char* label) {
    entries_.push_back(declareField(type, offset, elementSize, label));
    ++entries_[0].groupEntries;
    return entries_.back();
  }
  // Components are 1-based field entry numbers, negative for a descending component. In makeCafe,
  // {-5, 1} is BORN descending, then ID. The deque keeps each vector, and each key, at a fixed
  // address while more are added.
  void key(const char* label, uint32_t flags, std::vector<int32_t> components) {
    std::vector<int32_t>& kept = components_.emplace_back(std::move(components));
    KeyDeclaration& key = keys_.emplace_back();
    key.label = {label, kTextNulTerminated};
    key.flags = flags;
    key.componentCount = uint8_t(kept.size());
    key.components = kept.data();
    key.file = &block_;
  }
  // buffer is not set here. memoText later writes through whatever buffer the declaration holds by
  // then.
  void memo(const char* label, uint32_t size, uint8_t flags) {
    MemoDeclaration& memo = memos_.emplace_back();
    memo.label = {label, kTextNulTerminated};
    memo.size = size;
    memo.flags = flags;
  }

  // Entry `group` (1-based) takes the `members` entries after it.
  void fixGroup(std::size_t group, uint32_t members) { entries_[group].groupEntries = members; }

  // Called once, after every field, key and memo. The table is then opened so that the adds and
  // the close that follow have an open file.
  void create() {
    declare();
    run(opCreate);
    run(opOpen, {mode::kRemoveMode});
  }
  // The declarations into the block, without an operation.
  void declare() {
    // Appends to keyList_ and memoList_, so it must run once per table. The counts are narrowed to
    // uint8_t.
    record_ = {entries_.data(), uint32_t(entries_.size())};
    block_.record = &record_;
    for (KeyDeclaration& key : keys_) keyList_.push_back(&key);
    for (MemoDeclaration& memo : memos_) memoList_.push_back(&memo);
    block_.keyCount = uint8_t(keyList_.size());
    block_.keys = keyList_.empty() ? nullptr : keyList_.data();
    block_.memoCount = uint8_t(memoList_.size());
    block_.memos = memoList_.empty() ? nullptr : memoList_.data();
  }
  FileControlBlock& block() { return block_; }
  void stream() { run(opStream); }

  uint8_t* at(uint32_t offset) { return buffer_.data() + offset; }
  template <typename T>
  void put(uint32_t offset, T value) {
    // Copies the value's native bytes to any offset, aligned or not. For example,
    // put<int16_t>(kShort, -12) writes two bytes at offset 5.
    std::memcpy(at(offset), &value, sizeof value);
  }
  // Fills the whole field with pad first, then copies at most size bytes, so longer values are
  // cut. CSTRING fields pass '\0' as padding, while STRING fields keep spaces.
  void text(uint32_t offset, uint32_t size, const std::string& value, char pad = ' ') {
    std::memset(at(offset), pad, size);
    std::memcpy(at(offset), value.data(), std::min<std::size_t>(value.size(), size));
  }
  void memoText(std::size_t m, const std::string& value) {
    MemoDeclaration& memo = memos_[m];
    std::memset(memo.buffer, ' ', memo.size);
    std::memcpy(memo.buffer, value.data(), value.size());
  }
  // The driver numbers memos from 1, so memo index 2 (DOC) is 3. opBlobGetProp runs with the two
  // pushed texts even for an empty value, which then stops. Otherwise opBlobTake gets the
  // inclusive range 0 to size - 1, for example 0 to 5 for record 1's six bytes.
  void blob(std::size_t m, const std::string& bytes) {
    const auto number = std::intptr_t(m + 1);
    pushText("31929");  // Size
    pushText("0");
    callDriver(opBlobGetProp, block_, {number});
    if (bytes.empty()) return;
    pushText(bytes);
    callDriver(opBlobTake, block_, {number, 0, std::intptr_t(bytes.size()) - 1});
  }
  // The table's strings go through as given from now on (the OEM attribute off).
  void storeAsGiven() {
    // Like blob(), this goes straight to callDriver rather than run(), so the error state is
    // neither cleared nor checked.
    pushText("29464");
    pushText("0");
    callDriver(opSetProperty, block_, {0});
  }
  void add() { run(opAdd); }
  void clear() { std::fill(buffer_.begin(), buffer_.end(), 0); }
  void close() { run(opClose); }

 private:
  // The error state is cleared first, so an earlier failure cannot trip this check. ASSERT_EQ
  // returns only from run(), so the test is marked failed but the caller goes on.
  void run(int32_t code, std::initializer_list<std::intptr_t> args = {}) {
    clearError();
    callDriver(code, block_, args);
    ASSERT_EQ(errorCode(), 0) << "operation " << code << " on " << name_;
  }

  std::string name_;
  std::string password_;
  std::vector<uint8_t> buffer_;
  std::vector<FieldDeclaration> entries_;
  RecordDeclaration record_;
  // Deques, unlike entries_, keep element addresses stable, which the pointers in keys, keyList_
  // and memoList_ rely on.
  std::deque<std::vector<int32_t>> components_;
  std::deque<KeyDeclaration> keys_;
  std::vector<KeyDeclaration*> keyList_;
  std::deque<MemoDeclaration> memos_;
  std::vector<MemoDeclaration*> memoList_;
  // Declared last, so it is built after every member it points into.
  FileControlBlock block_;
};

// The record of CAFÉ, byte by byte.
enum Offset : uint32_t {
  // Each offset is the previous one plus that field's size. For example, kReal 25 + 8 gives
  // kAmount 33, and the 5-byte decimal ends at kName 38. kCity equals kAddress because CITY is
  // ADDR's first member, and SCORES' three shorts end at kLength 81.
  kId = 0, kByte = 4, kShort = 5, kUShort = 7, kBorn = 9, kAt = 13, kULong = 17, kSReal = 21, kReal = 25,
  kAmount = 33, kName = 38, kCode = 50, kTag = 56, kAddress = 61, kCity = 61, kZip = 71, kScores = 75,
  kLength = 81,
};

// Day in the low byte, month in the next, year in the upper 16 bits. For example, date(4, 7, 1850)
// is 0x073A0704.
uint32_t date(unsigned day, unsigned month, unsigned year) { return day | month << 8 | year << 16; }
// For example, time(13, 45, 30, 25) packs to 0x0D2D1E19.
uint32_t time(unsigned hours, unsigned minutes, unsigned seconds, unsigned hundredths) {
  return hundredths | seconds << 8 | minutes << 16 | hours << 24;
}

void makeCafe(const std::string& path) {
  FixtureTable t(path + "\\!CAF\xC9", kLength, 0);
  t.field(kTypeLong, kId, 4, "ID");
  t.field(kTypeByte, kByte, 1, "B");
  t.field(kTypeShort, kShort, 2, "S");
  t.field(kTypeUShort, kUShort, 2, "US");
  t.field(kTypeDate, kBorn, 4, "BORN");
  t.field(kTypeTime, kAt, 4, "AT");
  t.field(kTypeULong, kULong, 4, "UL");
  t.field(kTypeSReal, kSReal, 4, "SR");
  t.field(kTypeReal, kReal, 8, "R");
  t.field(kTypeDecimal, kAmount, 5, "AMOUNT").places = 2;
  t.field(kTypeString, kName, 12, "PR\xC9NOM");
  t.field(kTypeCString, kCode, 6, "CODE");
  t.field(kTypePString, kTag, 5, "TAG");
  // groupEntries = 2 makes the next two entries, CITY and ZIP, its members.
  t.field(kTypeGroup, kAddress, 14, "ADDR").groupEntries = 2;
  t.field(kTypeString, kCity, 10, "CITY");
  t.field(kTypeCString, kZip, 4, "ZIP");
  t.field(kTypeShort, kScores, 2, "SCORES").dimensions[0] = 3;
  // Overlays ID's four bytes, so RAW holds whatever ID's integer bytes are.
  t.field(kTypeString, kId, 4, "RAW");  // over ID
  t.memo("NOTES", 100, 0);
  t.memo("PIC", 16, kMemoBinary);
  t.memo("DOC", 0, kMemoBlob);
  // K_ID is on entry 1 (ID), K_NAME on 11 (PRÉNOM), K_CODE on 12 (CODE) and K_ADDR on 14 (ADDR).
  t.key("K_ID", kKeyPrimary, {1});
  t.key("K_NAME", kKeyDup | kKeyNoCase, {11});
  t.key("K_CODE", kKeyOpt, {12});
  t.key("K_BORN", kKeyDup, {-5, 1});
  t.key("K_ADDR", kKeyDup, {14});  // on the GROUP: its members' columns
  t.create();

  // Each record starts from a zeroed buffer, so every field a record does not set reads as zero.
  auto common = [&](int32_t id, const std::string& name, const std::string& code) {
    t.clear();
    t.put<int32_t>(kId, id);
    t.text(kName, 12, name);
    t.text(kCode, 6, code, '\0');
    t.text(kCity, 10, "");
    t.text(kZip, 4, "", '\0');
  };

  common(1, "Zo\xE9", "A,1");
  t.put<uint8_t>(kByte, 255);
  t.put<int16_t>(kShort, -12);
  t.put<uint16_t>(kUShort, 65000);
  t.put<uint32_t>(kBorn, date(4, 7, 1850));
  t.put<uint32_t>(kAt, time(13, 45, 30, 25));
  t.put<uint32_t>(kULong, 4000000000u);
  t.put<float>(kSReal, 1.5f);
  t.put<double>(kReal, 0.1);
  const uint8_t amount[5] = {0x10, 0x01, 0x23, 0x45, 0x67};  // -12345.67
  std::memcpy(t.at(kAmount), amount, 5);
  const uint8_t tag[5] = {3, 't', '"', 'q', 'x'};  // 3 characters; the fourth byte is not held
  std::memcpy(t.at(kTag), tag, 5);
  t.text(kCity, 10, "Besan\xE7on");
  t.text(kZip, 4, "25", '\0');
  t.put<int16_t>(kScores, 1);
  t.put<int16_t>(kScores + 2, -2);
  t.put<int16_t>(kScores + 4, 3);
  t.memoText(0, "Line one\r\nLine \"two\"");
  // Five raw bytes including a NUL. memoText pads the remaining eleven bytes of PIC with spaces.
  t.memoText(1, std::string("\x00\x01\xFF\x20\x41", 5));
  t.blob(2, std::string("\x00\x10" "blob", 6));
  t.add();

  // An empty CODE leaves its six bytes NUL. The date is stored as given, although February has no
  // 30th.
  common(2, "adam", "");
  t.put<uint32_t>(kBorn, date(30, 2, 2020));
  t.put<float>(kSReal, -0.25f);
  t.put<double>(kReal, 1e300);
  const uint8_t small[5] = {0x00, 0x00, 0x00, 0x00, 0x05};  // 0.05
  std::memcpy(t.at(kAmount), small, 5);
  t.memoText(0, "");
  t.memoText(1, "");
  t.blob(2, "");
  t.add();

  // Differs from "adam" only in case, which the DUP NOCASE key K_NAME accepts.
  common(3, "ADAM", "B");
  t.put<uint32_t>(kBorn, date(29, 2, 2024));
  t.put<uint32_t>(kAt, time(23, 59, 59, 99));
  const uint8_t large[5] = {0x09, 0x99, 0x99, 0x99, 0x99};  // 9999999.99
  std::memcpy(t.at(kAmount), large, 5);
  t.memoText(0, "caf\xE9");
  t.add();
  t.close();
}

void makeDos(const std::string& path) {
  FixtureTable t(path + "\\!DOS", 8, kAttrOem);
  t.field(kTypeString, 0, 8, "NAME");
  t.memo("TXT", 20, 0);
  t.create();
  t.text(0, 8, "M\xFCller");  // Windows-1252, stored by the driver in code page 437
  t.memoText(0, "Gr\xFC\xDF" "e");
  t.add();
  // Comes after the first add, which goes through the OEM conversion, and before the second record
  // is set.
  t.storeAsGiven();
  t.text(0, 8, "\xC9\xCD\xBB");  // box drawings, already code page 437
  t.memoText(0, "\xE0");         // alpha
  t.add();
  t.close();
}

}  // namespace

// CAFÉ is made, closed and destroyed before DOS is made in the same file.
std::string makeKstFixture(const std::string& dir) {
  const std::string path = dir + "/fixture.kst";
  makeCafe(path);
  makeDos(path);
  return path;
}

std::string makeKstOverhang(const std::string& dir) {
  const std::string path = dir + "/overhang.kst";
  FixtureTable t(path + "\\!G", 8, 0);
  t.field(kTypeGroup, 0, 4, "PAIR").dimensions[0] = 2;
  t.field(kTypeShort, 0, 2, "N");
  t.field(kTypeLong, 2, 4, "L");
  // The members belong to the group, not to the record.
  t.fixGroup(1, 2);
  t.create();
  t.put<int16_t>(0, 1);
  std::memcpy(t.at(2), "ABCD", 4);
  // Overwrites the "CD" just written, leaving the bytes 1, 0, 'A', 'B', 2, 0, 0, 0.
  t.put<int16_t>(4, 2);
  t.add();
  t.close();
  return path;
}

namespace {
constexpr uint32_t kLongRecord = 100;

void declareLong(FixtureTable& t) {
  t.field(kTypeLong, 0, 4, "ID");
  // TEXT takes the remaining 96 bytes of the 100-byte record.
  t.field(kTypeString, 4, kLongRecord - 4, "TEXT");
}
}  // namespace

std::string makeKstLong(const std::string& dir, int32_t records) {
  const std::string path = dir + "/long.kst";
  FixtureTable t(path + "\\!L", kLongRecord, 0);
  declareLong(t);
  t.create();
  // Requested once after create, before the loop of adds.
  t.stream();
  for (int32_t id = 1; id <= records; ++id) {
    t.put<int32_t>(0, id);
    t.text(4, kLongRecord - 4, "record " + std::to_string(id));
    t.add();
  }
  t.close();
  return path;
}

// Redeclares the same layout without opCreate and opens the existing file. The calls bypass run(),
// so errors are returned rather than asserted. An open error returns at once. Otherwise close runs
// either way, and an add error takes precedence over whatever errorCode() reports after close.
int addKstLongRecord(const std::string& path, int32_t id) {
  FixtureTable t(path + "\\!L", kLongRecord, 0);
  declareLong(t);
  t.declare();
  clearError();
  if (callDriver(opOpen, t.block(), {mode::kRemoveMode}); errorCode() != 0) return errorCode();
  t.put<int32_t>(0, id);
  t.text(4, kLongRecord - 4, "added");
  callDriver(opAdd, t.block());
  const int result = errorCode();
  callDriver(opClose, t.block());
  return result != 0 ? result : errorCode();
}

std::string makeKstVault(const std::string& dir) {
  const std::string path = dir + "/vault.kst";
  // The owner text is the Windows-1252 password, and kAttrEncrypt asks for encryption.
  FixtureTable t(path + "\\!T", 4, kAttrEncrypt, kVaultPassword);
  t.field(kTypeLong, 0, 4, "N");
  t.create();
  for (int32_t n : {7, 8}) {
    t.put<int32_t>(0, n);
    t.add();
  }
  t.close();
  return path;
}

KstRun runKstInProcess(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  KstRun run;
  // Both streams are captured in full, and the -1 default of code is replaced by runKst's result.
  run.code = kst::runKst(args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

KstRun runKstWithFailingWrites(const std::vector<std::string>& args) {
  platform::FaultPlan plan;
  plan.failWrite = 1;
  plan.failLaterWrites = true;
  // The plan holds only for this call; faults is destroyed after the return value is built.
  platform::ScopedFaults faults(plan);
  return runKstInProcess(args);
}

}  // namespace kestrand::testing_support
