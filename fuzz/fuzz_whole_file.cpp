// A whole data file of any bytes, opened through the driver as a program opens it: a
// scan in file and key order, lookups by key, then REMOVE of a table (the other one
// first, then "T" itself, which deletes the file). Besides no crash, leak or hang:
// an operation that ends in an error leaves the file's bytes as they were (a commit
// that another process left pending may be completed by any access, so a file that
// begins with one is exempt until that first access).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filelayer/operation_code.h"
#include "fuzz_table.h"
#include "store/file_header.h"

namespace {

bool pendingCommitIn(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < kestrand::kHeaderBytes) return false;
  kestrand::FileHeader header;
  std::memcpy(header.data(), bytes.data(), kestrand::kHeaderBytes);
  return header.commitStart() != header.commitEnd();
}

// Runs the operation; when it fails, the file must be as it was.
template <typename Operation>
kestrand::ErrorCode unchangedOnError(const std::string& path, Operation operation) {
  const std::vector<uint8_t> before = kestrand::fuzz::fileBytes(path);
  const kestrand::ErrorCode result = operation();
  if (result == 0 || pendingCommitIn(before)) return result;
  const std::vector<uint8_t> after = kestrand::fuzz::fileBytes(path);
  if (after != before) {
    std::size_t at = 0;
    while (at < before.size() && at < after.size() && before[at] == after[at]) ++at;
    std::fprintf(stderr, "operation failed with %d and changed the file: %zu bytes, now %zu, first change at %zu\n",
                 int(result), before.size(), after.size(), at);
    __builtin_trap();
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size > 64 * 1024) return 0;
  const std::string path = fuzz::scratchPath("whole.kst");
  fuzz::writeFileBytes(path, data, size);
  {
    fuzz::FuzzTable table(path);
    if (unchangedOnError(path, [&] { return table.run(opOpen, {0x42}); }) == 0) {
      // Reading never writes, whatever it meets.
      const std::vector<uint8_t> opened = fuzz::fileBytes(path);
      fuzz::exerciseTable(table);
      if (fuzz::fileBytes(path) != opened) __builtin_trap();
      unchangedOnError(path, [&] { return table.run(opClose); });
    }
  }
  for (const char* name : {"U", "T"}) {
    fuzz::FuzzTable table(path);
    table.fullName = path + "\\!" + name;
    table.block.name = {table.fullName.c_str(), kTextNulTerminated};
    unchangedOnError(path, [&] { return table.run(opRemove); });
  }
  fuzz::removeFile(path);
  fuzz::settleProcessState();
  return 0;
}
