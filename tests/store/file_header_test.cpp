#include "store/file_header.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

// Whether a header's regions hold any page, asked from the low regions up, agrees with
// where the used part ends.
TEST(FileHeaderTest, HoldsNoPageAgreesWithTheEndOfTheUsedPart) {
  struct Case {
    const char* what;
    int region;  // 0: every region empty
    uint32_t pages;
  } cases[] = {{"fresh", 0, 0}, {"a page of the first class", 1, 1}, {"pages of a middle class", 12, 3},
               {"one page of the largest class", kSizeClasses, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHeader h = FileHeader::fresh();
    for (int k = 1; k <= kSizeClasses; ++k) {
      const uint32_t at = k <= c.region || c.region == 0 ? 0 : uint32_t(c.region) * c.pages;
      h.setStart(k, at);
      h.setEnd(k, k == c.region ? uint32_t(k) * c.pages : at);
    }
    EXPECT_EQ(brokenHeaderRule(h, UINT64_MAX), "");
    EXPECT_EQ(holdsNoPage(h), endOfUsed(h) == kHeaderBytes);
    EXPECT_EQ(holdsNoPage(h), c.region == 0);
  }
}

}  // namespace
}  // namespace kestrand
