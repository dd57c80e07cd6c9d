// One open data file in memory: its disk file, its header copy and its page cache.
// All tables of one physical file share one DataFile. A DataFile that is initialised
// and never opened is a memory-only store: unshared, in write mode, taking no locks,
// whose pages are never written (committing or abandoning it discards its records).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "filelayer/error_state.h"
#include "store/disk_file.h"
#include "store/file_header.h"
#include "store/page_node.h"
#include "store/page_table.h"

namespace kestrand {

// The memory the clean pages of one data file may take by default (page_cache.h says
// why a budget, and why it changes nothing on disk).
inline constexpr uint64_t kDefaultCacheBudget = uint64_t{64} << 20;
inline constexpr uint32_t kMinCleanPages = 19;  // kept whatever the budget

// The page cache's own bookkeeping (page_cache.h keeps it; the commit walks the dirty
// ring). Nothing outside the storage core reads it.
struct PageCacheState {
  // Every cached page by its number (and their owner): a commit of tens of thousands of
  // pages still finds a page at once.
  PageTable pages;
  std::unordered_map<uint32_t, uint32_t> relocations;  // home offset -> commit area position
  uint32_t useClock = 0;
  PageNode* cleanRing = nullptr;  // oldest clean page; newest at its prev
  uint32_t cleanPageCount = 0;
  PageNode* dirtyRing = nullptr;  // first page that became dirty
  uint32_t dirtyPageCount = 0;
  uint64_t cleanBytes = 0;          // the memory the clean pages take (PageNode::cost)
  uint64_t cleanInteriorBytes = 0;  // ... of them the interior pages
  uint64_t budget = kDefaultCacheBudget;
  // Buffers reused by every page load.
  std::vector<uint8_t> loadImage;
  std::vector<StoreRecord*> loadRecords;
  std::vector<int32_t> loadChildren;
  std::vector<uint8_t> parseScratch;
  std::vector<uint8_t> moveKey;    // the first key of the page movePage is moving
  std::vector<uint8_t> moveImage;  // the image of a page moved or written without its records
};

class DataFile {
 public:
  // Which access locks the open takes, by its share bits (fixed when it opens): a
  // reader slot or the writer byte (shared: none given or deny none), only the writer
  // byte for a repair (deny write), or none (deny all, deny read, memory-only).
  enum class Sharing : uint8_t { none, shared, denyWrite };

  // Where the access protocol stands. Read mode takes a reader slot, write mode the
  // writer byte; "held" means the access lock is held and the header is current.
  enum class Access : uint8_t {
    readIdle,   // read mode, no access lock
    read,       // read mode, the access lock held
    writeIdle,  // write mode, no access lock
    write,      // write mode, the access lock held
  };

  DataFile();
  ~DataFile();  // frees the cache without writing anything
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  Sharing sharing() const { return sharing_; }
  bool shared() const { return sharing_ == Sharing::shared; }
  bool denyWrite() const { return sharing_ == Sharing::denyWrite; }
  Access access() const { return access_; }
  bool readMode() const { return access_ == Access::readIdle || access_ == Access::read; }
  bool accessLocked() const { return access_ == Access::read || access_ == Access::write; }
  // Every reader slot is held: a commit (or a deletion) keeps other processes out.
  bool readersExcluded() const { return readersExcluded_; }
  // The open succeeded and its header was accepted; without it a commit only abandons.
  bool headerValid() const { return headerValid_; }
  // Records changed since the last commit.
  bool modified() const { return modified_; }
  // Enrolled in a transaction: commits and endAccess are deferred to it.
  bool enrolled() const { return enrolled_; }
  // A pending commit area was read around but not repaired (in read mode, or because
  // the repair's writes failed): the next access in write mode must look at the file
  // again, whatever the change counts say, and no commit may start before it is repaired.
  bool repairPending() const { return repairPending_; }

  // The protocol's steps (data_file_access.h, commit.h and recovery.h take them).
  void setSharing(Sharing sharing) { sharing_ = sharing; }
  void setReadMode(bool on);        // keeps whether the access lock is held
  void setAccessLocked(bool held);  // keeps the mode
  void setReadersExcluded(bool held) { readersExcluded_ = held; }
  void setHeaderValid(bool valid) { headerValid_ = valid; }
  void setModified(bool changed) { modified_ = changed; }
  void setEnrolled(bool on) { enrolled_ = on; }
  void setRepairPending(bool pending) { repairPending_ = pending; }

  DiskFile& diskFile() { return diskFile_; }
  const DiskFile& diskFile() const { return diskFile_; }
  // As last read, or as changed since.
  FileHeader& header() { return header_; }
  const FileHeader& header() const { return header_; }
  // As last read from or written to offset 0: the last committed state, which the
  // first commit phase writes back at offset 0 (with the commit area's bounds).
  FileHeader& committedHeader() { return committedHeader_; }
  const FileHeader& committedHeader() const { return committedHeader_; }
  uint32_t dirtyPageCount() const { return cache.dirtyPageCount; }

  // Checks what must hold between operations: the cache's rings and counts, the page
  // map, the regions of the header, the access state. The first thing broken, in
  // words, or an empty text.
  std::string brokenInvariant() const;

  PageCacheState cache;
  // The number bytes this process holds, each with the table that holds it. The
  // system's byte locks belong to the process: without this, two tables of one process
  // would both get the same number byte and free each other's.
  std::unordered_map<uint32_t, const void*> numberHolders;
  DataFile* nextEnrolled = nullptr;  // transaction chain
  int32_t oldEnd = 0;                // end of the committed used part while committing
  int32_t temporaryCounter = 0;      // decreased before each use

 private:
  friend void initDataFile(DataFile& dataFile);

  DiskFile diskFile_;
  FileHeader header_;
  FileHeader committedHeader_;
  Sharing sharing_ = Sharing::none;
  Access access_ = Access::writeIdle;
  bool readersExcluded_ = false;
  bool headerValid_ = false;
  bool modified_ = false;
  bool enrolled_ = false;
  bool repairPending_ = false;
};

// Everything off, a fresh unopened disk file, header stored size 512.
void initDataFile(DataFile& dataFile);
// Opens the disk file and reads the header (repairing an unfinished commit). Returns the
// disk file's error, Access Denied when the access lock is refused, or Invalid Data File
// for a file whose first 512 bytes are not a header; on failure the disk file is fresh
// and unopened again.
ErrorCode openDataFile(DataFile& dataFile, const std::string& name, uint32_t flags, const std::string& password);
// Commits what is pending, empties the cache and closes the disk file.
void destroyDataFile(DataFile& dataFile);

}  // namespace kestrand
