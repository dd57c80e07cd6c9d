/*
 * Checks that ExternalSorter hands back every fixed-size element it was given, in ascending byte
 * order. Once the elements outgrow one run, it spills them to a single unnamed run file in the
 * given directory, and it closes that file when it is destroyed. A sort is driven as add for each
 * element, then one finish, then take until it returns null. A failure at any step sticks:
 * failed() stays true and take gives null from then on.
 */
#include "runtime/external_sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/fault_seam.h"
#include "support/temp_dir.h"

namespace kestrand::runtime {
namespace {

using testing_support::descriptorsInto;
using testing_support::TempDir;

using Element = std::vector<uint8_t>;

// Each element's last four bytes hold its index big-endian, so index 258 ends in 0 0 1 2. The size
// must therefore be at least 4.
std::vector<Element> randomElements(std::size_t count, std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Element> elements(count, Element(size));
  for (std::size_t i = 0; i < count; ++i) {
    for (auto& byte : elements[i]) byte = uint8_t(random() % 4);  // many equal prefixes
    // The last four bytes make every element distinct, as a record number does.
    for (int b = 0; b < 4; ++b) elements[i][size - 4 + b] = uint8_t(i >> (8 * (3 - b)));
  }
  return elements;
}

std::vector<Element> takeAll(ExternalSorter& sorter) {
  std::vector<Element> out;
  while (const uint8_t* element = sorter.take()) out.emplace_back(element, element + sorter.elementSize());
  return out;
}

// Element sizes around the read buffer (500 bytes) and counts below, at and well above
// one run (1 000 000 bytes).
TEST(ExternalSorterTest, GivesBackEveryElementInAscendingOrder) {
  TempDir dir;
  struct Case {
    std::size_t size;
    std::size_t count;
    std::size_t runs;
  };
  // The run counts follow from the bytes. 8 x 125000 is exactly 1 000 000, which stays in memory
  // with no run file. One more element makes 2 runs, and 9 x 400000 = 3 600 000 gives 4.
  for (const Case& c : {Case{8, 0, 0}, Case{8, 1000, 0}, Case{8, 125000, 0}, Case{8, 125001, 2},
                        Case{9, 400000, 4}, Case{499, 5000, 3}, Case{600, 3000, 2}}) {
    SCOPED_TRACE(testing::Message() << c.size << " x " << c.count);
    // Seeding with the count keeps each case repeatable.
    std::vector<Element> elements = randomElements(c.count, c.size, uint32_t(c.count));
    {
      ExternalSorter sorter(c.size, dir.path().string());
      for (const Element& e : elements) ASSERT_TRUE(sorter.add(e.data()));
      ASSERT_TRUE(sorter.finish());
      EXPECT_EQ(sorter.runCount(), c.runs);
      EXPECT_EQ(sorter.runsInFile(), c.runs > 0);
      EXPECT_EQ(descriptorsInto(dir.path()), c.runs > 0 ? 1u : 0u);
      std::vector<Element> sorted = takeAll(sorter);
      std::sort(elements.begin(), elements.end());
      EXPECT_TRUE(sorted == elements);
      EXPECT_FALSE(sorter.failed());
    }
    // The run file never had a name, and its descriptor went with the sorter.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(descriptorsInto(dir.path()), 0u);
  }
}

TEST(ExternalSorterTest, ARunFileThatCannotBeMadeFailsTheSort) {
  TempDir dir;
  // The run directory does not exist, and 200000 elements of 8 bytes exceed one run, so the sorter
  // must try to spill and then fail. The && stops calling add after the first refusal.
  ExternalSorter sorter(8, dir.file("missing"));
  const std::vector<Element> elements = randomElements(200000, 8, 7);
  bool added = true;
  for (const Element& e : elements) added = added && sorter.add(e.data());
  EXPECT_FALSE(added);
  EXPECT_TRUE(sorter.failed());
  EXPECT_FALSE(sorter.finish());
  EXPECT_EQ(sorter.take(), nullptr);
}

TEST(ExternalSorterTest, AFailingWriteOrReadOfTheRunFileFailsTheSort) {
  TempDir dir;
  const std::vector<Element> elements = randomElements(300000, 8, 3);
  for (const bool failRead : {false, true}) {
    SCOPED_TRACE(failRead ? "read" : "write");
    platform::FaultPlan plan;
    if (failRead) {
      plan.failRead = 1;
    } else {
      plan.failWrite = 3;
    }
    // The sorter is declared inside the loop, so each one closes its run file before the final
    // descriptor count.
    ExternalSorter sorter(8, dir.path().string());
    bool ok = true;
    {
      platform::ScopedFaults faults(plan);
      for (const Element& e : elements) ok = ok && sorter.add(e.data());
      ok = ok && sorter.finish();
      while (ok && sorter.take() != nullptr) {
      }
    }
    EXPECT_TRUE(sorter.failed());
    EXPECT_EQ(sorter.take(), nullptr);
  }
  EXPECT_EQ(descriptorsInto(dir.path()), 0u);
}

}  // namespace
}  // namespace kestrand::runtime
