#include "app/kst/file_summary.h"

#include <vector>

#include "filelayer/error_state.h"
#include "filelayer/mode_word.h"
#include "store/byte_coding.h"
#include "store/corruption.h"
#include "store/data_file.h"
#include "store/disk_file.h"
#include "store/file_header.h"
#include "store/page_image.h"
#include "store/recovery.h"
#include "tables/table_name.h"

namespace kestrand::kst {

namespace {

// The storage core's reports come back here as unwinding; the armed state and the
// process's error state are put back as found.
class ArmedForReading {
 public:
  ArmedForReading() : wasArmed_(errorExitArmed()) { armErrorExit(); }
  ~ArmedForReading() {
    if (!wasArmed_) disarmErrorExit();
  }
  ArmedForReading(const ArmedForReading&) = delete;
  ArmedForReading& operator=(const ArmedForReading&) = delete;

 private:
  bool wasArmed_;
};

// The data file held open for reading until this goes.
struct ReadAccess {
  ReadAccess() = default;
  ~ReadAccess() { destroyDataFile(file); }
  ReadAccess(const ReadAccess&) = delete;
  ReadAccess& operator=(const ReadAccess&) = delete;
  DataFile file;
};

uint32_t rootLevels(DataFile& dataFile) {
  const FileHeader& header = dataFile.header();
  const uint32_t home = pageOffset(header.rootPage());
  const auto relocated = dataFile.cache.relocations.find(home);
  const uint32_t position = relocated != dataFile.cache.relocations.end() ? relocated->second : home;
  std::vector<uint8_t> head(kPageUnitBytes);
  if (readAt(dataFile.diskFile(), position, head.data(), uint32_t(head.size())) != head.size()) return 0;
  return readImageHeader(head.data()).level + 1u;
}

}  // namespace

DriverFailure summarizeFile(const std::string& path, const std::string& password, FileSummary& out,
                            std::string& problem) {
  std::string completed;
  if (ErrorCode error = completeFilePath(path, kDataFileExtension, completed)) {
    postError(error);
    return currentFailure();
  }
  const std::string file = resolveDataFilePath(completed);
  ArmedForReading armed;
  ReadAccess access;
  try {
    clearError();
    if (ErrorCode error = openDataFile(access.file, file, mode::kReadOnly | mode::kDenyNone, password)) {
      postError(error);
      return currentFailure();
    }
    DataFile& dataFile = access.file;
    out.size = diskFileSize(dataFile.diskFile());
    out.encrypted = !password.empty();
    switch (pendingCommit(dataFile)) {
      case PendingCommit::none: out.pending = PendingState::none; break;
      case PendingCommit::rollForward: out.pending = PendingState::rollForward; break;
      case PendingCommit::rollBack: out.pending = PendingState::rollBack; break;
    }
    const FileHeader& header = dataFile.header();
    out.changeCount = header.changeCount();
    out.lastNumber = loadBe32(header.lastNumber());
    for (int k = 1; k <= kSizeClasses; ++k) {
      if (header.end(k) > header.start(k)) {
        const uint32_t pages = (header.end(k) - header.start(k)) / uint32_t(k);
        out.regions.push_back({k, pages});
        out.pages += pages;
      }
    }
    if (out.pages > 0) out.levels = rootLevels(dataFile);
  } catch (const DriverUnwind& unwind) {
    problem = "corruption report " + std::to_string(unwind.report);
    postError(err::kInvalidDataFile);
    return currentFailure();
  }
  return {};
}

}  // namespace kestrand::kst
