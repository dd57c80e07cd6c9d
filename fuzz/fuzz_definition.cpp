// The stored definition reader: the input is the definition stream of "T", stored in
// blocks of 512 bytes as CREATE stores it. A program that declares no record opens the
// table on it (read mode), one that declares "T" compares it; either then reads on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_table.h"
#include "store/key_space.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size > 8 * 512) return 0;
  const std::string path = fuzz::scratchPath("definition.kst");
  const std::vector<uint8_t>& seed = fuzz::seedFile();
  fuzz::writeFileBytes(path, seed.data(), seed.size());
  const bool stored = fuzz::changeRecords(path, [&](DataFile& dataFile) {
    const std::vector<uint8_t> prefix = fuzz::tablePrefix(kDefinitionBlockType);
    fuzz::eraseRecordsFrom(dataFile, prefix);
    std::vector<RecordPtr> blocks;
    for (std::size_t at = 0, block = 0; at < size; at += 512, ++block) {
      const uint32_t length = uint32_t(std::min<std::size_t>(512, size - at));
      RecordPtr record = definitionBlock(tableNumberFrom(fuzz::kTableNumber), uint16_t(block), length);
      std::copy_n(data + at, length, record->dataBytes());
      blocks.push_back(std::move(record));
    }
    fuzz::putRecords(dataFile, std::move(blocks));
  });
  if (stored) {
    fuzz::openAndExercise(path, false);
    fuzz::openAndExercise(path, true);
  }
  fuzz::removeFile(path);
  fuzz::settleProcessState();
  return 0;
}
