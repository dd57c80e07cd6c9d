// The locale record: the OEM flag and the character tables a table's keys are built
// with, of any length and content. The table opens with them, reads in every key's
// order, adds a record (weighting its strings through the tables) and is checked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filelayer/operation_code.h"
#include "fuzz_table.h"
#include "store/key_space.h"
#include "store/store_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size > 2000) return 0;
  const std::string path = fuzz::scratchPath("locale.kst");
  const std::vector<uint8_t>& seed = fuzz::seedFile();
  fuzz::writeFileBytes(path, seed.data(), seed.size());
  const bool stored = fuzz::changeRecords(path, [&](DataFile& dataFile) {
    std::vector<uint8_t> key = fuzz::tablePrefix(kLocaleRecordType);
    key.push_back(0x01);
    std::vector<RecordPtr> records;
    records.push_back(makeStoreRecord(key.data(), uint32_t(key.size()), data, uint32_t(size)));
    fuzz::putRecords(dataFile, std::move(records));
  });
  if (stored) {
    {
      fuzz::FuzzTable table(path);
      if (table.run(opOpen, {0x42}) == 0) {
        fuzz::exerciseTable(table);
        fuzz::fillRecord(40, table.buffer.data());
        table.run(opAdd);
        table.run(opClose);
      }
    }
    fuzz::checkTablesOf(path);
  }
  fuzz::removeFile(path);
  fuzz::settleProcessState();
  return 0;
}
