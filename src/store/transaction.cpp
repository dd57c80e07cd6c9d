#include "store/transaction.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "filelayer/error_codes.h"
#include "store/byte_coding.h"
#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/key_space.h"
#include "store/record_tree.h"
#include "store/store_record.h"

namespace kestrand {

namespace {

constexpr uint32_t kOpenCreateDenyNone = 0x142;  // created when missing, read/write, deny none
constexpr uint32_t kOpenReadDenyNone = 0x40;     // read only, deny none, must exist
// A control file another process holds in a way that refuses the open is asked again
// for about two seconds; recovery holds its own file's access lock meanwhile.
constexpr int kControlFileOpenTries = 100;
constexpr auto kControlFileRetryPause = std::chrono::milliseconds(20);

RecordPtr idRecord(uint32_t id) {
  uint8_t key[4];
  storeLe32(key, id);
  return makeStoreRecord(key, sizeof key, nullptr, 0);
}

RecordPtr markerProbe() {
  const uint8_t key = kTransactionMarkerKeyByte;
  return makeStoreRecord(&key, 1, nullptr, 0);
}

std::string absoluteName(const std::string& name) {
  std::error_code failed;
  std::filesystem::path full = std::filesystem::absolute(name, failed);
  return failed ? name : full.lexically_normal().string();
}

bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// How a file's marker names the control file: the short form when it is the default
// one of the file's own directory, else its full name (so that recovery started from any
// directory finds it).
std::string markerName(const DataFile& dataFile, const std::string& control, bool explicitControl) {
  const std::string full = absoluteName(control);
  if (!explicitControl && sameName(absoluteName(defaultControlFileName(dataFile)), full)) return kDefaultControlFileMark;
  return full;
}

void writeMarker(DataFile& dataFile, uint32_t id, const std::string& name) {
  RecordPtr probe = markerProbe();
  if (StoreRecord* old = findExact(dataFile, *probe)) eraseRecord(dataFile, old);
  std::vector<uint8_t> data(4 + name.size() + 1, 0);
  storeLe32(data.data(), id);
  std::memcpy(data.data() + 4, name.data(), name.size());
  const uint8_t key = kTransactionMarkerKeyByte;
  insertRecord(dataFile, makeStoreRecord(&key, 1, data.data(), uint32_t(data.size())));
}

// Records the first free id from `id` on (leaving it in `id`) and commits. The lookup
// and the insert run under the control file's writer byte, so two processes never take
// one id.
ErrorCode recordId(DataFile& control, uint32_t& id) {
  beginWrite(control);
  for (;;) {
    RecordPtr probe = idRecord(id);
    if (findExact(control, *probe) == nullptr) break;
    ++id;
  }
  insertRecord(control, idRecord(id));
  const ErrorCode result = commit(control).asResult();
  endAccess(control);
  return result;
}

ErrorCode clearId(DataFile& control, uint32_t id) {
  beginWrite(control);
  RecordPtr probe = idRecord(id);
  if (StoreRecord* stored = findExact(control, *probe)) eraseRecord(control, stored);
  const ErrorCode result = commit(control).asResult();
  endAccess(control);
  return result;
}

// The commit of two or more modified files, `files` in chain order. Whatever it returns,
// the caller's rollback discards what was not committed.
ErrorCode commitAcross(TransactionSet& set, const std::vector<DataFile*>& files) {
  const bool explicitControl = set.explicitName.has_value();
  const std::string controlName = explicitControl ? *set.explicitName : defaultControlFileName(*files.back());
  DataFile control;
  ErrorCode result = openDataFile(control, controlName, kOpenCreateDenyNone, "");
  if (result != 0) return result;
  uint32_t id = uint32_t(std::time(nullptr));
  result = recordId(control, id);
  if (result != 0) {
    destroyDataFile(control);
    return result;
  }
  // From here until the id is cleared, a file whose first phase completed rolls back.
  std::size_t prepared = 0;
  for (DataFile* dataFile : files) {
    writeMarker(*dataFile, id, markerName(*dataFile, controlName, explicitControl));
    result = commitPrepare(*dataFile).asResult();
    if (result != 0) break;
    ++prepared;
  }
  if (result != 0)
    for (std::size_t i = 0; i < prepared; ++i) resetCommitArea(*files[i]);
  const ErrorCode cleared = clearId(control, id);
  if (result == 0) result = cleared;
  destroyDataFile(control);
  // The id is gone: every prepared file rolls forward from now on.
  if (result == 0)
    for (DataFile* dataFile : files) commitFinish(*dataFile);
  return result;
}

void unlink(TransactionSet& set, DataFile& dataFile) {
  for (DataFile** link = &set.enrolled; *link != nullptr; link = &(*link)->nextEnrolled) {
    if (*link == &dataFile) {
      *link = dataFile.nextEnrolled;
      break;
    }
  }
  dataFile.nextEnrolled = nullptr;
  dataFile.setEnrolled(false);
}

}  // namespace

TransactionSet& transactionSet() {
  static TransactionSet set;
  return set;
}

void enrolDataFile(TransactionSet& set, DataFile& dataFile) {
  if (dataFile.enrolled()) return;
  dataFile.setEnrolled(true);
  dataFile.nextEnrolled = set.enrolled;
  set.enrolled = &dataFile;
}

ErrorCode commitTransaction(TransactionSet& set) {
  if (set.failed) {
    rollbackTransaction(set);
    return err::kFileSystemError;
  }
  set.committing = true;
  std::vector<DataFile*> modified;
  for (DataFile* dataFile = set.enrolled; dataFile != nullptr; dataFile = dataFile->nextEnrolled) {
    dataFile->setEnrolled(false);
    if (dataFile->modified()) modified.push_back(dataFile);
  }
  ErrorCode result = 0;
  if (modified.size() == 1) {
    result = commit(*modified.front()).asResult();
  } else if (modified.size() > 1) {
    result = commitAcross(set, modified);
  }
  rollbackTransaction(set);
  return result;
}

void rollbackTransaction(TransactionSet& set) {
  DataFile* dataFile = set.enrolled;
  set.enrolled = nullptr;
  set.failed = false;
  set.committing = false;
  while (dataFile != nullptr) {
    DataFile* next = dataFile->nextEnrolled;
    dataFile->nextEnrolled = nullptr;
    dataFile->setEnrolled(false);
    abandonChanges(*dataFile);
    endAccess(*dataFile);
    dataFile = next;
  }
}

void failTransaction(TransactionSet& set, DataFile& dataFile) {
  if (set.committing) {
    rollbackTransaction(set);
    return;
  }
  set.failed = true;
  abandonChanges(dataFile);
}

void leaveTransaction(DataFile& dataFile) {
  TransactionSet& set = transactionSet();
  if (dataFile.modified()) set.failed = true;
  unlink(set, dataFile);
}

bool setControlFileName(TransactionSet& set, const std::string& name) {
  if (set.enrolled != nullptr || set.committing) return false;
  std::optional<std::string> full;
  if (!name.empty()) {
    full = absoluteName(name);
    if (full->size() > kMaxControlFileName) return false;
  }
  set.previousName = std::move(set.explicitName);
  set.explicitName = std::move(full);
  return true;
}

std::string defaultControlFileName(const DataFile& dataFile) {
  const std::string& name = dataFile.diskFile().fileName;
  const std::size_t slash = name.rfind('/');
  return (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + kDefaultControlFileLeaf;
}

std::optional<bool> transactionStillOpen(DataFile& dataFile) {
  RecordPtr probe = markerProbe();
  StoreRecord* marker = findExact(dataFile, *probe);
  if (marker == nullptr) return false;
  const uint8_t* data = marker->dataBytes();
  const uint32_t length = marker->dataLength();
  if (length < 5) return std::nullopt;  // no id and name to ask about
  const uint32_t id = loadLe32(data);
  std::string name(reinterpret_cast<const char*>(data) + 4, strnlen(reinterpret_cast<const char*>(data) + 4, length - 4));
  if (name == kDefaultControlFileMark) name = defaultControlFileName(dataFile);
  for (int attempt = 0; attempt < kControlFileOpenTries; ++attempt) {
    if (attempt != 0) std::this_thread::sleep_for(kControlFileRetryPause);
    DataFile control;
    const ErrorCode opened = openDataFile(control, name, kOpenReadDenyNone, "");
    if (opened == err::kAccessDenied) continue;
    if (opened != 0) return std::nullopt;
    RecordPtr idProbe = idRecord(id);
    const bool recorded = findExact(control, *idProbe) != nullptr;
    destroyDataFile(control);
    return recorded;
  }
  return std::nullopt;
}

}  // namespace kestrand
