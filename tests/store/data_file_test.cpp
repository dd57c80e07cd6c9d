// What must hold in a data file between operations, and that the check finds it broken.
#include "store/data_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "store/corruption.h"
#include "store/page_cache.h"
#include "store/store_test_support.h"

namespace kestrand {
namespace {

// Each case damages one field of an otherwise sound memory-only store, asks brokenInvariant for
// its message and compares it with the expected text; the empty string stands for no broken
// invariant.
TEST(DataFileInvariants, HoldInASoundStoreAndNameWhatIsBroken) {
  armErrorExit();
  struct Case {
    const char* what;
    std::function<void(DataFile&)> damage;
    std::function<void(DataFile&)> undo;  // so that the store can be freed
    const char* found;
  };
  const Case cases[] = {
      {"nothing", [](DataFile&) {}, [](DataFile&) {}, ""},
      {"a clean page miscounted", [](DataFile& f) { ++f.cache.cleanPageCount; },
       [](DataFile& f) { --f.cache.cleanPageCount; }, "the clean ring does not hold its pages"},
      {"a dirty page miscounted", [](DataFile& f) { --f.cache.dirtyPageCount; },
       [](DataFile& f) { ++f.cache.dirtyPageCount; }, "the dirty ring does not hold its pages"},
      {"readers excluded in read mode",
       [](DataFile& f) {
         f.setReadMode(true);
         f.setReadersExcluded(true);
       },
       [](DataFile& f) {
         f.setReadersExcluded(false);
         f.setReadMode(false);
       },
       "readers are excluded in read mode"},
      {"overlapping regions", [](DataFile& f) { f.header().setEnd(1, f.header().start(2) + 1); },
       [](DataFile&) {}, "the header: region 1 overlaps the next one"},
  };
  // A fresh store per case keeps one case's damage from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataFile store;  // memory-only
    for (int i = 0; i < 300; ++i) testing_support::insertText(store, "k" + std::to_string(1000 + i), std::string(90, 'x'));
    store.header().setSignature();  // regions placed as a committed file would hold them
    // Ends are exclusive: region 1 holds pages 0 to 2 and region 2 pages 3 and 4, so the overlap
    // case, moving region 1's end to 4, puts page 3 in both.
    store.header().setStart(2, 3);
    store.header().setEnd(2, 5);
    store.header().setStart(1, 0);
    store.header().setEnd(1, 3);
    // The remaining classes get empty regions at 5, just past region 2.
    for (int k = 3; k <= kSizeClasses; ++k) {
      store.header().setStart(k, 5);
      store.header().setEnd(k, 5);
    }
    store.header().setRootPage(0);
    c.damage(store);
    // The message is taken before undo restores what was damaged.
    const std::string found = store.brokenInvariant();
    c.undo(store);
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
}  // namespace kestrand
