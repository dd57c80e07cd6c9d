#include "soak/soak_table.h"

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
  std::string text = std::string(kWords[seed % 7]) + " " + std::to_string(seed % 50);
  text.resize(sizeof record.text, ' ');
  std::memcpy(record.text, text.data(), sizeof record.text);
  record.sum = checksumOf(record);
  return record;
}

SoakTable::SoakTable(const std::string& path, const std::string& tableName)
    : file(testing_support::DeclaredFile::kTable, path + "\\!" + tableName) {
  // The real driver: the soak runs the engine as a program does.
  file.block.driver = kestrandDriverEntry;
  file.declareRecord({field(kTypeGroup, 0, sizeof(SoakRecord), "REC", 5), field(kTypeLong, 0, 4, "ID"),
                      field(kTypeLong, 4, 4, "VERSION"), field(kTypeLong, 8, 4, "WRITER"),
                      field(kTypeString, 12, 36, "TEXT"), field(kTypeULong, 48, 4, "SUM")},
                     sizeof(SoakRecord));
  byId = &file.addKey("BYID", 0, {1});
  byText = &file.addKey("BYTEXT", kKeyDup, {4});
}

std::string SoakTable::describe(ErrorCode answer) const {
  std::string text = std::to_string(answer);
  if (answer == err::kFileSystemError && file.context() != nullptr)
    text += " (report " + std::to_string(file.context()->failureCode) + ")";
  return text;
}

SoakRecord SoakTable::record() const {
  SoakRecord record;
  std::memcpy(&record, file.buffer.data(), sizeof record);
  return record;
}

void SoakTable::setRecord(const SoakRecord& record) { std::memcpy(file.buffer.data(), &record, sizeof record); }

ErrorCode SoakTable::getById(int32_t id) {
  SoakRecord probe;
  probe.id = id;
  setRecord(probe);
  clearError();
  file.callWithKey(opGetFileKey, *byId);
  return errorCode();
}

ErrorCode SoakTable::scan(bool byKey, const std::function<void(const SoakRecord&)>& visit) {
  clearError();
  if (byKey) {
    file.callWithKey(opSetKey, *byId);
  } else {
    file.call(opSetFile);
  }
  if (ErrorCode error = errorCode()) return error;
  for (;;) {
    const ErrorCode answer = run(opNext);
    if (answer == err::kRecordNotAvailable) return 0;
    if (answer != 0) return answer;
    visit(record());
  }
}

}  // namespace kestrand::soak
