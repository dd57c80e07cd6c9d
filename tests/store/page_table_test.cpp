// The page table against a plain map: inserts, takes and lookups in random order, with
// numbers on both sides of zero and runs that collide, across growth.
#include "store/page_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace kestrand {
namespace {

TEST(PageTableTest, AgreesWithAMapThroughInsertsAndTakes) {
  PageTable table;
  std::map<int32_t, PageNode*> model;
  std::mt19937 random(11);
  for (int step = 0; step < 60000; ++step) {
    // Numbers from a narrow range, so that takes hit and probe runs form.
    const int32_t n = int32_t(random() % 4000) - 500;
    auto known = model.find(n);
    if (known == model.end()) {
      auto page = std::make_unique<PageNode>();
      page->number = n;
      model[n] = page.get();
      table.insert(std::move(page));
    } else if (random() % 2 == 0) {
      std::unique_ptr<PageNode> taken = table.take(n);
      ASSERT_EQ(taken.get(), known->second);
      model.erase(known);
    }
    const int32_t probe = int32_t(random() % 4000) - 500;
    auto expected = model.find(probe);
    ASSERT_EQ(table.find(probe), expected == model.end() ? nullptr : expected->second) << step;
  }
  ASSERT_EQ(table.size(), model.size());
  std::size_t visited = 0;
  table.forEach([&](const PageNode& page) {
    ++visited;
    EXPECT_EQ(model.at(page.number), &page);
  });
  EXPECT_EQ(visited, model.size());
}

}  // namespace
}  // namespace kestrand
