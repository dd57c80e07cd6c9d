/*
 * Opens a data file read only while denying nothing, and fills a FileSummary from it: the size,
 * whether a password was given, the pending-commit state, header counters, pages per size class,
 * and the record tree's depth read from its root page's header. ReadAccess ties the open DataFile
 * to the scope, so each return destroys it, including the one after a caught DriverUnwind.
 * Failures go through the shared error state: postError, then currentFailure.
 */
#include "app/kst/file_summary.h"

#include <vector>

#include "filelayer/error_state.h"
#include "filelayer/mode_word.h"
#include "store/armed_for_check.h"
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

// The data file held open for reading until this goes.
struct ReadAccess {
  ReadAccess() = default;
  // Runs on every exit from summarizeFile. Copying is deleted so the file is destroyed exactly
  // once.
  ~ReadAccess() { destroyDataFile(file); }
  ReadAccess(const ReadAccess&) = delete;
  ReadAccess& operator=(const ReadAccess&) = delete;
  DataFile file;
};

// The tree's level count. The root page's first page unit is read from where the cache relocated
// it, or else from its home offset. A short read gives 0; a header level of 0 gives 1.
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
  ArmedForCheck armed;  // the failure is taken before it puts the error state back
  ReadAccess access;
  try {
    clearError();
    if (ErrorCode error = openDataFile(access.file, file, mode::kReadOnly | mode::kDenyNone, password)) {
      postError(error);
      return currentFailure();
    }
    DataFile& dataFile = access.file;
    out.size = diskFileSize(dataFile.diskFile());
    // Taken from whether a password was supplied, not read from the file.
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
        // A region's extent divided by its size class: start 10 and end 22 in class 3 give 4
        // pages.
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
