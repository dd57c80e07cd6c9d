// The file header: the rules every header read from a file must keep, for any 512
// bytes and any file size, then a structural check of a file that begins with it (the
// header followed by the seed file's pages), which must report damage, not crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_table.h"
#include "store/file_header.h"
#include "store/store_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  FileHeader header;
  std::memcpy(header.data(), data, std::min<std::size_t>(size, kHeaderBytes));
  const std::vector<uint8_t>& seed = fuzz::seedFile();
  const uint64_t fileSize = size > kHeaderBytes ? seed.size() + 256u * (data[kHeaderBytes] % 8) : seed.size();
  const std::string broken = brokenHeaderRule(header, fileSize);
  (void)endOfUsed(header);
  (void)holdsNoPage(header);
  if (!broken.empty() && size <= kHeaderBytes + 1) return 0;
  std::vector<uint8_t> file = seed;
  file.resize(fileSize, 0);
  std::memcpy(file.data(), header.data(), kHeaderBytes);
  const std::string path = fuzz::scratchPath("header.kst");
  fuzz::writeFileBytes(path, file.data(), file.size());
  (void)checkDataFile(path, "", true);
  fuzz::removeFile(path);
  fuzz::settleProcessState();
  return 0;
}
