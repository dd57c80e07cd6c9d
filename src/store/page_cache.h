// The page cache of a DataFile: a table of the pages by number, a ring of clean pages in
// order of last use (evicted oldest first) and a ring of dirty pages in the order they
// became dirty (never evicted; written back in that order by the commit).
//
// Invariants:
//   1. Every PageNode is in the table under its number and on exactly one ring;
//      cleanPageCount and dirtyPageCount count the rings.
//   2. A dirty or pinned page is never evicted.
//   3. Page numbers within one DataFile are unique.
//   4. The kMinCleanPages most recently used clean pages are never evicted: the record
//      tree keeps using a record of the page it found last while a descent loads the
//      few pages above it.
//
// How many clean pages stay is bounded by memory (a budget, kDefaultCacheBudget unless
// set) rather than by a fixed count with an idle rule: a fixed count of about a hundred
// pages evicted the interior pages between two lookups, so that most lookups parsed
// pages again that they had just thrown away. Interior pages are kept before leaves
// while they take at most half the budget, since every descent reads them. No byte on
// disk depends on this: only clean pages are ever evicted, and a clean page is exactly
// what a fresh parse of its stored image gives, so which of them stay cached changes
// what is read, never what is written.
#pragma once
#pragma once

#include <cstdint>
#include <vector>

#include "store/data_file.h"

namespace kestrand {

// The page numbered n, loaded (a negative n that is not cached starts an empty tree with
// the sentinel record).
PageNode* getPage(DataFile& dataFile, int32_t n);
// Page n reached from a page at `parentLevel`: report 1895 unless it lies one level
// below, so that every descent ends after at most 255 steps whatever the file holds.
PageNode* getChildPage(DataFile& dataFile, int32_t n, uint8_t parentLevel);
// The root page; a file whose tree was never committed gets root -1 holding the
// sentinel. Report 1013 when the access lock is not obtained.
PageNode* getRoot(DataFile& dataFile);
// The page's stored image, read from its slot (or its place in a pending commit area).
// Report 1477 when the stored size does not fit the slot.
const std::vector<uint8_t>& readPageImage(DataFile& dataFile, PageNode& page);
void markDirty(PageNode& page);
// Page n made dirty for a move: as it is when loaded, otherwise with its stored image
// read and checked but neither parsed into records nor kept: the page stays where its
// image lies (PageNode::storedAt). `firstKey` gets the key of its first record, `empty`
// whether it has none. The commit writes a held image as it is, which gives the bytes a parse and
// re-serialisation would: a page's image is a function of its records. Whatever needs
// the records later reads and parses them from there.
PageNode* holdPageForMove(DataFile& dataFile, int32_t n, std::vector<uint8_t>& firstKey, bool& empty);
// Detaches the page's cursors and frees it.
void destroyPage(PageNode& page);
// Destroys every cached page (dirty ones too) and forgets the relocation list. Never
// fails, also short of memory (see detachCursors): dropping a failed operation's changes
// must not stop half way.
void dropCache(DataFile& dataFile);
// A new, empty, dirty page under a fresh temporary number (for page splits).
PageNode* newTemporaryPage(DataFile& dataFile, uint8_t level);
// Files a page under a new number. Report kReportPageNumberTaken when another page is
// cached under it (only a damaged header can send a page to an occupied slot).
void renumberPage(PageNode& page, int32_t number);
// The cached page numbered n, or null.
PageNode* findCachedPage(DataFile& dataFile, int32_t n);
int32_t nextTemporaryNumber(DataFile& dataFile);

// Files a new, unloaded page under n as the newest clean page (getPage's first step for
// a page it does not hold).
PageNode* addCleanPage(DataFile& dataFile, int32_t n);

// The memory the clean pages may take (beyond the kMinCleanPages newest, which stay).
void setCacheBudget(DataFile& dataFile, uint64_t bytes);
uint64_t cacheBudget(const DataFile& dataFile);

// Internal to getPage; exposed for the cache's own tests.
void trimCache(DataFile& dataFile);
void touchPage(PageNode& page);
// Sets what a loaded page costs the budget (the loader does, from its records).
void setPageCost(PageNode& page, uint32_t cost);

}  // namespace kestrand
