#include "store/record_tree.h"

#include "store/corruption.h"
#include "store/report_numbers.h"
#include "store/page_allocation.h"
#include "store/page_cache.h"
#include "store/page_tree.h"
#include "store/store_cursor.h"
#include "store/tree_growth.h"

namespace kestrand {

namespace {

// Removes `record` from the subtree of `page` at `level`, repairing separators and
// freeing pages that became empty. The record leaves its page's tree into `removed`,
// which frees it, also when a later step unwinds.
void eraseAt(DataFile& dataFile, StoreRecord* record, PageNode& page, uint8_t level, RecordPtr& removed) {
  if (page.level <= level) {
    treeRemove(page.tree, record);
    removed.reset(record);
    markDirty(page);
    page.sizeEstimate -= recordCost(*record, level);
    record->subtreeSize = 1;
    detachCursors(page);
    return;
  }
  // Pinned, not marked: the page must stay cached while the steps below load others,
  // and it becomes dirty only where the separator goes, after the pages freeSlot moves.
  PagePin pinned(&page);
  StoreRecord* s = treeLastAtMost(page.tree, record->bytes(), record->keyLength);
  if (s == nullptr) reportCorruption(kReportRecordNotInPage);
  PageNode* child = getChildPage(dataFile, s->childPage, page.level);
  eraseAt(dataFile, record, *child, level, removed);
  RecordPtr separator;
  if (child->tree != nullptr) {
    if (compareKeys(*treeFirst(child->tree), *s) <= 0) return;
    eraseAt(dataFile, s, page, page.level, separator);
    insertSeparator(dataFile, *child);
  } else {
    // The empty child goes first, so that the page moved into its slot finds the
    // number free.
    int32_t emptied = child->number;
    destroyPage(*child);
    freeSlot(dataFile, emptied);
    eraseAt(dataFile, s, page, page.level, separator);
  }
}

// The first record above key in the subtree of page n (the root when `parentLevel` is
// 0, else a child of a page at that level); `leaf` names the page holding it.
StoreRecord* searchAfter(DataFile& dataFile, int32_t n, uint8_t parentLevel, const uint8_t* key, uint32_t keyLength,
                         PageNode*& leaf) {
  PageNode* page = parentLevel == 0 ? getPage(dataFile, n) : getChildPage(dataFile, n, parentLevel);
  if (page->level == 0) {
    leaf = page;
    return treeFirstAbove(page->tree, key, keyLength);
  }
  const uint8_t level = page->level;
  StoreRecord* s = treeLastAtMost(page->tree, key, keyLength);
  StoreRecord* t = treeFirstAbove(page->tree, key, keyLength);
  int32_t second = t != nullptr ? t->childPage : 0;
  bool hasSecond = t != nullptr;
  if (s != nullptr) {
    if (StoreRecord* found = searchAfter(dataFile, s->childPage, level, key, keyLength, leaf)) return found;
  }
  return hasSecond ? searchAfter(dataFile, second, level, key, keyLength, leaf) : nullptr;
}

}  // namespace

StoreRecord* findExact(DataFile& dataFile, const StoreRecord& probe) {
  PageNode* leaf = descendTo(dataFile, probe.bytes(), probe.keyLength, 0);
  StoreRecord* x = treeLastAtMost(leaf->tree, probe.bytes(), probe.keyLength);
  return x != nullptr && compareKeys(*x, probe) == 0 ? x : nullptr;
}

StoreRecord* findBefore(DataFile& dataFile, const StoreRecord& probe, PageNode** leaf) {
  PageNode* page = getRoot(dataFile);
  while (page->level > 0) {
    StoreRecord* s = treeLastBelow(page->tree, probe.bytes(), probe.keyLength);
    if (s == nullptr) return nullptr;
    page = getChildPage(dataFile, s->childPage, page->level);
  }
  StoreRecord* x = treeLastBelow(page->tree, probe.bytes(), probe.keyLength);
  if (leaf != nullptr) *leaf = page;
  return x != nullptr && x->keyLength != 0 ? x : nullptr;
}

StoreRecord* findAfter(DataFile& dataFile, const StoreRecord& record, PageNode** leaf) {
  // A stored record's successor in its own page needs no descent (its leaf is not known
  // here, so not when the caller asks for it).
  if (record.subtreeSize != 0 && leaf == nullptr) {
    if (StoreRecord* next = treeSuccessor(const_cast<StoreRecord*>(&record))) return next;
  }
  PageNode* root = getRoot(dataFile);
  PageNode* holder = nullptr;
  StoreRecord* found = searchAfter(dataFile, root->number, 0, record.bytes(), record.keyLength, holder);
  if (leaf != nullptr) *leaf = holder;
  return found;
}

void insertRecord(DataFile& dataFile, RecordPtr record) {
  if (dataFile.readMode()) reportCorruption(kReportInsertRecordInReadMode);
  dataFile.setModified(true);
  insertAt(dataFile, std::move(record), 0);
}

void eraseRecord(DataFile& dataFile, StoreRecord* stored) {
  if (dataFile.readMode()) reportCorruption(kReportEraseRecordInReadMode);
  dataFile.setModified(true);
  PageNode* root = getRoot(dataFile);
  RecordPtr removed;
  eraseAt(dataFile, stored, *root, 0, removed);
}

}  // namespace kestrand
