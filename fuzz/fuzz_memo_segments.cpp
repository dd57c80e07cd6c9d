// Memo segment chains and BLOB sizes: the input replaces the stored segments of one
// record of "T" with segments of any memo number, segment number and content (a
// BLOB's first segment carrying any size). The record is read with its memos, its
// BLOB asked for its size and bytes, rewritten and deleted; the table check
// follows every chain.
//
// Input: [record][segments: [memo][segment number][content length][content]...]
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "fuzz_table.h"
#include "store/key_space.h"
#include "store/store_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size > 6000) return 0;
  const std::string path = fuzz::scratchPath("memos.kst");
  const std::vector<uint8_t>& seed = fuzz::seedFile();
  fuzz::writeFileBytes(path, seed.data(), seed.size());
  fuzz::InputReader input(data, size);
  const uint32_t which = input.byte() % 4;
  RecordNumber number{};
  const bool stored = fuzz::changeRecords(path, [&](DataFile& dataFile) {
    number = fuzz::dataRecordNumber(dataFile, which);
    std::vector<uint8_t> prefix = fuzz::tablePrefix(kMemoSegmentType);
    prefix.insert(prefix.end(), number.begin(), number.end());
    fuzz::eraseRecordsFrom(dataFile, prefix);
    std::vector<RecordPtr> segments;
    while (!input.done() && segments.size() < 40) {
      std::vector<uint8_t> key = prefix;
      const uint8_t memo = input.byte();
      key.push_back(memo % 4 == 3 ? memo : uint8_t(memo % 4 % 3));
      const uint8_t segment = input.byte();
      key.push_back(segment >= 0xF0 ? uint8_t(segment & 0x0F) : 0);
      key.push_back(segment >= 0xF0 ? 0 : segment);
      if (memo >= 0xF8) key.resize(key.size() - (memo & 3));  // a key cut short
      const std::vector<uint8_t> content = input.bytes(input.u16() % 300);
      segments.push_back(makeStoreRecord(key.data(), uint32_t(key.size()), content.data(), uint32_t(content.size())));
    }
    fuzz::putRecords(dataFile, std::move(segments));
  });
  if (stored) {
    {
      fuzz::FuzzTable table(path);
      if (table.run(opOpen, {0x42}) == 0) {
        uint32_t pointer = 0;
        for (uint8_t b : number) pointer = pointer << 8 | b;
        if (table.run(opGetFilePtr, {std::intptr_t(pointer)}) == 0) {
          const std::intptr_t blobSize = table.call(opBlobSize, {2});
          if (blobSize > 0) {
            table.call(opBlobYield, {2, 0, std::min<std::intptr_t>(blobSize, 600) - 1});
            clearTextStack();
          }
          // A first segment may state any size up to 16 MB, which the BLOB then has:
          // rewriting that much is right but too slow for a fuzz run.
          if (blobSize <= 65536) table.run(opPut);
          table.run(opDelete);
        }
        table.run(opClose);
      }
    }
    fuzz::checkTablesOf(path);
  }
  fuzz::removeFile(path);
  fuzz::settleProcessState();
  return 0;
}
