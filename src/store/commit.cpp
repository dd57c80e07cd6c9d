// The two-phase commit.
//
// Invariants (on disk, at every moment a write can be interrupted):
//   1. The header at offset 0 either names no commit area and describes the last
//      committed state, or names a complete commit area that ends with the new header.
//   2. Until phase 1 writes offset 0, nothing inside the committed state's used part
//      (below `oldEnd`, the end of the last committed state) is written: pages whose home
//      lies there go into the commit area, which starts at or beyond that end.
//   3. The header written by phase 1 is the last committed header (kept in
//      committedHeader), changed only in its commit bounds; so a roll back restores
//      exactly that state.
//   4. Offset 0 is written by phase 1 only after the commit area is flushed, and phase 2
//      writes pages home only after that header is flushed.
//   5. Once offset 0 names a complete commit area, nothing cuts or overwrites that area
//      until it has been copied home: committedHeader names it (so truncateToUsed keeps
//      it), and no commit starts while a repair of it is pending.
//   6. A file that has no header on disk yet gets an empty one at offset 0, flushed,
//      before its first commit writes anything else: a crash at any point leaves an
//      empty file, a file with no table, or the complete first commit.
//   7. A reading process never writes.
//
// Results: once offset 0 names the complete area (and it was flushed) the changes are
// made, whatever phase 2 meets, and the commit answers 0: after a failed write there
// the process rolls the area forward at once, or, while the disk refuses, reads the new
// state from the area and leaves the roll forward to the next access. Before that
// moment a failure abandons the changes and answers the error.
#include "store/commit.h"

#include <algorithm>

#include "store/byte_coding.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/page_cache.h"
#include "store/page_image.h"
#include "store/page_tree.h"
#include "store/recovery.h"
#include "store/store_cursor.h"
#include "store/write_batch.h"
#include "platform/last_error.h"

namespace kestrand {

namespace {

void serialize(PageNode& page, std::vector<uint8_t>& image) {
  std::vector<StoreRecord*> records;
  records.reserve(page.recordCount());
  treeCollect(page.tree, records);
  std::vector<PageEntry> entries;
  entries.reserve(records.size());
  for (StoreRecord* record : records) entries.push_back({record->bytes(), record->keyLength, record->totalLength});
  serializePageInto(entries, page.level, page.sizeEstimate, image);
}

void writeChildren(PageNode& page, uint8_t* image) {
  std::vector<int32_t> children;
  children.reserve(page.recordCount());
  for (StoreRecord* x = treeFirst(page.tree); x != nullptr; x = treeSuccessor(x)) children.push_back(x->childPage);
  setImageChildren(image, children);
}

// Where an image goes: its home offset, or, in mode 1 when that lies inside the
// committed state, the commit area's end, which it extends.
uint32_t positionOf(DataFile& dataFile, const uint8_t* image, uint32_t length, int mode) {
  uint32_t home = loadLe32(image);
  if (mode != 1 || home >= uint32_t(dataFile.oldEnd)) return home;
  uint32_t position = dataFile.header().commitEnd();
  dataFile.header().setCommitEnd(position + length);
  return position;
}

struct Image {
  uint8_t* bytes;
  uint32_t length;
};

// The page's image as it is to be written: its own; its records serialised, with the
// children of an interior page filled in; or read from where it lies. Serialised and
// read images go to `scratch`, which the next page reuses: no commit holds every image
// beside its records. Null bytes, with the failure in the sticky write error, when the
// read fails.
Image imageOf(DataFile& dataFile, PageNode& page, std::vector<uint8_t>& scratch) {
  if (!page.image.empty()) return {page.image.data(), uint32_t(page.image.size())};
  if (page.loaded) {
    serialize(page, scratch);
    if (page.level != 0) writeChildren(page, scratch.data());
    return {scratch.data(), uint32_t(scratch.size())};
  }
  scratch.resize(page.storedLength);
  if (!readForCommit(dataFile.diskFile(), page.storedAt, scratch.data(), page.storedLength)) return {nullptr, 0};
  return {scratch.data(), page.storedLength};
}

// The bytes the page takes in the file.
uint32_t storedLength(PageNode& page, std::vector<uint8_t>& scratch) {
  if (!page.image.empty()) return uint32_t(page.image.size());
  if (!page.loaded) return page.storedLength;
  serialize(page, scratch);
  return uint32_t(scratch.size());
}

// A page whose image went to the commit area lets go of its records and image and stays
// as that image's place, from where the second phase copies it home: a commit holds no
// more than the pages it has not written yet.
void letGo(PageNode& page, uint32_t position, uint32_t length) {
  if (page.loaded) {
    detachCursors(page);
    page.freeTree();
    page.loaded = false;
  }
  std::vector<uint8_t>().swap(page.image);
  page.storedAt = position;
  page.storedLength = length;
}

// One pass over the pages dirty when it starts, in dirty-ring order. Mode 0 gives each
// a slot of its size; mode 1 writes each home, or into the commit area when its home
// lies inside the committed state; mode 2 writes the rest home. A page written home
// leaves the cache. The writes go out through `batch`, which the caller sends before it
// flushes; a page that cannot be read stops the pass with the failure in the sticky
// write error, as a failed write does.
void writeDirtyPages(DataFile& dataFile, int mode, WriteBatch* batch) {
  uint32_t n = dataFile.cache.dirtyPageCount;
  PageNode* page = dataFile.cache.dirtyRing;
  std::vector<uint8_t>& scratch = dataFile.cache.moveImage;
  for (uint32_t i = 0; i < n; ++i) {
    PageNode* next = page->ringNext;
    if (mode == 0) {
      placePage(dataFile, page->number, int(storedLength(*page, scratch) / kPageUnitBytes));
    } else {
      const Image image = imageOf(dataFile, *page, scratch);
      if (image.bytes == nullptr) return;
      uint32_t home = pageOffset(page->number);
      setImageHomeOffset(image.bytes, home);
      uint32_t position = positionOf(dataFile, image.bytes, image.length, mode);
      batch->add(position, image.bytes, image.length);
      if (position == home) {
        destroyPage(*page);
      } else {
        letGo(*page, position, image.length);
      }
    }
    page = next;
  }
}

// The error of a commit that did not happen: the failed write's, or a write fault when
// the failure lies with an earlier repair.
SystemError abandonWith(DataFile& dataFile) {
  const SystemError error = dataFile.diskFile().stickyWriteError;
  abandonChanges(dataFile);
  return error ? error : SystemError{platform::syserr::kWriteFault};
}

// Whether offset 0 names the commit area after a failed write there: the header that
// points at the area differs from the committed one only in the commit bounds, so a
// write that stored part of its bytes may have stored them.
bool offsetZeroNamesArea(DataFile& dataFile, const FileHeader& pointing) {
  FileHeader onDisk;
  if (readAt(dataFile.diskFile(), 0, onDisk.data(), kHeaderBytes) != kHeaderBytes) return false;
  return onDisk.commitStart() == pointing.commitStart() && onDisk.commitEnd() == pointing.commitEnd();
}

}  // namespace

SystemError commitPrepare(DataFile& dataFile) {
  if (dataFile.enrolled() || !dataFile.modified()) return {};
  if (!dataFile.headerValid()) {
    abandonChanges(dataFile);
    return dataFile.diskFile().stickyWriteError;
  }
  // A reading process never writes; the only change it can hold is the sentinel of a
  // tree that was never committed, which stays in its cache.
  if (dataFile.readMode()) return {};
  // The file still names a commit area this process could not copy home: a new area
  // would be written over it.
  if (dataFile.repairPending()) return abandonWith(dataFile);
  excludeReaders(dataFile, true);
  DiskFile& disk = dataFile.diskFile();
  disk.stickyWriteError = SystemError{};
  if (diskFileSize(disk) < kHeaderBytes) {
    // No header on disk yet: an empty one first, so that pages written home before
    // offset 0 is written never leave a file without a header.
    writeAt(disk, 0, dataFile.committedHeader().data(), kHeaderBytes);
    if (disk.stickyWriteError) return abandonWith(dataFile);
    flushFile(disk);
  }
  FileHeader& header = dataFile.header();
  dataFile.oldEnd = int32_t(endOfUsed(dataFile.committedHeader()));
  placeDirtyPages(dataFile);
  WriteBatch batch(disk);
  {
    // Compaction reads the pages it moves walking down each region, and they are read
    // back in that order to be written: runs of reads.
    SequentialReads runs(disk);
    compactRegions(dataFile);
    uint32_t start = std::max(endOfUsed(header), uint32_t(dataFile.oldEnd));
    header.setCommitStart(start);
    header.setCommitEnd(start);
    header.setChangeCount(header.changeCount() + 1);
    writeDirtyPages(dataFile, 1, &batch);
  }
  uint32_t copyAt = header.commitEnd();
  header.setCommitEnd(copyAt + kHeaderBytes);
  batch.add(copyAt, header.data(), kHeaderBytes);
  batch.send();
  if (disk.stickyWriteError) return abandonWith(dataFile);
  flushFile(disk);
  FileHeader pointing = dataFile.committedHeader();
  pointing.setCommitStart(header.commitStart());
  pointing.setCommitEnd(header.commitEnd());
  writeAt(disk, 0, pointing.data(), kHeaderBytes);
  // A failed write that left offset 0 as it was: the file keeps its committed state.
  if (disk.stickyWriteError && !offsetZeroNamesArea(dataFile, pointing)) return abandonWith(dataFile);
  flushFile(disk);
  dataFile.committedHeader() = pointing;
  return {};
}

SystemError commitFinish(DataFile& dataFile) {
  if (dataFile.enrolled() || !dataFile.modified()) return {};
  if (!dataFile.headerValid()) {
    abandonChanges(dataFile);
    return {};
  }
  if (dataFile.readMode()) return {};
  DiskFile& disk = dataFile.diskFile();
  WriteBatch batch(disk);
  {
    SequentialReads runs(disk);  // pages read back from the commit area, in its order
    writeDirtyPages(dataFile, 2, &batch);
  }
  batch.send();
  writeAt(disk, 0, dataFile.header().data(), kHeaderBytes);
  if (!disk.stickyWriteError) dataFile.committedHeader() = dataFile.header();
  resetCommitArea(dataFile);
  if (disk.stickyWriteError) {
    // Some writes did not reach the disk and the pages they carried have left the cache;
    // the file still names the complete commit area. Roll it forward at once, as the
    // next access would; while the disk keeps failing this process reads the new state
    // from the area, and the next access tries again.
    dataFile.header().clearSignature();
    refreshFromDisk(dataFile);
  }
  excludeReaders(dataFile, false);
  dataFile.setModified(false);
  return {};
}

void placeDirtyPages(DataFile& dataFile) { writeDirtyPages(dataFile, 0, nullptr); }

SystemError commit(DataFile& dataFile) {
  const SystemError result = commitPrepare(dataFile);
  if (!result) commitFinish(dataFile);
  return result;
}

void resetCommitArea(DataFile& dataFile) {
  flushFile(dataFile.diskFile());
  FileHeader scratch;
  readExact(dataFile.diskFile(), 0, scratch.data(), kHeaderBytes);
  uint32_t end = endOfUsed(scratch);
  scratch.setCommitStart(end);
  scratch.setCommitEnd(end);
  scratch.setChangeCount(scratch.changeCount() + 1);
  writeAt(dataFile.diskFile(), 0, scratch.data(), kHeaderBytes);
  if (!dataFile.diskFile().stickyWriteError) dataFile.committedHeader() = scratch;
  flushFile(dataFile.diskFile());
}

void copyCommitAreaHome(DataFile& dataFile, uint32_t start, uint32_t end) {
  std::vector<uint8_t> image(kMaxPageBytes);
  for (uint32_t p = start; p != end;) {
    readExact(dataFile.diskFile(), p, image.data(), kPageUnitBytes);
    uint32_t size = imageLength(image.data());
    if (size == 0 || size > kMaxPageBytes || size > end - p) break;  // the scan validated the area
    if (size > kPageUnitBytes) readExact(dataFile.diskFile(), p + kPageUnitBytes, image.data() + kPageUnitBytes, size - kPageUnitBytes);
    writeAt(dataFile.diskFile(), loadLe32(image.data()), image.data(), size);
    p += size;
  }
}

void abandonChanges(DataFile& dataFile) {
  if (dataFile.modified()) {
    dataFile.setModified(false);
    dataFile.header().clearSignature();
    dropCache(dataFile);
    releaseAccess(dataFile);
  }
  excludeReaders(dataFile, false);
}

}  // namespace kestrand
