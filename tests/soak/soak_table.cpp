/*
 * Defines how a soak record is built and checked, and drives one soak table through the driver.
 * makeRecord fills in the fields and seals them with a checksum. memoText derives the memo from
 * the record's seed, so a reader can rebuild the expected memo from the record alone. SoakTable
 * declares the record layout, a unique key on ID, a duplicate key on TEXT and the memo NOTES. Its
 * calls pass data through the file's record and memo buffers, and each clears the error state
 * before asking the driver.
 */
#include "soak/soak_table.h"

#include <climits>
#include <cstring>

#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "engine/kestrand_entry.h"

namespace kestrand::soak {

using testing_support::field;

uint32_t checksumOf(const SoakRecord& record) {
  // FNV-1a over every byte before the checksum.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  uint32_t hash = 2166136261u;
  // The hash covers bytes 0 to 51, which is every field except sum, so a changed sum cannot change
  // the hash.
  for (std::size_t i = 0; i < offsetof(SoakRecord, sum); ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

bool whole(const SoakRecord& record) { return record.sum == checksumOf(record); }

SoakRecord makeRecord(int32_t id, int32_t version, int32_t writer, uint32_t seed) {
  static const char* const kWords[] = {"amber", "basalt", "cedar", "dune", "ember", "fjord", "garnet"};
  SoakRecord record;
  record.id = id;
  record.version = version;
  record.writer = writer;
  record.memoSeed = seed * 2654435761u;
  // The word comes from seed % 7 and the number from seed % 50, so there are only 350 distinct
  // texts. For example, seed 9 gives "cedar 9".
  std::string text = std::string(kWords[seed % 7]) + " " + std::to_string(seed % 50);
  // The text is padded with spaces to all 36 bytes and has no terminating NUL, so the checksummed
  // bytes are fully determined.
  text.resize(sizeof record.text, ' ');
  std::memcpy(record.text, text.data(), sizeof record.text);
  record.sum = checksumOf(record);
  return record;
}

std::string memoText(uint32_t seed) {
  // Seeds divisible by 5 give an empty memo; other seeds give seed % 1100 characters. For example,
  // seed 7 gives "7hhhhhh", then spaces up to kMemoSize.
  std::string text(seed % 5 == 0 ? 0 : seed % 1100, char('a' + seed % 26));
  // Every 7th character is replaced by a digit taken from the seed, shifted by i % 24.
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = char('0' + (seed >> (i % 24)) % 10);
  text.resize(kMemoSize, ' ');
  return text;
}

SoakTable::SoakTable(const std::string& path, const std::string& tableName, const std::string& password)
    : file(testing_support::DeclaredFile::kTable, path + "\\!" + tableName, password) {
  // The real driver: the soak runs the engine as a program does.
  file.block.driver = kestrandDriverEntry;
  // These offsets and sizes must match SoakRecord's layout, whose size the header asserts.
  file.declareRecord({field(kTypeGroup, 0, sizeof(SoakRecord), "REC", 6), field(kTypeLong, 0, 4, "ID"),
                      field(kTypeLong, 4, 4, "VERSION"), field(kTypeLong, 8, 4, "WRITER"),
                      field(kTypeULong, 12, 4, "MEMOSEED"), field(kTypeString, 16, 36, "TEXT"),
                      field(kTypeULong, 52, 4, "SUM")},
                     sizeof(SoakRecord));
  // Key components are field indices, where 1 is ID and 5 is TEXT; field 0 is the group.
  byId = &file.addKey("BYID", 0, {1});
  byText = &file.addKey("BYTEXT", kKeyDup, {5});
  notes = &file.addMemo("NOTES", kMemoSize, 0);
}

std::string SoakTable::describe(ErrorCode answer) const {
  std::string text = std::to_string(answer);
  // The report number is added only for a file system error on a file that has a context.
  if (answer == err::kFileSystemError && file.context() != nullptr)
    text += " (report " + std::to_string(file.context()->failureCode) + ")";
  return text;
}

SoakRecord SoakTable::record() const {
  SoakRecord record;
  std::memcpy(&record, file.buffer.data(), sizeof record);
  return record;
}

void SoakTable::setRecord(const SoakRecord& record) {
  std::memcpy(file.buffer.data(), &record, sizeof record);
  // When a memo buffer exists, it always gets the memo that memoSeed names.
  if (notes->buffer != nullptr) std::memcpy(notes->buffer, memoText(record.memoSeed).data(), kMemoSize);
}

bool SoakTable::readWhole() const {
  const SoakRecord read = record();
  return whole(read) && notes->buffer != nullptr &&
         std::memcmp(notes->buffer, memoText(read.memoSeed).data(), kMemoSize) == 0;
}

ErrorCode SoakTable::getById(int32_t id) {
  SoakRecord probe;
  probe.id = id;
  // The probe's other fields are zero, so seed 0 writes an empty memo of all spaces.
  setRecord(probe);
  // Clearing the error first makes errorCode reflect this call alone.
  clearError();
  file.callWithKey(opGetFileKey, *byId);
  return errorCode();
}

ErrorCode SoakTable::scan(Order order, const std::function<void(const SoakRecord&)>& visit,
                          const std::function<ErrorCode()>& between) {
  clearError();
  if (order == Order::records) {
    file.call(opSetFile);
  } else if (order == Order::keyUp) {
    file.callWithKey(opSetKey, *byId);
  } else {
    SoakRecord probe;
    // Starting at the largest ID means the first Previous step returns the highest ID.
    probe.id = INT32_MAX;
    setRecord(probe);
    file.callWithKey(opSetKeyKey, *byId);
  }
  // A failed positioning ends the scan before any step is taken.
  if (ErrorCode error = errorCode()) return error;
  for (;;) {
    const ErrorCode answer = run(order == Order::keyDown ? opPrevious : opNext);
    // Running past the last record counts as success.
    if (answer == err::kRecordNotAvailable) return 0;
    if (answer != 0) return answer;
    visit(record());
    if (between)
      if (ErrorCode stop = between()) return stop;
  }
}

}  // namespace kestrand::soak
