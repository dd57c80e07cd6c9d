// What the fuzz targets share: a scratch directory off the disk, the table they work on
// (a field of every key type, a key on each, a memo and a BLOB) declared as a program
// declares it, the seed data file built through the driver, storage-level changes to a
// data file, the record operations run on an open table, and a reader of fuzz input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/file_control_block.h"
#include "store/data_file.h"
#include "tables/table_records.h"

namespace kestrand::fuzz {

// A directory of this process in $KESTRAND_FUZZ_SCRATCH, else on /dev/shm when there
// is one (no disk under the flushes), else in the temporary directory; removed when
// the process ends.
const std::string& scratchDir();
std::string scratchPath(const std::string& name);
std::vector<uint8_t> fileBytes(const std::string& path);  // empty when missing
void writeFileBytes(const std::string& path, const uint8_t* data, std::size_t size);
void removeFile(const std::string& path);

// The table "T": 74-byte records of
//   ID LONG, B BYTE, S SHORT, US USHORT, D DATE, T TIME, UL ULONG, SR SREAL, R REAL,
//   DEC DECIMAL(9,2), STR STRING(10), CS CSTRING(10), PS PSTRING(10), G GROUP(6) of
//   G1 STRING(3) and G2 STRING(3);
// keys BYID (unique), and with duplicates B+S(desc), US+D (OPT), T+UL(desc), SR+R,
// DEC(desc), STR (NOCASE), CS (OPT), PS (NOCASE, desc), G; memo NOTE(1000), BLOB PIC.
inline constexpr uint32_t kRecordLength = 74;
inline constexpr uint32_t kKeyCount = 10;
inline constexpr uint32_t kMemoCount = 2;
inline constexpr const char* kTableName = "T";
// Its number in a file that the seed builder made (the file's first table).
inline constexpr uint32_t kTableNumber = 1;

// The seed file's i-th record (from 0): values that differ in every field.
void fillRecord(uint32_t i, uint8_t* image);

class FuzzTable {
 public:
  // The table "T" of the data file at `path`; `declared` false gives a program that
  // declares no record, keys or memos (OPEN then reads the stored definition).
  explicit FuzzTable(const std::string& path, bool declared = true);
  ~FuzzTable();  // DESTROY
  FuzzTable(const FuzzTable&) = delete;
  FuzzTable& operator=(const FuzzTable&) = delete;

  // The error code an operation left (the error state is cleared before).
  ErrorCode run(int32_t code, std::initializer_list<std::intptr_t> args = {});
  ErrorCode runWithKey(int32_t code, uint32_t key);
  std::intptr_t call(int32_t code, std::initializer_list<std::intptr_t> args = {});

  FileControlBlock block;
  std::string fullName;
  std::vector<FieldDeclaration> fields;
  RecordDeclaration record;
  std::vector<uint8_t> buffer;
  std::array<KeyDeclaration, kKeyCount> keys{};
  std::array<KeyDeclaration*, kKeyCount> keyList{};
  std::array<MemoDeclaration, kMemoCount> memos{};
  std::array<MemoDeclaration*, kMemoCount> memoList{};
};

// The seed data file: "T" with a few records (memos and BLOBs in some) and a second
// table "U", built once through the driver. Its bytes.
const std::vector<uint8_t>& seedFile();

// Opens the data file at `path` for writing at the storage level, hands it to
// `change`, commits and closes it. False when the file cannot be opened or a
// corruption report ended the change (nothing is committed then).
bool changeRecords(const std::string& path, const std::function<void(DataFile&)>& change);
// Erases every record whose key begins with `prefix`.
void eraseRecordsFrom(DataFile& dataFile, const std::vector<uint8_t>& prefix);
// Stores each record, replacing one with the same key.
void putRecords(DataFile& dataFile, std::vector<RecordPtr> records);
// The key prefix of the records of type `type` of "T".
std::vector<uint8_t> tablePrefix(uint8_t type);
// The record number of the i-th data record of "T" (the last one when there are fewer).
RecordNumber dataRecordNumber(DataFile& dataFile, uint32_t i);
// The table check of the file at `path` (key entries, memo segments and counters
// against the records).
void checkTablesOf(const std::string& path);

// Opens "T" at `path` (declared or not), runs exerciseTable and closes it.
void openAndExercise(const std::string& path, bool declared);

// Runs what a program does with an open table: a scan in file order and in each key's
// order (both ways), a lookup by each key of the current record, the positions and
// the memos read on the way. Stops at nothing: every error is an answer.
void exerciseTable(FuzzTable& table);

// Reads fuzz input front to back; past its end everything reads as 0.
class InputReader {
 public:
  InputReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() {
    uint16_t low = byte();
    return uint16_t(low | uint16_t(byte()) << 8);
  }
  // Up to n bytes (fewer at the end).
  std::vector<uint8_t> bytes(std::size_t n);
  std::vector<uint8_t> rest() { return bytes(size_ - std::min(at_, size_)); }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Leaves the process-wide state (error state, text stack) clean after an execution.
void settleProcessState();

}  // namespace kestrand::fuzz
