// The soak's table: every record carries a checksum over its other fields, so that a
// reader can tell a torn or mixed record from a whole one. Each writer owns a range of
// IDs (the unique key), so the final state of every record is known from its log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filelayer/error_codes.h"
#include "support/declared_file.h"

namespace kestrand::soak {

// The record as it lies in the buffer: LONG ID, LONG VERSION, LONG WRITER, ULONG
// MEMOSEED, STRING(36) TEXT, ULONG SUM. The memo NOTES holds memoText(MEMOSEED).
struct SoakRecord {
  int32_t id = 0;
  int32_t version = 0;
  int32_t writer = 0;
  uint32_t memoSeed = 0;
  char text[36] = {};
  uint32_t sum = 0;
};
static_assert(sizeof(SoakRecord) == 56);

inline constexpr uint32_t kMemoSize = 1200;
// The memo of a seed, as the memo buffer holds it: up to 1100 characters (none for
// some seeds, so that memos come and go), then spaces.
std::string memoText(uint32_t seed);

uint32_t checksumOf(const SoakRecord& record);
bool whole(const SoakRecord& record);  // the checksum matches the other fields
// A record with its checksum: `seed` picks the text (a few texts repeat, so the DUP
// key on TEXT has duplicates).
SoakRecord makeRecord(int32_t id, int32_t version, int32_t writer, uint32_t seed);

// Writer w owns the IDs rangeStart(w) .. rangeStart(w) + range - 1.
inline int32_t rangeStart(int writer) { return (writer + 1) * 1000000; }
inline int writerOfId(int32_t id) { return id / 1000000 - 1; }

// One table of the soak's layout in a data file, through the Kestrand driver itself.
class SoakTable {
 public:
  SoakTable(const std::string& path, const std::string& tableName, const std::string& password);

  ErrorCode create() { return file.create(); }
  ErrorCode open() { return file.open(0x42); }  // read and write, deny none
  ErrorCode close() { return file.close(); }
  ErrorCode run(int32_t code, std::initializer_list<std::intptr_t> args = {}) { return file.run(code, args); }

  SoakRecord record() const;
  // The record and its memo into the buffers.
  void setRecord(const SoakRecord& record);
  // Whether the record in the buffer is whole and its memo the one it names.
  bool readWhole() const;
  // GETfilekey by ID.
  ErrorCode getById(int32_t id);
  enum class Order { records, keyUp, keyDown };
  // Every record in record order or in the order of the ID key (up, or down from the
  // end), each handed to `visit`, then `between` runs when given; the result is what
  // ended the scan: 0 when it reached the end (33 from the step), otherwise the first
  // other answer of a step or of `between`.
  ErrorCode scan(Order order, const std::function<void(const SoakRecord&)>& visit,
                 const std::function<ErrorCode()>& between = nullptr);

  // An answer as a fault names it: with the report number after a corruption report.
  std::string describe(ErrorCode answer) const;
  // A corruption report sticks to the table until CLOSE: nothing more can be done on it.
  bool reported() const { return file.context() != nullptr && file.context()->failureCode != 0; }

  testing_support::DeclaredFile file;
  KeyDeclaration* byId = nullptr;
  KeyDeclaration* byText = nullptr;
  MemoDeclaration* notes = nullptr;
};

}  // namespace kestrand::soak
