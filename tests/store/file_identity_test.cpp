// The same operations give the same file, byte for byte: every program that follows the
// format places the same pages in the same slots with the same bytes, so a change inside
// this process (caches, write batching, how pages move) must leave the files exactly as
// they were. Fixed-seed sequences through the storage core and through REMOVE; the
// files' hashes were pinned from the engine before its cache, writes and page moves
// were reworked for speed (and match the engine's first release of removal too).
#include <gtest/gtest.h>

#include <random>

#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/page_cache.h"
#include "store/record_tree.h"
#include "store/store_test_support.h"
#include "support/declared_file.h"
#include "support/temp_dir.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using namespace testing_support;

uint64_t fnv1a(const std::string& bytes) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string keyOf(uint32_t i) {
  std::string key(8, '\0');
  uint64_t mixed = uint64_t(i) * 0x9E3779B97F4A7C15ull;
  for (int b = 7; b >= 0; --b, mixed >>= 8) key[std::size_t(b)] = char(mixed & 0xFF);
  return key + std::to_string(i);
}

// Data of many lengths, half of it compressing well: pages of many size classes.
std::string dataOf(uint32_t i) {
  const std::size_t length = 20 + (i * 7919u) % 600;
  return i % 2 == 0 ? std::string(length, char('a' + i % 26)) : noise(length, i);
}

void commitAndCut(DataFile& file) {
  ASSERT_FALSE(commit(file));
  truncateToUsed(file);
}

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override { armErrorExit(); }
  TempDir dir;
};

// With the default cache, and with a cache that keeps no clean page it can let go, so
// that most pages move as stored images instead of as parsed records.
class StoreSequenceTest : public FileIdentityTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(StoreSequenceTest, GiveThePinnedFiles) {
  const std::string path = dir.file("store.kst");
  std::vector<uint64_t> hashes;
  DataFile file;
  ASSERT_EQ(openForWrite(file, path, 0x142), 0);
  setCacheBudget(file, GetParam());
  // Bulk insert in one commit, in an order that is not the key order.
  for (uint32_t i = 0; i < 20000; ++i) insertText(file, keyOf((i * 7001u) % 20000), dataOf(i));
  commitAndCut(file);
  hashes.push_back(fnv1a(fileBytes(path)));
  // A contiguous half erased: leaves emptied, slots freed, regions compacted.
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < 20000; ++i) keys.push_back(keyOf(i));
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 5000; i < 15000; ++i) ASSERT_TRUE(eraseText(file, keys[i]));
  commitAndCut(file);
  hashes.push_back(fnv1a(fileBytes(path)));
  // Rounds of random inserts and erases, big records among them, a commit after each.
  std::mt19937 random(7);
  for (int round = 0; round < 6; ++round) {
    for (int change = 0; change < 700; ++change) {
      const uint32_t i = 20000 + random() % 4000;
      if (random() % 3 == 0 && eraseText(file, keyOf(i))) continue;
      if (random() % 50 == 0) {
        eraseText(file, keyOf(i));
        insertText(file, keyOf(i), noise(kMaxLeafRecordLength - 20, i));
      } else if (!eraseText(file, keyOf(i))) {
        insertText(file, keyOf(i), dataOf(i));
      }
    }
    commitAndCut(file);
  }
  hashes.push_back(fnv1a(fileBytes(path)));
  destroyDataFile(file);
  EXPECT_EQ(checkerProblems(path), "");
  const std::vector<uint64_t> pinned = {16948724063106389969ull, 9478240742413275275ull, 12498723797412138071ull};
  EXPECT_EQ(hashes, pinned);
}

INSTANTIATE_TEST_SUITE_P(CacheBudgets, StoreSequenceTest, ::testing::Values(kDefaultCacheBudget, uint64_t{0}));

TEST_F(FileIdentityTest, TableRemovals) {
  std::vector<uint64_t> hashes;
  for (const std::string password : {"", "opensesame"}) {
    const std::string path = dir.file(password.empty() ? "plain.kst" : "vault.kst");
    makeTables(path, {{"A", 3000, 40}, {"B", 20000, 16}, {"C", 500, 2000}, {"D", 10, 16}}, password);
    hashes.push_back(fnv1a(fileBytes(path)));
    EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!b", password).remove(), 0);
    hashes.push_back(fnv1a(fileBytes(path)));
    EXPECT_EQ(DeclaredFile(DeclaredFile::kTable, path + "\\!d", password).remove(), 0);
    hashes.push_back(fnv1a(fileBytes(path)));
  }
  const std::vector<uint64_t> pinned = {15583112842549052619ull, 10600461036960778113ull, 14402665814104002166ull,
                                        5299998809132972193ull,  10926580655254970751ull, 5152717119398648493ull};
  EXPECT_EQ(hashes, pinned);
}

}  // namespace
}  // namespace kestrand
