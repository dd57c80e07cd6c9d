/*
 * Keeps cursors valid across page changes by threading each attached cursor onto a singly linked
 * list held by its leaf page, and by falling back to an owned key copy when the page changes
 * layout or leaves the cache. Fetch and step re-attach a detached cursor by descending from the
 * root by its key. Insert and erase work inside the cursor's leaf when they can; otherwise they go
 * through insertRecord, findBefore and eraseRecord and then re-find the cursor by key. Fetch, step
 * and insert take the access lock through lockAndRefresh first.
 */
#include "store/store_cursor.h"

#include "store/corruption.h"
#include "store/report_numbers.h"
#include "store/data_file_access.h"
#include "store/page_cache.h"
#include "store/page_tree.h"
#include "store/record_tree.h"
#include "store/tree_growth.h"

#include <new>
#include <vector>

namespace kestrand {

namespace {

// Unlinks the cursor by walking a pointer to each link, so removing the head and removing a later
// cursor take the same step; a cursor absent from the list leaves the list unchanged. current is
// cleared too, since an attached current points into the page's tree.
void leavePage(StoreCursor& cursor) {
  if (cursor.page == nullptr) return;
  StoreCursor** link = &cursor.page->cursors;
  while (*link != nullptr && *link != &cursor) link = &(*link)->nextOnPage;
  if (*link == &cursor) *link = cursor.nextOnPage;
  cursor.page = nullptr;
  cursor.nextOnPage = nullptr;
  cursor.current = nullptr;
}

}  // namespace

StoreCursor::~StoreCursor() { leavePage(*this); }

void cursorInit(StoreCursor& cursor, DataFile& dataFile) {
  leavePage(cursor);
  cursor.dataFile = &dataFile;
  cursor.owned.reset();
  cursor.current = nullptr;
  cursor.lost = false;
}

void detachCursors(PageNode& page) {
  // Pages leave the cache also when the changes of a failed operation are dropped,
  // where running out of memory must not stop the drop half way.
  while (page.cursors != nullptr) {
    StoreCursor& cursor = *page.cursors;
    RecordPtr key;
    if (cursor.current != nullptr) {
      try {
        key = copyKey(*cursor.current);
      } catch (const std::bad_alloc&) {
        // The copy failed: the cursor ends detached with no key, and lost makes its next use throw
        // instead of behaving like a reset cursor.
        cursor.lost = true;
      }
    }
    page.cursors = cursor.nextOnPage;
    cursor.owned = std::move(key);
    cursor.current = cursor.owned.get();
    cursor.page = nullptr;
    cursor.nextOnPage = nullptr;
  }
}

void cursorSet(StoreCursor& cursor, RecordPtr record, bool insertToo) {
  leavePage(cursor);
  cursor.owned.reset();
  cursor.lost = false;
  // The key is copied before the record moves into the tree, which owns it from then on; the
  // cursor keeps only the copy and re-finds the stored record on its next fetch.
  if (record != nullptr && insertToo) {
    RecordPtr key = copyKey(*record);
    insertRecord(*cursor.dataFile, std::move(record));
    record = std::move(key);
  }
  cursor.owned = std::move(record);
  cursor.current = cursor.owned.get();
}

void cursorReset(StoreCursor& cursor) { cursorSet(cursor, nullptr, false); }

StoreRecord* cursorFetch(StoreCursor& cursor) {
  DataFile& dataFile = *cursor.dataFile;
  if (lockAndRefresh(dataFile, true) != 0) reportCorruption(kReportFetchWithoutAccessLock);
  if (cursor.lost) throw std::bad_alloc();
  if (cursor.page == nullptr) {
    if (cursor.owned == nullptr) return nullptr;
    // The key leaves owned and is freed when the fetch returns; should the descent report
    // corruption, the cursor is left detached with no key.
    RecordPtr key = std::move(cursor.owned);
    cursor.current = nullptr;
    // The leaf that holds the key, as findExact descends.
    PageNode* page = getRoot(dataFile);
    while (page->level > 0) {
      StoreRecord* s = treeLastAtMost(page->tree, key->bytes(), key->keyLength);
      // A null answer means the key lies below every separator of this page, reported as 780.
      if (s == nullptr) reportCorruption(kReportRecordNotInPage);
      page = getChildPage(dataFile, s->childPage, page->level);
    }
    StoreRecord* x = treeLastAtMost(page->tree, key->bytes(), key->keyLength);
    // The cursor attaches even when no stored key equals its key: current is then null, on the
    // leaf where the key would go.
    cursor.current = x != nullptr && compareKeys(*x, *key) == 0 ? x : nullptr;
    cursor.page = page;
    cursor.nextOnPage = page->cursors;
    page->cursors = &cursor;
  }
  // The sentinel's empty key is hidden: a cursor on it reports no record, and with current
  // cleared, a later step from it also returns null.
  if (cursor.current != nullptr && cursor.current->keyLength == 0) cursor.current = nullptr;
  return cursor.current;
}

StoreRecord* cursorStep(StoreCursor& cursor, bool forward) {
  DataFile& dataFile = *cursor.dataFile;
  if (lockAndRefresh(dataFile, true) != 0) reportCorruption(kReportFetchWithoutAccessLock);
  if (cursor.lost) throw std::bad_alloc();
  if (cursor.current == nullptr) return nullptr;
  if (cursor.page != nullptr) {
    StoreRecord* next = forward ? treeSuccessor(cursor.current) : treePredecessor(cursor.current);
    if (next != nullptr && next->keyLength != 0) {
      cursor.current = next;
      return next;
    }
  }
  // The key is copied before owned is reset, because a detached current points into owned.
  RecordPtr key = copyKey(*cursor.current);
  leavePage(cursor);
  cursor.owned.reset();
  PageNode* leaf = nullptr;
  StoreRecord* found = forward ? findAfter(dataFile, *key, &leaf) : findBefore(dataFile, *key, &leaf);
  if (found == nullptr || leaf == nullptr) {
    cursor.owned = std::move(key);
    cursor.current = cursor.owned.get();
    return nullptr;
  }
  cursor.current = found;
  cursor.page = leaf;
  cursor.nextOnPage = leaf->cursors;
  leaf->cursors = &cursor;
  return found;
}

void cursorInsert(StoreCursor& cursor, RecordPtr record) {
  DataFile& dataFile = *cursor.dataFile;
  if (dataFile.readMode()) reportCorruption(kReportInsertInReadMode);
  if (lockAndRefresh(dataFile, true) != 0) reportCorruption(kReportInsertWithoutAccessLock);
  RecordPtr key;
  if (cursor.page != nullptr) {
    PageNode& page = *cursor.page;
    StoreRecord* stored = insertIntoPage(page, std::move(record), 0);
    // A false answer means the page kept its layout, so the cursor stays attached on the stored
    // record; after a split it is re-found by key.
    if (!splitPage(dataFile, page)) {
      cursor.current = stored;
      return;
    }
    key = copyKey(*stored);  // the split left it in one of the two (dirty) pages
  } else {
    key = copyKey(*record);
    insertRecord(dataFile, std::move(record));
  }
  cursorSet(cursor, std::move(key), false);
  cursorFetch(cursor);
}

void cursorEraseBackward(StoreCursor& cursor) {
  DataFile& dataFile = *cursor.dataFile;
  if (cursor.lost) throw std::bad_alloc();
  StoreRecord* x = cursor.current;
  if (cursor.page == nullptr || x == nullptr) return;
  PageNode& page = *cursor.page;
  if (StoreRecord* p = treePredecessor(x)) {
    if (dataFile.readMode()) reportCorruption(kReportTouchInReadMode);
    // Other cursors on the erased record keep its key.
    std::vector<StoreCursor*> onErased;
    // Cursors on x are gathered before any is moved, because leavePage edits the list this loop
    // walks; each one gets a key copy so that none points at x once x is freed.
    for (StoreCursor* other = page.cursors; other != nullptr; other = other->nextOnPage)
      if (other != &cursor && other->current == x) onErased.push_back(other);
    for (StoreCursor* other : onErased) {
      leavePage(*other);
      other->owned = copyKey(*x);
      other->current = other->owned.get();
    }
    cursor.current = p;
    // The estimate counts each entry as its key and data plus 5 bytes, as the leaf limit 13 +
    // total + 5 does.
    page.sizeEstimate -= int32_t(x->totalLength) + 5;
    treeUnlink(page.tree, x);
    RecordPtr erased(x);  // freed also should the touch unwind
    cursorTouch(cursor);
    return;
  }
  RecordPtr erasedKey = copyKey(*x);
  StoreRecord* before = findBefore(dataFile, *erasedKey);
  // x is the first record of its leaf, so the record before it is found by a tree search; when
  // there is none, the cursor takes the empty key. The cursor leaves the leaf before the erase, so
  // it never points at the freed record.
  cursorSet(cursor, before != nullptr ? copyKey(*before) : newStoreRecord(0, 0), false);
  // Re-found: the search above may have let the page leave the cache.
  if (StoreRecord* stored = findExact(dataFile, *erasedKey)) eraseRecord(dataFile, stored);
}

void cursorTouch(StoreCursor& cursor) {
  if (cursor.dataFile->readMode()) reportCorruption(kReportTouchInReadMode);
  if (cursor.lost) throw std::bad_alloc();
  if (cursor.page != nullptr) markDirty(*cursor.page);
}

}  // namespace kestrand
