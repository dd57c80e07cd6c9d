#include "store/page_cache.h"

#include "store/corruption.h"
#include "store/report_numbers.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/page_image.h"
#include "store/page_tree.h"
#include "store/record_tree.h"
#include "store/store_cursor.h"
#include "store/tree_growth.h"

namespace kestrand {

namespace {

void ringUnlink(PageNode*& ring, PageNode& page) {
  if (page.ringNext == &page) {
    ring = nullptr;
  } else {
    page.ringPrev->ringNext = page.ringNext;
    page.ringNext->ringPrev = page.ringPrev;
    if (ring == &page) ring = page.ringNext;
  }
  page.ringNext = page.ringPrev = nullptr;
}

void ringAppend(PageNode*& ring, PageNode& page) {
  if (ring == nullptr) {
    ring = &page;
    page.ringNext = page.ringPrev = &page;
  } else {
    PageNode* tail = ring->ringPrev;
    page.ringPrev = tail;
    page.ringNext = ring;
    tail->ringNext = &page;
    ring->ringPrev = &page;
  }
}

void unlinkFromRing(PageNode& page) {
  DataFile& dataFile = *page.owner;
  if (page.dirty) {
    ringUnlink(dataFile.cache.dirtyRing, page);
    --dataFile.cache.dirtyPageCount;
  } else {
    ringUnlink(dataFile.cache.cleanRing, page);
    --dataFile.cache.cleanPageCount;
  }
}

// Takes the page out of the page map; the caller receives its ownership.
std::unique_ptr<PageNode> unhash(PageNode& page) {
  auto& pages = page.owner->cache.pages;
  auto found = pages.find(page.number);
  std::unique_ptr<PageNode> owned = std::move(found->second);
  pages.erase(found);
  return owned;
}

void hashPage(DataFile& dataFile, std::unique_ptr<PageNode> page) {
  int32_t n = page->number;
  dataFile.cache.pages[n] = std::move(page);
}

PageNode* makePage(DataFile& dataFile, int32_t n) {
  auto page = std::make_unique<PageNode>();
  page->owner = &dataFile;
  page->number = n;
  page->created = dataFile.cache.useClock;
  PageNode* raw = page.get();
  hashPage(dataFile, std::move(page));
  return raw;
}

// Collects the records of a page being loaded, allocated in one block; frees them again
// unless they were handed over to the page's tree (by clearing `records`).
class TreeLoader final : public PageEntrySink {
 public:
  TreeLoader(const PageImageHeader& header, std::vector<StoreRecord*>& records)
      : records(records), builder_(RecordBlockBuilder::capacityFor(header.recordCount, header.sizeEstimate)) {
    records.clear();
  }
  ~TreeLoader() {
    for (StoreRecord* record : records) freeStoreRecord(record);
    records.clear();
  }
  void entry(uint16_t keyLength, uint16_t totalLength, const uint8_t* bytes) override {
    records.push_back(builder_.add(keyLength, totalLength, bytes));
  }

  std::vector<StoreRecord*>& records;

 private:
  RecordBlockBuilder builder_;
};

void loadPage(DataFile& dataFile, PageNode& page) {
  if (page.number < 0) {
    // Only the root of a never-committed file: an empty tree with the sentinel record.
    page.tree = nullptr;
    page.loaded = true;
    page.level = 0;
    page.sizeEstimate = kEmptyPageEstimate;
    insertIntoPage(page, newStoreRecord(0, 0), 0);
    return;
  }
  const std::vector<uint8_t>& image = readPageImage(dataFile, page);
  std::vector<int32_t>& children = dataFile.cache.loadChildren;
  TreeLoader loader(readImageHeader(image.data()), dataFile.cache.loadRecords);
  PageImageHeader header = parsePage(image.data(), image.size(), loader, children);
  if (header.level != 0) {
    for (std::size_t i = 0; i < loader.records.size() && i < children.size(); ++i)
      loader.records[i]->childPage = children[i];
  }
  page.tree = buildBalancedTree(loader.records);
  loader.records.clear();
  page.level = header.level;
  page.sizeEstimate = header.sizeEstimate;
  page.loaded = true;
  // The image buffer serves the next load.
  dataFile.cache.loadImage.swap(page.image);
  page.image.clear();
}

}  // namespace

void PageNode::freeTree() {
  kestrand::freeTree(tree);
  tree = nullptr;
}

int32_t nextTemporaryNumber(DataFile& dataFile) { return --dataFile.temporaryCounter; }

PageNode* findCachedPage(DataFile& dataFile, int32_t n) {
  auto found = dataFile.cache.pages.find(n);
  return found != dataFile.cache.pages.end() ? found->second.get() : nullptr;
}

PageNode* addCleanPage(DataFile& dataFile, int32_t n) {
  PageNode* page = makePage(dataFile, n);
  touchPage(*page);
  return page;
}

void touchPage(PageNode& page) {
  DataFile& dataFile = *page.owner;
  page.lastUse = ++dataFile.cache.useClock;
  ++dataFile.cache.cleanPageCount;
  ringAppend(dataFile.cache.cleanRing, page);
}

void trimCache(DataFile& dataFile) {
  while (dataFile.cache.cleanPageCount >= 20) {
    PageNode& oldest = *dataFile.cache.cleanRing;
    if (oldest.pins != 0) return;
    uint32_t idle = dataFile.cache.useClock - oldest.lastUse;
    uint32_t share = (dataFile.cache.useClock - oldest.created) / dataFile.cache.cleanPageCount;
    if (dataFile.cache.cleanPageCount < 100 && int32_t(idle) < int32_t(4 * share)) return;
    destroyPage(oldest);
  }
}

PageNode* getPage(DataFile& dataFile, int32_t n) {
  trimCache(dataFile);
  PageNode* page = findCachedPage(dataFile, n);
  if (page == nullptr) page = addCleanPage(dataFile, n);
  if (!page->loaded) loadPage(dataFile, *page);
  if (!page->dirty) {
    ringUnlink(dataFile.cache.cleanRing, *page);
    --dataFile.cache.cleanPageCount;
    touchPage(*page);
  }
  return page;
}

PageNode* getRoot(DataFile& dataFile) {
  if (lockAndRefresh(dataFile, true) != 0) reportCorruption(kReportRootWithoutAccessLock);
  FileHeader& header = dataFile.header();
  // A file whose regions hold no page has no tree on disk: either it was never
  // committed, or its first commit was rolled back (which leaves change count 1).
  if (header.changeCount() == 0 || endOfUsed(header) == kHeaderBytes) {
    if (header.rootPage() >= 0 || findCachedPage(dataFile, header.rootPage()) == nullptr) {
      if (header.changeCount() == 0) header.setChangeCount(1);
      dataFile.temporaryCounter = 0;
      header.setRootPage(nextTemporaryNumber(dataFile));
    }
  }
  return getPage(dataFile, header.rootPage());
}

const std::vector<uint8_t>& readPageImage(DataFile& dataFile, PageNode& page) {
  if (!page.image.empty()) return page.image;
  int k = sizeClass(dataFile, page.number);
  uint32_t length = kPageUnitBytes * uint32_t(k);
  uint32_t home = pageOffset(page.number);
  auto relocated = dataFile.cache.relocations.find(home);
  uint32_t position = relocated != dataFile.cache.relocations.end() ? relocated->second : home;
  page.image.swap(dataFile.cache.loadImage);
  page.image.resize(length);
  readExact(dataFile.diskFile(), position, page.image.data(), length);
  if (imageLength(page.image.data()) != length) {
    page.image.clear();
    reportCorruption(kReportImageMisfitsSlot);
  }
  return page.image;
}

void markDirty(PageNode& page) {
  if (page.dirty) return;
  DataFile& dataFile = *page.owner;
  dataFile.setModified(true);
  ringUnlink(dataFile.cache.cleanRing, page);
  --dataFile.cache.cleanPageCount;
  ringAppend(dataFile.cache.dirtyRing, page);
  ++dataFile.cache.dirtyPageCount;
  page.dirty = true;
}

void destroyPage(PageNode& page) {
  detachCursors(page);
  unlinkFromRing(page);
  std::unique_ptr<PageNode> owned = unhash(page);
  // owned frees the tree, the image and the node
}

void dropCache(DataFile& dataFile) {
  while (dataFile.cache.cleanRing != nullptr) destroyPage(*dataFile.cache.cleanRing);
  while (dataFile.cache.dirtyRing != nullptr) destroyPage(*dataFile.cache.dirtyRing);
  dataFile.cache.relocations.clear();
}

PageNode* newTemporaryPage(DataFile& dataFile, uint8_t level) {
  PageNode* page = makePage(dataFile, nextTemporaryNumber(dataFile));
  page->loaded = true;
  page->level = level;
  ringAppend(dataFile.cache.cleanRing, *page);
  ++dataFile.cache.cleanPageCount;
  markDirty(*page);
  return page;
}

void renumberPage(PageNode& page, int32_t number) {
  DataFile& dataFile = *page.owner;
  // Two pages under one number would leave one of them unreachable and freed twice.
  if (findCachedPage(dataFile, number) != nullptr) reportCorruption(kReportPageNumberTaken);
  std::unique_ptr<PageNode> owned = unhash(page);
  owned->number = number;
  hashPage(dataFile, std::move(owned));
}

}  // namespace kestrand
