// Key entries and the values of every field type: the input adds stored records to
// "T" (key entries of any of its keys, data records whose images hold any bytes in
// every field, counters), each with any key and data bytes. The table is read in
// every key's order, looked up by key, its current record rewritten and deleted, and
// the table check compares every entry with the value its record makes.
//
// Input: items of [type selector][key rest length][key rest][data length][data].
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filelayer/operation_code.h"
#include "fuzz_table.h"
#include "store/key_space.h"
#include "store/store_record.h"

namespace {

uint8_t recordType(uint8_t selector) {
  using namespace kestrand;
  switch (selector % 16) {
    case 12: case 13: return kDataRecordType;
    case 14: return kCountersRecordType;
    case 15: return selector;  // any type byte at all
    default: return uint8_t(selector % 16 % kestrand::fuzz::kKeyCount);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size > 4000) return 0;
  const std::string path = fuzz::scratchPath("keys.kst");
  const std::vector<uint8_t>& seed = fuzz::seedFile();
  fuzz::writeFileBytes(path, seed.data(), seed.size());
  const bool stored = fuzz::changeRecords(path, [&](DataFile& dataFile) {
    fuzz::InputReader input(data, size);
    std::vector<RecordPtr> records;
    while (!input.done() && records.size() < 64) {
      std::vector<uint8_t> key = fuzz::tablePrefix(recordType(input.byte()));
      const std::vector<uint8_t> rest = input.bytes(input.byte() % 40);
      key.insert(key.end(), rest.begin(), rest.end());
      const std::vector<uint8_t> value = input.bytes(input.byte());
      records.push_back(makeStoreRecord(key.data(), uint32_t(key.size()), value.data(), uint32_t(value.size())));
    }
    fuzz::putRecords(dataFile, std::move(records));
  });
  if (stored) {
    {
      fuzz::FuzzTable table(path);
      if (table.run(opOpen, {0x42}) == 0) {
        fuzz::exerciseTable(table);
        if (table.runWithKey(opSetKey, 0) == 0 && table.run(opNext) == 0) {
          table.buffer[38] ^= 0x20;
          table.run(opPut);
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
