/*
 * Keeps one open data file's state: its disk file, a working and a committed header, and its page
 * cache. The mode and lock-held flags are packed into one Access value, so each setter keeps the
 * other half. brokenInvariant cross-checks the two page rings, the page map, the clean-byte totals
 * and the header's regions between operations. openDataFile sets read mode and sharing before
 * locking and refreshing. destroyDataFile commits before emptying the cache and closing.
 */
#include "store/data_file.h"

#include "store/commit.h"
#include "store/data_file_access.h"
#include "store/page_cache.h"
#include "store/recovery.h"
#include "store/transaction.h"

namespace kestrand {

namespace {
// The working header starts without a signature, so brokenInvariant skips its region check; the
// committed copy keeps the fresh signature.
FileHeader unsignedFreshHeader() {
  FileHeader header = FileHeader::fresh();
  header.clearSignature();
  return header;
}

// The length of a ring and whether its links agree both ways and name its pages' state.
bool ringIsSound(const PageNode* ring, bool dirty, uint32_t count) {
  uint32_t length = 0;
  for (const PageNode* page = ring; page != nullptr;) {
    if (page->dirty != dirty || page->ringNext == nullptr || page->ringNext->ringPrev != page) return false;
    // The bound ends a walk caught in a loop that never returns to the head: with count 3 it fails
    // on the fourth page.
    if (++length > count) return false;
    page = page->ringNext;
    // A null next already returned false above, so the loop condition only ends the walk for an
    // empty ring.
    if (page == ring) break;
  }
  return length == count;
}
}  // namespace

DataFile::DataFile() : header_(unsignedFreshHeader()), committedHeader_(FileHeader::fresh()) {}

DataFile::~DataFile() {
  // Unlike destroyDataFile, nothing is committed or written here.
  if (enrolled_) leaveTransaction(*this);
  dropCache(*this);
}

void DataFile::setReadMode(bool on) {
  const bool held = accessLocked();
  // From write (held), setReadMode(true) gives read; from writeIdle it gives readIdle.
  access_ = on ? (held ? Access::read : Access::readIdle) : (held ? Access::write : Access::writeIdle);
}

void DataFile::setAccessLocked(bool held) {
  const bool reading = readMode();
  access_ = reading ? (held ? Access::read : Access::readIdle) : (held ? Access::write : Access::writeIdle);
}

std::string DataFile::brokenInvariant() const {
  if (!ringIsSound(cache.cleanRing, false, cache.cleanPageCount)) return "the clean ring does not hold its pages";
  if (!ringIsSound(cache.dirtyRing, true, cache.dirtyPageCount)) return "the dirty ring does not hold its pages";
  // Each cached page sits in exactly one ring: 5 clean and 2 dirty pages need 7 map entries.
  if (cache.pages.size() != std::size_t{cache.cleanPageCount} + cache.dirtyPageCount)
    return "the page map and the rings disagree";
  uint64_t cleanBytes = 0;
  uint64_t cleanInteriorBytes = 0;
  std::string broken;
  cache.pages.forEach([&](const PageNode& page) {
    // forEach cannot stop early, so later pages are skipped once a fault is recorded and only the
    // first is reported.
    if (!broken.empty()) return;
    if (cache.pages.find(page.number) != &page || page.owner != this) broken = "a page is filed under another number or file";
    if (page.dirty && !page.loaded && page.image.empty() && page.storedAt == 0)
      broken = "a dirty page holds neither records, nor image, nor place";
    if (page.pins != 0) broken = "a page is still pinned";
    if (!page.dirty) {
      cleanBytes += page.cost;
      if (page.level != 0) cleanInteriorBytes += page.cost;
    }
  });
  if (!broken.empty()) return broken;
  if (cleanBytes != cache.cleanBytes || cleanInteriorBytes != cache.cleanInteriorBytes)
    return "the clean pages' memory is miscounted";
  // Dirty pages imply modified_, never the other way round.
  if (cache.dirtyPageCount != 0 && !modified_) return "dirty pages in an unmodified file";
  if (readersExcluded_ && readMode()) return "readers are excluded in read mode";
  if (header_.hasSignature()) {
    // The regions as the header holds them now; its commit bounds are those of the last
    // commit, and the file may not reach the regions yet.
    FileHeader regions = header_;
    // An empty commit area, so only the regions themselves are checked.
    regions.setCommitEnd(regions.commitStart());
    if (std::string rule = brokenHeaderRule(regions, UINT64_MAX); !rule.empty()) return "the header: " + rule;
  }
  return {};
}

void initDataFile(DataFile& dataFile) {
  dropCache(dataFile);
  dataFile.cache.dirtyPageCount = 0;
  dataFile.cache.useClock = 0;
  dataFile.cache.cleanPageCount = 0;
  dataFile.nextEnrolled = nullptr;
  dataFile.oldEnd = 0;
  dataFile.temporaryCounter = 0;
  closeDiskFile(dataFile.diskFile_);
  dataFile.diskFile_ = DiskFile();
  dataFile.header_ = unsignedFreshHeader();
  dataFile.committedHeader_ = FileHeader::fresh();
  dataFile.sharing_ = DataFile::Sharing::none;
  dataFile.access_ = DataFile::Access::writeIdle;
  dataFile.readersExcluded_ = false;
  dataFile.headerValid_ = false;
  dataFile.modified_ = false;
  dataFile.enrolled_ = false;
  dataFile.repairPending_ = false;
}

ErrorCode openDataFile(DataFile& dataFile, const std::string& name, uint32_t flags, const std::string& password) {
  // Share bits 0x00 and 0x40 give shared, 0x20 gives denyWrite, and 0x10 or 0x30 give none.
  const uint32_t share = flags & 0x70;
  dataFile.setReadMode(true);
  dataFile.setSharing(share == 0x00 || share == 0x40 ? DataFile::Sharing::shared
                      : share == 0x20                ? DataFile::Sharing::denyWrite
                                                     : DataFile::Sharing::none);
  if (ErrorCode result = openDiskFile(dataFile.diskFile(), name, flags, password); result != 0) return result;
  int32_t result = lockAndRefresh(dataFile, true);
  if (result != 0) {
    closeDiskFile(dataFile.diskFile());
    dataFile.diskFile() = DiskFile();
    // lockAndRefresh marks the lock held before refreshing, so a failed refresh leaves it marked;
    // it is cleared with the handle.
    dataFile.setAccessLocked(false);
    return result == kRefreshFoundNoHeader ? err::kInvalidDataFile : result;
  }
  // Only a fully accepted open sets this; before it, a commit only abandons.
  dataFile.setHeaderValid(true);
  return 0;
}

void destroyDataFile(DataFile& dataFile) {
  // Going away in the middle of a transaction: what it changed is lost, never committed
  // apart from the other files.
  if (dataFile.enrolled()) {
    leaveTransaction(dataFile);
    abandonChanges(dataFile);
  }
  releaseAccess(dataFile);
  commit(dataFile);
  // The cache is dropped only after the commits, which walk its dirty ring.
  dropCache(dataFile);
  closeDiskFile(dataFile.diskFile());
}

}  // namespace kestrand
