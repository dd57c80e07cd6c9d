// The commit-area scan and recovery: a data file of any bytes, usually one that a
// process left between the two phases of its commit. A reader opens it (scanning the
// area, reading the new or the old state through it, writing nothing), then a writer
// (rolling forward or back), and both walk every record; the checker looks last.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_table.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/read_access.h"
#include "store/record_tree.h"
#include "store/recovery.h"
#include "store/store_checker.h"

namespace {

// Every record in key order; a corruption report ends the walk.
void walkRecords(kestrand::DataFile& dataFile) {
  using namespace kestrand;
  try {
    if (lockAndRefresh(dataFile, true) != 0) return;
    (void)pendingCommit(dataFile);
    RecordPtr probe = makeStoreRecord(nullptr, 0, nullptr, 0);
    int steps = 0;
    for (StoreRecord* at = findAfter(dataFile, *probe); at != nullptr && steps < 5000; ++steps) {
      RecordPtr next = copyKey(*at);
      at = findAfter(dataFile, *next);
    }
  } catch (const DriverUnwind&) {
  }
  try {
    endAccess(dataFile);
  } catch (const DriverUnwind&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  armErrorExit();
  const std::string path = fuzz::scratchPath("recovery.kst");
  fuzz::writeFileBytes(path, data, size);
  {
    // Opening reads the header and scans a pending area: a damaged one is reported.
    ReadAccess reader;
    bool opened = false;
    try {
      opened = reader.open(path, "") == 0;
    } catch (const DriverUnwind&) {
    }
    if (opened) walkRecords(reader.file);
  }
  {
    // A reader never writes.
    if (fuzz::fileBytes(path) != std::vector<uint8_t>(data, data + size)) __builtin_trap();
  }
  {
    DataFile writer;
    bool opened = false;
    try {
      opened = openDataFile(writer, path, 0x42, "") == 0;
      if (opened) beginWrite(writer);
    } catch (const DriverUnwind&) {
    }
    if (opened) walkRecords(writer);
    try {
      destroyDataFile(writer);
    } catch (const DriverUnwind&) {
    }
  }
  (void)checkDataFile(path, "");
  fuzz::removeFile(path);
  fuzz::settleProcessState();
  return 0;
}
