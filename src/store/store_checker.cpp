/*
 * Checks a data file's structure by reading pages straight from the disk file, not through the
 * page cache, after opening it with a reader's access. checkDataFile opens the file, and
 * checkOpenFile turns the pending-commit decision into a note, judges the header held in memory
 * and starts a Checker at the root page. The Checker descends depth first, reads each page from
 * its relocated position when the pending commit area holds one, and appends problems to the
 * shared StoreCheck while the walk goes on. A corruption report that unwinds out of the open or
 * the walk ends the check with one problem, named after the broken header rule when one can be
 * found.
 */
#include "store/store_checker.h"

#include <optional>
#include <set>
#include <unordered_map>

#include "store/armed_for_check.h"
#include "store/byte_coding.h"
#include "store/corruption.h"
#include "store/report_numbers.h"
#include "store/data_file.h"
#include "store/disk_file.h"
#include "store/file_header.h"
#include "store/page_image.h"
#include "store/read_access.h"
#include "store/recovery.h"
#include "store/store_record.h"

namespace kestrand {

namespace {

struct Entry {
  std::string key;
  std::string data;
};

// Receives each entry that parsePage decodes, in page order: the first keyLength bytes become the
// key and the rest, up to totalLength, the data.
class Collect final : public PageEntrySink {
 public:
  void entry(uint16_t keyLength, uint16_t totalLength, const uint8_t* bytes) override {
    const char* text = reinterpret_cast<const char*>(bytes);
    entries.push_back({std::string(text, keyLength), std::string(text + keyLength, totalLength - keyLength)});
  }
  std::vector<Entry> entries;
};

// Orders strings exactly as the store orders keys (unsigned bytes, a prefix first), so the
// checker's bounds agree with the tree's own searches.
int compare(const std::string& a, const std::string& b) {
  return compareKeys(reinterpret_cast<const uint8_t*>(a.data()), uint32_t(a.size()),
                     reinterpret_cast<const uint8_t*>(b.data()), uint32_t(b.size()));
}

// Walks the tree of `header`, reading each page where recovery would: from its place in
// a pending commit area (`relocations`, home offset -> position) or else from its slot.
class Checker {
 public:
  // slots_ counts the slots of all regions: a region is measured in page units and each of its
  // slots takes k of them, so a class-3 region from 40 to 52 holds 4 slots. finish compares this
  // count with the pages reached.
  Checker(DiskFile& file, const FileHeader& header, const std::unordered_map<uint32_t, uint32_t>& relocations,
          StoreCheck& out, bool collect)
      : file_(file), header_(header), relocations_(relocations), out_(out), collect_(collect) {
    for (int k = 1; k <= kSizeClasses; ++k) slots_ += (header.end(k) - header.start(k)) / uint32_t(k);
  }

  void problem(std::string text) { out_.problems.push_back(std::move(text)); }

  // Size class of page n: k when n falls in region k at a slot start, -1 when it falls inside a
  // slot (with start(3) = 10, page 14 gives -1 and page 16 gives 3), 0 when no region holds it.
  int classOf(int32_t n) {
    for (int k = 1; k <= kSizeClasses; ++k)
      if (int32_t(header_.start(k)) <= n && n < int32_t(header_.end(k))) return (n - int32_t(header_.start(k))) % k == 0 ? k : -1;
    return 0;
  }

  // Visits page n, whose keys must lie in [low, high) (no upper bound when high is none).
  void visit(int32_t n, int expectedLevel, const std::string& low, const std::optional<std::string>& high, bool leftmost) {
    std::string where = "page " + std::to_string(n);
    int k = classOf(n);
    if (k <= 0) return problem(where + ": not the start of a slot in any region");
    // A page number seen before means two parents share a child or a link loops back; stopping
    // here keeps the walk finite.
    if (!visited_.insert(n).second) return problem(where + ": reached twice");
    ++out_.pages;
    std::vector<uint8_t> image(kPageUnitBytes * uint32_t(k));
    // Relocations are keyed by home offset; a page with a copy in the pending commit area is read
    // from that copy, as recovery would produce it.
    const auto relocated = relocations_.find(pageOffset(n));
    const uint32_t position = relocated != relocations_.end() ? relocated->second : pageOffset(n);
    if (readAt(file_, position, image.data(), uint32_t(image.size())) != image.size())
      return problem(where + ": image lies past the end of the file");
    if (imageLength(image.data()) != image.size()) return problem(where + ": stored size does not fit its class");
    if (loadLe32(image.data()) != pageOffset(n)) problem(where + ": home offset is not the page's own");
    Collect entries;
    std::vector<int32_t> children;
    PageImageHeader head;
    try {
      head = parsePage(image.data(), image.size(), entries, children);
    } catch (const DriverUnwind& unwind) {
      return problem(where + ": image does not parse (report " + std::to_string(unwind.report) + ")");
    }
    // Only the root is visited with expectedLevel -1; its level fixes the tree's height, and each
    // descent then expects exactly one level less.
    if (expectedLevel < 0) out_.levels = head.level + 1u;
    if (expectedLevel >= 0 && head.level != expectedLevel) problem(where + ": level does not follow its parent's");
    if (entries.entries.empty()) return problem(where + ": holds no record");
    if (leftmost && !entries.entries.front().key.empty()) problem(where + ": leftmost page does not begin with the empty key");
    if (compare(entries.entries.front().key, low) < 0) problem(where + ": first key lies below its separator");
    for (std::size_t i = 0; i < entries.entries.size(); ++i) {
      const Entry& e = entries.entries[i];
      if (i > 0 && compare(entries.entries[i - 1].key, e.key) >= 0) problem(where + ": keys not strictly ascending");
      if (high && compare(e.key, *high) >= 0) problem(where + ": key not below the next separator");
    }
    if (head.level == 0) return leaf(entries.entries, where);
    for (std::size_t i = 0; i < entries.entries.size(); ++i) {
      const Entry& s = entries.entries[i];
      if (!s.data.empty()) problem(where + ": separator with data");
      // Child i takes keys from its separator up to the next separator, or up to the parent's own
      // bound for the last child; only the first child of a leftmost page is leftmost itself.
      std::optional<std::string> next = i + 1 < entries.entries.size() ? std::optional(entries.entries[i + 1].key) : high;
      visit(children[i], head.level - 1, s.key, next, leftmost && i == 0);
    }
  }

  // Leaves arrive in key order across the whole tree, so first_ and last_ carry state from leaf to
  // leaf: the first record seen must be the sentinel, which is neither counted nor collected, and
  // each later key must exceed the one before it.
  void leaf(const std::vector<Entry>& entries, const std::string& where) {
    for (const Entry& e : entries) {
      if (first_) {
        if (!e.key.empty() || !e.data.empty()) problem(where + ": the tree does not begin with the sentinel record");
        first_ = false;
        continue;
      }
      if (last_ && compare(*last_, e.key) >= 0) problem(where + ": keys not ascending across leaves");
      last_ = e.key;
      ++out_.recordCount;
      if (collect_) out_.records.emplace_back(e.key, e.data);
    }
  }

  // Called once after the walk from the root: each slot must have been reached exactly once, and
  // the walk must have met the sentinel.
  void finish() {
    if (visited_.size() != slots_) problem("regions hold " + std::to_string(slots_) + " slots, the tree " + std::to_string(visited_.size()) + " pages");
    if (first_) problem("no sentinel record");
  }

 private:
  DiskFile& file_;
  const FileHeader& header_;
  const std::unordered_map<uint32_t, uint32_t>& relocations_;
  StoreCheck& out_;
  bool collect_;
  std::size_t slots_ = 0;
  std::set<int32_t> visited_;
  bool first_ = true;
  std::optional<std::string> last_;
};

// The header rule that made the open refuse the file: the header at offset 0 breaks
// one, or else the header copy that ends its pending commit area does.
std::string brokenRuleOfFile(DiskFile& disk) {
  const uint64_t size = diskFileSize(disk);
  FileHeader header;
  if (readAt(disk, 0, header.data(), kHeaderBytes) != kHeaderBytes) return {};
  if (std::string rule = brokenHeaderRule(header, size); !rule.empty()) return "header: " + rule;
  if (header.commitEnd() - header.commitStart() < kHeaderBytes) return {};
  FileHeader copy;
  if (readAt(disk, header.commitEnd() - kHeaderBytes, copy.data(), kHeaderBytes) != kHeaderBytes) return {};
  if (std::string rule = brokenHeaderRule(copy, size); !rule.empty())
    return "header copy of the pending commit: " + rule;
  return {};
}

std::string describeReport(DiskFile& disk, int32_t report) {
  // Only a damaged-header report gets a named rule. Reading the file again may itself raise a
  // report, which is swallowed so that the generic text is used instead.
  if (report == kReportDamagedHeader) {
    std::string rule;
    try {
      rule = brokenRuleOfFile(disk);
    } catch (const DriverUnwind&) {
    }
    if (!rule.empty()) return rule;
  }
  return "stopped by corruption report " + std::to_string(report);
}

void checkOpenFile(DataFile& dataFile, bool collect, StoreCheck& out) {
  // The open's refresh made this decision; the header and relocations used below already show the
  // state that it leads to.
  switch (pendingCommit(dataFile)) {
    case PendingCommit::none:
      break;
    case PendingCommit::rollForward:
      out.notes.push_back("a commit is pending and complete: the next writer will roll forward; checked the new state");
      break;
    case PendingCommit::rollBack:
      out.notes.push_back(
          "a commit is pending that cannot complete: the next writer will roll back; checked the last committed state");
      break;
  }
  const uint32_t size = diskFileSize(dataFile.diskFile());
  if (size == 0) return;  // a new data file, nothing on disk yet
  const FileHeader& header = dataFile.header();
  // The header in memory is judged, not the one at offset 0, so under a pending roll forward the
  // new header is the one checked.
  if (std::string rule = brokenHeaderRule(header, size); !rule.empty()) {
    out.problems.push_back("header: " + rule);
    return;
  }
  // Regions without pages: an empty data file whose tree was never committed.
  if (endOfUsed(header) == kHeaderBytes) return;
  Checker checker(dataFile.diskFile(), header, dataFile.cache.relocations, out, collect);
  checker.visit(header.rootPage(), -1, std::string(), std::nullopt, true);
  checker.finish();
}

}  // namespace

StoreCheck checkDataFile(const std::string& path, const std::string& password, bool collectRecords) {
  StoreCheck out;
  ArmedForCheck armed;
  ReadAccess access;
  try {
    if (ErrorCode error = access.open(path, password); error != 0) {
      // Invalid Data File from the open means the refresh found no header in the first 512 bytes;
      // any other error is passed on by number.
      out.problems.push_back(error == err::kInvalidDataFile ? "header: no signature in the first 512 bytes"
                                         : "cannot open: error " + std::to_string(error));
      return out;
    }
    checkOpenFile(access.file, collectRecords, out);
  } catch (const DriverUnwind& unwind) {
    out.problems.push_back(describeReport(access.file.diskFile(), unwind.report));
  }
  return out;
}

}  // namespace kestrand
