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

// The clean ring and what it counts.
void linkClean(PageNode& page) {
  PageCacheState& cache = page.owner->cache;
  ringAppend(cache.cleanRing, page);
  ++cache.cleanPageCount;
  cache.cleanBytes += page.cost;
  if (page.level != 0) cache.cleanInteriorBytes += page.cost;
}

void unlinkClean(PageNode& page) {
  PageCacheState& cache = page.owner->cache;
  ringUnlink(cache.cleanRing, page);
  --cache.cleanPageCount;
  cache.cleanBytes -= page.cost;
  if (page.level != 0) cache.cleanInteriorBytes -= page.cost;
}

void unlinkFromRing(PageNode& page) {
  DataFile& dataFile = *page.owner;
  if (page.dirty) {
    ringUnlink(dataFile.cache.dirtyRing, page);
    --dataFile.cache.dirtyPageCount;
  } else {
    unlinkClean(page);
  }
}

// What a loaded page takes: its node, its records and their bytes.
uint32_t loadedCost(const PageNode& page) {
  return uint32_t(sizeof(PageNode)) + uint32_t(page.sizeEstimate) + page.recordCount() * uint32_t(sizeof(StoreRecord));
}

// Takes the page out of the page map; the caller receives its ownership.
std::unique_ptr<PageNode> unhash(PageNode& page) {
  return page.owner->cache.pages.take(page.number);
}

void hashPage(DataFile& dataFile, std::unique_ptr<PageNode> page) { dataFile.cache.pages.insert(std::move(page)); }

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
    for (StoreRecord* record : records) {
      if (record != nullptr) freeStoreRecord(record);
    }
    records.clear();
  }
  // The slot is made before the record, so that a record once made is always in
  // `records` to be freed, also when memory runs out on the way.
  void entry(uint16_t keyLength, uint16_t totalLength, const uint8_t* bytes) override {
    records.push_back(nullptr);
    records.back() = builder_.add(keyLength, totalLength, bytes);
  }
  uint8_t* place(uint16_t keyLength, uint16_t totalLength) override {
    records.push_back(nullptr);
    records.back() = builder_.allocate(keyLength, totalLength);
    return records.back()->bytes();
  }

  std::vector<StoreRecord*>& records;

 private:
  RecordBlockBuilder builder_;
};

void loadPage(DataFile& dataFile, PageNode& page) {
  if (page.number < 0 && page.storedAt == 0 && page.image.empty()) {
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
  PageImageHeader header = parsePage(image.data(), image.size(), loader, children, dataFile.cache.parseScratch);
  if (header.level != 0) {
    for (std::size_t i = 0; i < loader.records.size() && i < children.size(); ++i)
      loader.records[i]->childPage = children[i];
  }
  page.tree = buildBalancedTree(loader.records);
  loader.records.clear();
  if (!page.dirty) unlinkClean(page);  // counted again with its level and cost
  page.level = header.level;
  page.sizeEstimate = header.sizeEstimate;
  page.loaded = true;
  page.storedAt = 0;
  page.cost = loadedCost(page);
  if (!page.dirty) linkClean(page);
  // The image buffer serves the next load.
  dataFile.cache.loadImage.swap(page.image);
  page.image.clear();
}

}  // namespace

void PageNode::freeTree() {
  // A clean page holds exactly the records it was loaded with, all in one block when
  // they fitted: that block goes at once instead of record by record.
  if (tree != nullptr && !dirty && freeWholeBlock(tree, tree->subtreeSize)) {
    tree = nullptr;
    return;
  }
  kestrand::freeTree(tree);
  tree = nullptr;
}

int32_t nextTemporaryNumber(DataFile& dataFile) { return --dataFile.temporaryCounter; }

PageNode* findCachedPage(DataFile& dataFile, int32_t n) {
  return dataFile.cache.pages.find(n);
}

PageNode* addCleanPage(DataFile& dataFile, int32_t n) {
  PageNode* page = makePage(dataFile, n);
  touchPage(*page);
  return page;
}

void touchPage(PageNode& page) {
  DataFile& dataFile = *page.owner;
  page.lastUse = ++dataFile.cache.useClock;
  linkClean(page);
}

void setPageCost(PageNode& page, uint32_t cost) {
  if (!page.dirty) unlinkClean(page);
  page.cost = cost;
  if (!page.dirty) linkClean(page);
}

void setCacheBudget(DataFile& dataFile, uint64_t bytes) {
  dataFile.cache.budget = bytes;
  trimCache(dataFile);
}

uint64_t cacheBudget(const DataFile& dataFile) { return dataFile.cache.budget; }

void trimCache(DataFile& dataFile) {
  PageCacheState& cache = dataFile.cache;
  // Each clean page is looked at once at most: a pinned page, or an interior page while
  // the interior pages fit half the budget, turns into the newest and stays. The newest
  // kMinCleanPages always stay, whatever the budget.
  uint32_t kept = 0;
  while (cache.cleanPageCount > kMinCleanPages && cache.cleanBytes > cache.budget && kept < cache.cleanPageCount) {
    PageNode& oldest = *cache.cleanRing;
    if (oldest.pins != 0 || (oldest.level != 0 && cache.cleanInteriorBytes <= cache.budget / 2)) {
      cache.cleanRing = oldest.ringNext;
      ++kept;
      continue;
    }
    destroyPage(oldest);
  }
}

PageNode* getPage(DataFile& dataFile, int32_t n) {
  trimCache(dataFile);
  PageNode* page = findCachedPage(dataFile, n);
  if (page == nullptr) page = addCleanPage(dataFile, n);
  if (!page->loaded) loadPage(dataFile, *page);
  if (!page->dirty) {
    unlinkClean(*page);
    touchPage(*page);
  }
  return page;
}

PageNode* getChildPage(DataFile& dataFile, int32_t n, uint8_t parentLevel) {
  PageNode* child = getPage(dataFile, n);
  if (child->level + 1 != parentLevel) reportCorruption(kReportChildLevel);
  return child;
}

PageNode* getRoot(DataFile& dataFile) {
  if (lockAndRefresh(dataFile, true) != 0) reportCorruption(kReportRootWithoutAccessLock);
  FileHeader& header = dataFile.header();
  // A file whose regions hold no page has no tree on disk: either it was never
  // committed, or its first commit was rolled back (which leaves change count 1). Its
  // tree starts at a new temporary root, unless it has one in the cache already (asked
  // first: a file filled before its first commit asks on every access).
  const int32_t root = header.rootPage();
  const bool rootInCache = root < 0 && findCachedPage(dataFile, root) != nullptr;
  if (!rootInCache && (header.changeCount() == 0 || holdsNoPage(header))) {
    if (header.changeCount() == 0) header.setChangeCount(1);
    dataFile.temporaryCounter = 0;
    header.setRootPage(nextTemporaryNumber(dataFile));
  }
  return getPage(dataFile, header.rootPage());
}

namespace {

struct StoredPlace {
  uint32_t position;
  uint32_t length;
};

// Where the page's current image lies: where it was last stored when it was let go,
// otherwise its slot (or its place in a pending commit area).
StoredPlace storedPlace(DataFile& dataFile, const PageNode& page) {
  if (page.storedAt != 0) return {page.storedAt, page.storedLength};
  const uint32_t length = kPageUnitBytes * uint32_t(sizeClass(dataFile, page.number));
  const uint32_t home = pageOffset(page.number);
  auto relocated = dataFile.cache.relocations.find(home);
  return {relocated != dataFile.cache.relocations.end() ? relocated->second : home, length};
}

void readStoredImage(DataFile& dataFile, const StoredPlace& place, std::vector<uint8_t>& image) {
  image.resize(place.length);
  readExact(dataFile.diskFile(), place.position, image.data(), place.length);
  if (imageLength(image.data()) != place.length) {
    image.clear();
    reportCorruption(kReportImageMisfitsSlot);
  }
}

}  // namespace

const std::vector<uint8_t>& readPageImage(DataFile& dataFile, PageNode& page) {
  if (!page.image.empty()) return page.image;
  const StoredPlace place = storedPlace(dataFile, page);
  page.image.swap(dataFile.cache.loadImage);
  readStoredImage(dataFile, place, page.image);
  return page.image;
}

void markDirty(PageNode& page) {
  if (page.dirty) return;
  DataFile& dataFile = *page.owner;
  dataFile.setModified(true);
  unlinkClean(page);
  ringAppend(dataFile.cache.dirtyRing, page);
  ++dataFile.cache.dirtyPageCount;
  page.dirty = true;
}

PageNode* holdPageForMove(DataFile& dataFile, int32_t n, std::vector<uint8_t>& firstKey, bool& empty) {
  PageNode* page = findCachedPage(dataFile, n);
  if (page != nullptr && page->loaded) {
    markDirty(*page);
    firstKey.clear();
    StoreRecord* first = treeFirst(page->tree);
    if (first != nullptr) firstKey.assign(first->bytes(), first->bytes() + first->keyLength);
    empty = first == nullptr;
    return page;
  }
  if (page == nullptr) page = addCleanPage(dataFile, n);
  const std::vector<uint8_t>* image = &page->image;
  if (image->empty()) {
    const StoredPlace place = storedPlace(dataFile, *page);
    readStoredImage(dataFile, place, dataFile.cache.moveImage);
    image = &dataFile.cache.moveImage;
    page->storedAt = place.position;
    page->storedLength = place.length;
  }
  const PageImageHeader header = checkPageImage(image->data(), image->size(), firstKey);
  page->level = header.level;
  empty = header.recordCount == 0;
  markDirty(*page);
  return page;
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
  linkClean(*page);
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
