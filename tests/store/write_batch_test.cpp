#include "store/write_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fault_seam.h"
#include "store/corruption.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using testing_support::fileBytes;
using testing_support::TempDir;

constexpr uint32_t kCreateReadWriteDenyNone = 0x142;

// Pieces given out of order, some adjacent: the file gets the same bytes as writing
// each piece by itself, in one write per adjacent run.
TEST(WriteBatchTest, SendsAdjacentPiecesAsOneWriteInPositionOrder) {
  armErrorExit();
  struct Piece {
    uint32_t position;
    char fill;
  };
  // Added out of order (each run is gathered), and in order (each run is sent from
  // where its pieces lie).
  const std::vector<Piece> orders[] = {{{256, 'c'}, {0, 'a'}, {512, 'e'}, {64, 'b'}, {320, 'd'}},
                                       {{0, 'a'}, {64, 'b'}, {256, 'c'}, {320, 'd'}, {512, 'e'}}};
  for (const std::vector<Piece>& pieces : orders) {
    TempDir dir;
    const std::string path = dir.file("data.kst");
    DiskFile disk;
    ASSERT_EQ(openDiskFile(disk, path, kCreateReadWriteDenyNone, ""), 0);
    std::string expected(576, '\0');
    {
      platform::ScopedFaults counting(platform::FaultPlan{});
      WriteBatch batch(disk);
      for (const Piece& p : pieces) {
        std::vector<uint8_t> bytes(64, uint8_t(p.fill));
        batch.add(p.position, bytes.data(), 64);
        expected.replace(p.position, 64, std::string(64, p.fill));
      }
      EXPECT_EQ(platform::faultCounts().writes, 0u);
      batch.send();
      EXPECT_EQ(platform::faultCounts().writes, 3u);  // [0,128) [256,384) [512,576)
      batch.send();                                   // nothing left to send
      EXPECT_EQ(platform::faultCounts().writes, 3u);
    }
    closeDiskFile(disk);
    EXPECT_TRUE(fileBytes(path) == expected);
  }
}

TEST(WriteBatchTest, AFailedWriteIsSticky) {
  armErrorExit();
  TempDir dir;
  DiskFile disk;
  ASSERT_EQ(openDiskFile(disk, dir.file("data.kst"), kCreateReadWriteDenyNone, ""), 0);
  std::vector<uint8_t> bytes(64, 1);
  platform::ScopedFaults failing(platform::FaultPlan{.failWrite = 1});
  WriteBatch batch(disk);
  batch.add(0, bytes.data(), 64);
  batch.add(128, bytes.data(), 64);
  batch.send();
  EXPECT_NE(disk.stickyWriteError.number, 0u);
  closeDiskFile(disk);
}

}  // namespace
}  // namespace kestrand
