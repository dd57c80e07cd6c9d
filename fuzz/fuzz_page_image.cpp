// The page image parser: a slot's bytes as parsePage and checkPageImage take them, and
// the run-length decoder on its own. Every damaged image must end in a corruption
// report, never in a read outside the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_table.h"
#include "store/corruption.h"
#include "store/page_image.h"

namespace {

class CountingSink : public kestrand::PageEntrySink {
 public:
  void entry(uint16_t keyLength, uint16_t totalLength, const uint8_t* bytes) override {
    // Touch every byte handed out, so that a wrong length is an overread here.
    for (uint16_t i = 0; i < totalLength; ++i) sum_ += bytes[i];
    sum_ += keyLength;
  }
  unsigned sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size < 1) return 0;
  armErrorExit();
  // The first byte picks the slot length (in units), the rest is the image: cut or
  // padded to the slot, as a read of the slot gives it.
  const std::size_t units = 1 + data[0] % kSizeClasses;
  std::vector<uint8_t> image(data + 1, data + size);
  image.resize(units * kPageUnitBytes, kPagePadding);
  try {
    CountingSink sink;
    std::vector<int32_t> children;
    parsePage(image.data(), image.size(), sink, children);
  } catch (const DriverUnwind&) {
  }
  try {
    std::vector<uint8_t> firstKey;
    checkPageImage(image.data(), image.size(), firstKey);
  } catch (const DriverUnwind&) {
  }
  // The decoder alone: the coded bytes exactly as given, into the size they ask for.
  try {
    const std::size_t unpacked = std::size_t(data[0]) * 61 % 16000;
    std::vector<uint8_t> out(unpacked);
    expandBody(data + 1, size - 1, out.data(), unpacked);
  } catch (const DriverUnwind&) {
  }
  return 0;
}
