/*
 * Builds the header of a new file and answers questions about a header's regions: where the used
 * part ends, whether any page is placed, and which rule, if any, a header read from disk breaks.
 * End searches run from the highest region down; page checks run from region 1 up.
 */
#include "store/file_header.h"

namespace kestrand {

FileHeader FileHeader::fresh() {
  FileHeader header;
  // Every other byte stays zero: change count 0, root 0, and commit start equal to end, so no
  // commit is pending.
  storeLe16(&header.bytes[4], uint16_t(kHeaderBytes));
  header.setSignature();
  return header;
}

uint32_t endOfUsed(const FileHeader& header) {
  for (int k = kSizeClasses; k >= 1; --k)
    if (header.start(k) != header.end(k)) return pageOffset(int32_t(header.end(k)));
  // Region 0 ends at page 0 in a header that keeps the rules, which gives 512.
  return pageOffset(int32_t(header.end(0)));
}

bool holdsNoPage(const FileHeader& header) {
  for (int k = 1; k <= kSizeClasses; ++k)
    if (header.start(k) != header.end(k)) return false;
  return header.end(0) == 0;
}

std::string brokenHeaderRule(const FileHeader& h, uint64_t fileSize) {
  if (loadLe32(h.data()) != 0) return "home offset is not 0";
  if (h.storedSize() != kHeaderBytes) return "stored size is not 512";
  if (h.start(0) != 0 || h.end(0) != 0) return "region 0 is used";
  if (h.start(1) != 0) return "region 1 does not begin at page 0";
  bool anyPage = false;
  for (int k = 1; k <= kSizeClasses; ++k) {
    const std::string region = "region " + std::to_string(k);
    // Region 3 from page 6 to 13 spans 7 units, not a multiple of 3, so it is malformed.
    if (h.end(k) < h.start(k) || (h.end(k) - h.start(k)) % uint32_t(k) != 0) return region + " is malformed";
    if (k < kSizeClasses && h.end(k) > h.start(k + 1)) return region + " overlaps the next one";
    anyPage = anyPage || h.end(k) != h.start(k);
  }
  // In 64 bits: a damaged end would overflow the 32-bit offset and look small.
  uint64_t used = kHeaderBytes;
  for (int k = kSizeClasses; k >= 1; --k) {
    if (h.start(k) != h.end(k)) {
      // Regions lie in order, so the highest non-empty one ends the used part: end 10 gives 512 +
      // 2560 = 3072.
      used = kHeaderBytes + uint64_t{kPageUnitBytes} * h.end(k);
      break;
    }
  }
  if (used > fileSize) return "the file ends inside its used part";
  if (anyPage) {
    const int32_t root = h.rootPage();
    bool slot = false;
    for (int k = 1; k <= kSizeClasses && !slot; ++k) {
      // The root must begin a slot: region 2 from 4 to 10 accepts 4, 6 and 8 but not 5.
      slot = root >= 0 && uint32_t(root) >= h.start(k) && uint32_t(root) < h.end(k) &&
             (uint32_t(root) - h.start(k)) % uint32_t(k) == 0;
    }
    if (!slot) return "the root page is no slot of any region";
  }
  // An empty commit area (start equal to end) passes wherever it points.
  if (h.commitStart() != h.commitEnd() && (h.commitStart() > h.commitEnd() || h.commitStart() < used))
    return "the commit area does not lie behind the used part";
  return {};
}

}  // namespace kestrand
