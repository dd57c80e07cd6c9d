#include "store/recovery.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unordered_map>

#include "store/commit.h"
#include "store/byte_coding.h"
#include "store/corruption.h"
#include "store/report_numbers.h"
#include "store/page_cache.h"
#include "store/page_image.h"
#include "store/transaction.h"

namespace kestrand {

namespace {

// The pending commit area as recovery finds it: where each image lies and the header
// copy that ends it, or none when the area is incomplete or damaged (an image that
// cannot be read, has no size or runs past the area's end, no header copy at the end,
// or an image whose home is no slot inside the used part the copy describes: rolling
// that forward would write outside the file's pages, even gigabytes past its end).
struct ScannedArea {
  std::unordered_map<uint32_t, uint32_t> relocations;  // home offset -> position
  std::optional<FileHeader> header;
};

ScannedArea scanCommitArea(DataFile& dataFile, uint32_t start, uint32_t end) {
  ScannedArea area;
  if (end < start) return area;
  uint8_t head[kHeaderBytes];
  uint32_t headerCopy = 0;
  bool sawHeader = false;
  uint64_t highestEnd = 0;  // of the page images' homes
  bool homesOnPages = true;
  for (uint32_t p = start; p != end;) {
    if (readAt(dataFile.diskFile(), p, head, kHeaderBytes) < kHeaderBytes) return area;
    uint32_t size = imageLength(head);
    if (size == 0 || size > kMaxPageBytes || size > end - p) return area;
    uint32_t home = loadLe32(head);
    area.relocations[home] = p;
    sawHeader = home == 0;
    if (sawHeader) {
      headerCopy = p;
    } else {
      homesOnPages = homesOnPages && home >= kHeaderBytes && (home - kHeaderBytes) % kPageUnitBytes == 0;
      highestEnd = std::max(highestEnd, uint64_t(home) + size);
    }
    p += size;
  }
  // The header copy is the area's last image.
  if (!sawHeader || end - headerCopy != kHeaderBytes) return area;
  FileHeader copy;
  if (readAt(dataFile.diskFile(), headerCopy, copy.data(), kHeaderBytes) < kHeaderBytes) return area;
  if (!copy.hasSignature()) return area;
  if (!homesOnPages || highestEnd > endOfUsed(copy)) return area;
  area.header = copy;
  return area;
}

void withWriterByteIfDenyWrite(DataFile& dataFile, bool take) {
  if (!dataFile.denyWrite()) return;
  if (take)
    lockByte(dataFile.diskFile(), 0, kLockWriter, true);
  else
    unlockByte(dataFile.diskFile(), 0, kLockWriter);
}

// Rewrites the file around a pending area: its images home and then the header
// (roll forward), or the header alone (roll back, `start` = `end`). A repair is a fresh
// attempt, whatever an earlier write of this process met. When its writes do not reach
// the disk, the file still names the area: this process reads the state it chose as a
// reader would (through the relocation list, or from home after a roll back) and
// starts no commit until a later access repairs the file.
void repair(DataFile& dataFile, uint32_t start, uint32_t end) {
  DiskFile& disk = dataFile.diskFile();
  disk.stickyWriteError = SystemError{};
  withWriterByteIfDenyWrite(dataFile, true);
  copyCommitAreaHome(dataFile, start, end);
  resetCommitArea(dataFile);
  withWriterByteIfDenyWrite(dataFile, false);
  if (disk.stickyWriteError) {
    dataFile.setRepairPending(true);
  } else {
    dataFile.cache.relocations.clear();
  }
}

// While the control file is asked, the pending state is taken in; should that ask
// unwind (the control file's own open met a damaged file), none of it may stand: the
// next access reads the file again.
class ForgetPendingOnUnwind {
 public:
  explicit ForgetPendingOnUnwind(DataFile& dataFile) : dataFile_(dataFile) {}
  ~ForgetPendingOnUnwind() {
    if (std::uncaught_exceptions() <= unwinding_) return;
    dataFile_.header().clearSignature();
    dataFile_.cache.relocations.clear();
  }
  ForgetPendingOnUnwind(const ForgetPendingOnUnwind&) = delete;
  ForgetPendingOnUnwind& operator=(const ForgetPendingOnUnwind&) = delete;

 private:
  DataFile& dataFile_;
  int unwinding_ = std::uncaught_exceptions();
};

}  // namespace

int32_t refreshFromDisk(DataFile& dataFile) {
  FileHeader& header = dataFile.header();
  bool mustRepair = dataFile.repairPending() && !dataFile.readMode();
  if (!dataFile.shared() && header.hasSignature() && !mustRepair) return 0;
  FileHeader onDisk;
  uint32_t got = readAt(dataFile.diskFile(), 0, onDisk.data(), kHeaderBytes);
  if (got == 0) {
    // An empty file is a new data file.
    dataFile.committedHeader() = FileHeader::fresh();
    if (header.hasSignature()) return 0;
    dropCache(dataFile);
    dataFile.setModified(false);
    header = FileHeader::fresh();
    return 0;
  }
  if (got < kHeaderBytes || !onDisk.hasSignature()) return kRefreshFoundNoHeader;
  if (onDisk.changeCount() <= header.changeCount() && header.hasSignature() && !mustRepair) return 0;

  // Nothing is built on a header that breaks the header rules, and nothing is written.
  // A pending area that is complete is rolled forward and its header copy becomes the
  // state (offset 0 may then be torn by an interrupted second phase: the copy replaces
  // it); otherwise offset 0 is the state.
  const uint32_t start = onDisk.commitStart();
  const uint32_t end = onDisk.commitEnd();
  ScannedArea area;
  if (start != end) area = scanCommitArea(dataFile, start, end);
  const uint64_t fileSize = diskFileSize(dataFile.diskFile());
  auto refuseBroken = [&](const FileHeader& state) {
    if (brokenHeaderRule(state, fileSize).empty()) return;
    header.clearSignature();  // whatever was taken in is read again next time
    dropCache(dataFile);
    reportCorruption(kReportDamagedHeader);
  };
  refuseBroken(area.header ? *area.header : onDisk);

  dataFile.setRepairPending(false);
  dropCache(dataFile);
  dataFile.setModified(false);
  dataFile.committedHeader() = onDisk;
  header = onDisk;
  if (start == end) return 0;
  bool rollForward = area.header.has_value();
  if (rollForward) {
    header = *area.header;
    dataFile.cache.relocations = std::move(area.relocations);
    std::optional<bool> stillOpen;
    {
      ForgetPendingOnUnwind guard(dataFile);
      stillOpen = transactionStillOpen(dataFile);
    }
    if (!stillOpen) {
      // Neither direction is known to be right: a roll back over a commit whose second
      // phase had begun would break the file. Nothing is decided, nothing written.
      header.clearSignature();
      dropCache(dataFile);
      reportCorruption(kReportControlFileUnavailable);
    }
    rollForward = !*stillOpen;
  }
  if (!rollForward) {
    refuseBroken(onDisk);
    dropCache(dataFile);
    header = onDisk;
    if (dataFile.readMode()) {
      dataFile.setRepairPending(true);
      return 0;
    }
    repair(dataFile, start, start);
    return 0;
  }
  if (dataFile.readMode()) {
    dataFile.setRepairPending(true);
    return 0;
  }
  repair(dataFile, start, end);
  return 0;
}

// A roll back drops the relocation list; a roll forward keeps at least the header copy's.
PendingCommit pendingCommit(const DataFile& dataFile) {
  if (!dataFile.repairPending()) return PendingCommit::none;
  return dataFile.cache.relocations.empty() ? PendingCommit::rollBack : PendingCommit::rollForward;
}

}  // namespace kestrand
