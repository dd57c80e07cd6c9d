/*
 * Shared helpers for the fuzz targets. A seed data file is built once per process through the
 * driver: table "T" with declared fields, keys and memos and up to four records carrying notes and
 * a BLOB, then a second table "U" with two records; its bytes stay in memory. Targets write those
 * bytes into the scratch directory and alter stored records directly with changeRecords (open,
 * begin write, lock, change, commit, or abandon on a driver unwind). Then they drive the table
 * through FuzzTable, which clears the error state before each driver call. settleProcessState
 * clears the text stack and error state between inputs.
 */
#include "fuzz_table.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "driver/driver_context.h"
#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/field_types.h"
#include "filelayer/file_registry.h"
#include "filelayer/full_name.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/memo_store.h"
#include "records/table_check.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/key_space.h"
#include "store/record_tree.h"

namespace kestrand::fuzz {

namespace {

// The scratch directory, removed at process end.
struct ScratchDir {
  ScratchDir() {
    // The runner names a directory of its own, so that what a crashed target leaves
    // goes with it.
    const char* given = std::getenv("KESTRAND_FUZZ_SCRATCH");
    const std::filesystem::path base = given != nullptr && *given != 0 ? std::filesystem::path(given)
                                       : std::filesystem::is_directory("/dev/shm")
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    // The process id in the name keeps parallel fuzz workers from sharing scratch files.
    path = (base / ("kestrand-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    // The error_code overload keeps the destructor, which runs at process exit, from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// Only DEC passes places (2); every other field keeps the default 0.
FieldDeclaration field(uint8_t type, uint32_t offset, uint32_t size, const char* label, uint8_t places = 0) {
  FieldDeclaration entry = declareField(type, offset, size, label);
  entry.places = places;
  return entry;
}

// Component numbers count the record's members from 1; negative is descending.
struct KeyShape {
  const char* label;
  uint32_t flags;
  // Only the first `count` entries are used; for example BYB {2, -3} orders by B ascending, then S
  // descending, and BYG {14} orders by the group G.
  std::array<int32_t, 2> components;
  uint8_t count;
};
// Row k becomes keys[k] in FuzzTable, so this order is the key numbering that runWithKey and
// exerciseTable use; BYID is the only key without kKeyDup.
const KeyShape kKeyShapes[kKeyCount] = {
    {"BYID", 0, {1, 0}, 1},
    {"BYB", kKeyDup, {2, -3}, 2},
    {"BYUS", kKeyDup | kKeyOpt, {4, 5}, 2},
    {"BYT", kKeyDup, {6, -7}, 2},
    {"BYREAL", kKeyDup, {8, 9}, 2},
    {"BYDEC", kKeyDup, {-10, 0}, 1},
    {"BYSTR", kKeyDup | kKeyNoCase, {11, 0}, 1},
    {"BYCS", kKeyDup | kKeyOpt, {12, 0}, 1},
    {"BYPS", kKeyDup | kKeyNoCase, {-13, 0}, 1},
    {"BYG", kKeyDup, {14, 0}, 1},
};

// Writes the low `bytes` bytes least significant first; v = 0x1234 with 2 bytes gives 34 12.
void putLe(uint8_t* at, uint64_t v, int bytes) {
  for (int b = 0; b < bytes; ++b) at[b] = uint8_t(v >> (8 * b));
}

// Pads with spaces to `size` and cuts longer text, with no terminator, as a fixed string field
// holds it.
void putText(uint8_t* at, uint32_t size, const std::string& text) {
  std::memset(at, ' ', size);
  std::memcpy(at, text.data(), std::min<std::size_t>(size, text.size()));
}

// Returns the first nonzero driver error, or 8 when a BLOB cannot be resized.
ErrorCode buildSeedFile(const std::string& path) {
  removeFile(path);
  FuzzTable table(path);
  table.block.attributes = kAttrCreate;
  ErrorCode result = table.run(opCreate);
  if (result == 0) result = table.run(opOpen, {0x42});
  for (uint32_t i = 0; result == 0 && i < 4; ++i) {
    fillRecord(i, table.buffer.data());
    DriverContext& ctx = *table.block.context;
    // Even records get a note of 260 + 20·i letters (260 'a', 300 'c'); odd ones get none.
    std::string note = i % 2 == 0 ? std::string(260 + 20 * i, char('a' + i)) : std::string();
    // The memo buffer is blanked first so that the previous record's note does not carry over.
    std::memset(ctx.memos[0]->buffer.data(), ' ', ctx.memos[0]->buffer.size());
    std::memcpy(ctx.memos[0]->buffer.data(), note.data(), note.size());
    // Only record 1 (i % 3 == 1 for i < 4) gets a BLOB: 261 bytes of 0x31.
    const uint32_t blob = i % 3 == 1 ? 260 + i : 0;
    if (resizeBlob(*ctx.memos[1], blob) != 0) return 8;
    if (blob != 0) std::memset(ctx.memos[1]->blobBlock.data(), int(0x30 + i), blob);
    result = table.run(opAdd);
  }
  if (result == 0) result = table.run(opClose);
  if (result != 0) return result;
  FuzzTable other(path);
  // block.name must be set again because the constructor pointed it at the old fullName buffer.
  other.fullName = path + std::string(kTableSeparator) + "U";
  other.block.name = {other.fullName.c_str(), kTextNulTerminated};
  other.block.attributes = kAttrCreate;
  result = other.run(opCreate);
  if (result == 0) result = other.run(opOpen, {0x42});
  for (uint32_t i = 0; result == 0 && i < 2; ++i) {
    fillRecord(10 + i, other.buffer.data());
    result = other.run(opAdd);
  }
  if (result == 0) result = other.run(opClose);
  return result;
}

}  // namespace

// Created on first use and removed when the process ends.
const std::string& scratchDir() {
  static ScratchDir dir;
  return dir.path;
}

std::string scratchPath(const std::string& name) { return scratchDir() + "/" + name; }

// A file that cannot be opened yields an empty vector.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// A missing file is not an error here.
void removeFile(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Offsets match the field declarations in FuzzTable; for i = 1: ID 2, B 193, S 63, US 40003, D
// year 2021 month 2 day 2.
void fillRecord(uint32_t i, uint8_t* image) {
  std::memset(image, 0, kRecordLength);
  putLe(image, i + 1, 4);                          // ID
  image[4] = uint8_t(200 - 7 * i);                 // B
  putLe(image + 5, uint16_t(int16_t(100 - 37 * int(i))), 2);  // S
  putLe(image + 7, 40000 + i * 3, 2);              // US
  putLe(image + 9, (2020 + i) << 16 | (1 + i % 12) << 8 | (1 + i), 4);  // D
  putLe(image + 13, 360000 * i + 99, 4);           // T
  putLe(image + 17, 0xF0000000u - i, 4);           // UL
  const float sreal = 1.5f - float(i);
  std::memcpy(image + 21, &sreal, 4);
  const double real = -2.25 * i + 1e-3;
  std::memcpy(image + 25, &real, 8);
  image[33] = uint8_t(i % 2 != 0 ? 0x80 : 0x00);  // DEC: sign nibble first, then digits
  image[36] = uint8_t(0x12 + i);
  image[37] = 0x34;
  putText(image + 38, 10, i % 2 != 0 ? "alpha" : "Beta");   // STR
  // The bound of 10 keeps the terminator inside the 10-byte CS field.
  std::snprintf(reinterpret_cast<char*>(image + 48), 10, "c%u", i);  // CS
  // PS is a length byte at 58 followed by its characters; it is empty when i is a multiple of 3.
  const std::string pascal = i % 3 == 0 ? "" : "Pas" + std::to_string(i);
  image[58] = uint8_t(pascal.size());              // PS
  std::memcpy(image + 59, pascal.data(), pascal.size());
  putText(image + 68, 3, "g" + std::to_string(i % 2));  // G1
  putText(image + 71, 3, "h");                      // G2
}

// With declared false the block carries only the driver and the name, and no record, keys or
// memos.
FuzzTable::FuzzTable(const std::string& path, bool declared)
    : fullName(path + std::string(kTableSeparator) + kTableName) {
  block.driver = kestrandDriverEntry;
  block.name = {fullName.c_str(), kTextNulTerminated};
  if (!declared) return;
  fields = {
      declareGroup(0, kRecordLength, "RECORD", 16),
      field(kTypeLong, 0, 4, "ID"),
      field(kTypeByte, 4, 1, "B"),
      field(kTypeShort, 5, 2, "S"),
      field(kTypeUShort, 7, 2, "US"),
      field(kTypeDate, 9, 4, "D"),
      field(kTypeTime, 13, 4, "T"),
      field(kTypeULong, 17, 4, "UL"),
      field(kTypeSReal, 21, 4, "SR"),
      field(kTypeReal, 25, 8, "R"),
      field(kTypeDecimal, 33, 5, "DEC", 2),
      field(kTypeString, 38, 10, "STR"),
      field(kTypeCString, 48, 10, "CS"),
      field(kTypePString, 58, 10, "PS"),
      declareGroup(68, 6, "G", 2),
      field(kTypeString, 68, 3, "G1"),
      field(kTypeString, 71, 3, "G2"),
  };
  // The block holds pointers into this object's own members, so it stays valid only where the
  // FuzzTable was built.
  record = {fields.data(), uint32_t(fields.size())};
  buffer.assign(kRecordLength, 0);
  block.record = &record;
  block.recordLength = kRecordLength;
  block.recordBuffer = buffer.data();
  for (uint32_t k = 0; k < kKeyCount; ++k) {
    KeyDeclaration& key = keys[k];
    key.label = {kKeyShapes[k].label, kTextNulTerminated};
    key.flags = kKeyShapes[k].flags;
    key.componentCount = kKeyShapes[k].count;
    key.components = kKeyShapes[k].components.data();
    key.file = &block;
    keyList[k] = &key;
  }
  block.keys = keyList.data();
  block.keyCount = uint8_t(kKeyCount);
  memos[0].label = {"NOTE", kTextNulTerminated};
  // Indexes 0 (text NOTE, 1000 bytes) and 1 (BLOB PIC) are the ctx.memos indexes buildSeedFile
  // fills.
  memos[0].size = 1000;
  memos[1].label = {"PIC", kTextNulTerminated};
  memos[1].flags = kMemoBlob;
  for (uint32_t m = 0; m < kMemoCount; ++m) memoList[m] = &memos[m];
  block.memos = memoList.data();
  block.memoCount = uint8_t(kMemoCount);
}

FuzzTable::~FuzzTable() {
  // opDestroy only when an open left a context, then the block leaves the registry in either case.
  if (block.context != nullptr) callDriver(opDestroy, block, {0});
  unregisterFile(block);
}

ErrorCode FuzzTable::run(int32_t code, std::initializer_list<std::intptr_t> args) {
  // Clearing first makes errorCode report this call only; run returns that code, while call
  // returns the driver's own value.
  clearError();
  callDriver(code, block, args);
  return errorCode();
}

ErrorCode FuzzTable::runWithKey(int32_t code, uint32_t key) {
  return run(code, {reinterpret_cast<std::intptr_t>(&keys[key])});
}

std::intptr_t FuzzTable::call(int32_t code, std::initializer_list<std::intptr_t> args) {
  clearError();
  return callDriver(code, block, args);
}

const std::vector<uint8_t>& seedFile() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = scratchPath("seed-build.kst");
    // Every target depends on the seed, so a failed build aborts the process.
    if (ErrorCode error = buildSeedFile(path)) {
      std::fprintf(stderr, "building the seed data file failed: %d\n", int(error));
      std::abort();
    }
    std::vector<uint8_t> out = fileBytes(path);
    removeFile(path);
    // Clears the text and error state the build left behind.
    settleProcessState();
    return out;
  }();
  return bytes;
}

bool changeRecords(const std::string& path, const std::function<void(DataFile&)>& change) {
  // Error exit is armed so driver errors unwind as DriverUnwind, and it is disarmed afterwards
  // only if it was off before.
  const bool wasArmed = errorExitArmed();
  armErrorExit();
  bool done = false;
  {
    DataFile dataFile;
    if (openDataFile(dataFile, path, 0x42, "") == 0) {
      try {
        beginWrite(dataFile);
        if (lockAndRefresh(dataFile, true) == 0) {
          change(dataFile);
          // True only when the commit reports error number zero; an unwind abandons the changes
          // instead.
          done = commit(dataFile).number == 0;
        }
      } catch (const DriverUnwind&) {
        abandonChanges(dataFile);
      }
      endAccess(dataFile);
    }
    // Runs even when the open failed.
    destroyDataFile(dataFile);
  }
  if (!wasArmed) disarmErrorExit();
  return done;
}

void eraseRecordsFrom(DataFile& dataFile, const std::vector<uint8_t>& prefix) {
  RecordPtr probe = makeStoreRecord(prefix.data(), uint32_t(prefix.size()), nullptr, 0);
  for (;;) {
    StoreRecord* found = findExact(dataFile, *probe);
    // findExact catches a record whose key is exactly the prefix; otherwise findAfter gives the
    // first one after it.
    if (found == nullptr) found = findAfter(dataFile, *probe);
    if (found == nullptr || found->keyLength < prefix.size() ||
        std::memcmp(found->bytes(), prefix.data(), prefix.size()) != 0) {
      break;
    }
    // Each pass searches again from the prefix, since the found record is gone after the erase.
    eraseRecord(dataFile, found);
  }
}

void putRecords(DataFile& dataFile, std::vector<RecordPtr> records) {
  for (RecordPtr& record : records) {
    // The key is copied before the record is moved into insertRecord; erasing an equal key first
    // means the insert never meets a duplicate.
    RecordPtr key = copyKey(*record);
    if (StoreRecord* same = findExact(dataFile, *key)) eraseRecord(dataFile, same);
    insertRecord(dataFile, std::move(record));
  }
}

std::vector<uint8_t> tablePrefix(uint8_t type) {
  const TableNumber number = tableNumberFrom(kTableNumber);
  std::vector<uint8_t> prefix(kTableOwnedPrefixBytes);
  putTableOwnedPrefix(prefix.data(), number.data(), type);
  return prefix;
}

RecordNumber dataRecordNumber(DataFile& dataFile, uint32_t i) {
  const std::vector<uint8_t> prefix = tablePrefix(kDataRecordType);
  RecordNumber number{};
  RecordPtr probe = makeStoreRecord(prefix.data(), uint32_t(prefix.size()), nullptr, 0);
  // Walks the data records of T in key order, taking keys exactly prefix plus a record number
  // long. With fewer than i + 1 such records it returns the last one found, or all zeros when
  // there is none.
  for (uint32_t n = 0; n <= i; ++n) {
    StoreRecord* found = findAfter(dataFile, *probe);
    if (found == nullptr || found->keyLength != prefix.size() + number.size() ||
        std::memcmp(found->bytes(), prefix.data(), prefix.size()) != 0) {
      break;
    }
    std::memcpy(number.data(), found->bytes() + prefix.size(), number.size());
    probe = copyKey(*found);
  }
  return number;
}

void checkTablesOf(const std::string& path) { (void)checkTables(path, ""); }

void openAndExercise(const std::string& path, bool declared) {
  FuzzTable table(path, declared);
  if (table.run(opOpen, {0x42}) == 0) {
    exerciseTable(table);
    table.run(opClose);
  }
}

void exerciseTable(FuzzTable& table) {
  constexpr int kSteps = 40;
  if (table.run(opSetFile) == 0) {
    // At most 40 steps in file order; at step 1 the position text is taken and handed straight
    // back to REGET.
    for (int i = 0; i < kSteps && table.run(opNext) == 0; ++i) {
      if (i == 1) {
        table.call(opPositionFile);
        // The position comes back on the text stack and is pushed again as REGET's argument.
        pushText(popText());
        table.run(opRegetFile);
      }
    }
    for (int i = 0; i < 3 && table.run(opPrevious) == 0; ++i) {
    }
  }
  // No context means the open failed; an undeclared open may give fewer keys than kKeyCount.
  const uint32_t keyCount = table.block.context != nullptr ? uint32_t(table.block.context->keys.size()) : 0;
  for (uint32_t k = 0; k < std::min(keyCount, kKeyCount); ++k) {
    if (table.runWithKey(opSetKey, k) != 0) continue;
    for (int i = 0; i < kSteps && table.run(opNext) == 0; ++i) {
      // On each key's first record: its file-pointer get, a position round trip through RESET, and
      // a BLOB size query.
      if (i == 0) {
        table.runWithKey(opGetFileKey, k);
        table.call(opPositionKey, {reinterpret_cast<std::intptr_t>(&table.keys[k])});
        pushText(popText());
        table.runWithKey(opResetKey, k);
        table.run(opNext);
        table.call(opBlobSize, {2});
      }
    }
    table.run(opPrevious);
    table.call(opRecordsKey, {reinterpret_cast<std::intptr_t>(&table.keys[k])});
  }
  // Drops any text the steps above left on the stack.
  clearTextStack();
}

std::vector<uint8_t> InputReader::bytes(std::size_t n) {
  // Clamping `from` keeps a reader already past the end from underflowing; near the end fewer than
  // n bytes come back, and at_ stops at size_.
  const std::size_t from = std::min(at_, size_);
  const std::size_t count = std::min(n, size_ - from);
  at_ = from + count;
  return std::vector<uint8_t>(data_ + from, data_ + from + count);
}

void settleProcessState() {
  clearTextStack();
  clearError();
}

}  // namespace kestrand::fuzz
