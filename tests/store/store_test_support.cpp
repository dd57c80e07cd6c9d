/*
 * Shared storage-test helpers that turn text into records, read a file's whole record set through
 * the tree, open files for writing, simulate a crash after commit phase one, build settled files,
 * and collect checker problems or corruption reports.
 */
#include "store/store_test_support.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sstream>

#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/page_allocation.h"
#include "store/record_tree.h"
#include "store/store_checker.h"

namespace kestrand::testing_support {

RecordPtr record(const std::string& key, const std::string& data) {
  return makeStoreRecord(key.data(), uint32_t(key.size()), data.data(), uint32_t(data.size()));
}

RecordSet readAll(DataFile& dataFile) {
  RecordSet out;
  RecordPtr probe = record("");
  // Each step searches for the first record after the last key read, starting from the empty key.
  for (StoreRecord* x = findAfter(dataFile, *probe); x != nullptr;) {
    std::string key(reinterpret_cast<const char*>(x->bytes()), x->keyLength);
    out.emplace(key, std::string(reinterpret_cast<const char*>(x->dataBytes()), x->dataLength()));
    RecordPtr next = copyKey(*x);
    x = findAfter(dataFile, *next);
  }
  return out;
}

// When opening fails, its code is returned and the file is never switched to write mode.
ErrorCode openForWrite(DataFile& dataFile, const std::string& path, uint32_t flags, const std::string& password) {
  ErrorCode result = openDataFile(dataFile, path, flags, password);
  if (result != 0) return result;
  beginWrite(dataFile);
  return lockAndRefresh(dataFile, true);
}

void insertText(DataFile& dataFile, const std::string& key, const std::string& data) {
  insertRecord(dataFile, record(key, data));
}

bool eraseText(DataFile& dataFile, const std::string& key) {
  RecordPtr probe = record(key);
  StoreRecord* stored = findExact(dataFile, *probe);
  // An absent key leaves the file untouched and reports false.
  if (stored == nullptr) return false;
  eraseRecord(dataFile, stored);
  return true;
}

void insertAll(DataFile& dataFile, const RecordSet& records) {
  for (const auto& [key, data] : records) insertText(dataFile, key, data);
}

void stopAfterPhaseOne(DataFile& file) {
  // The disk file is closed right after phase one, so nothing of phase two reaches the disk.
  ASSERT_EQ(commitPrepare(file).number, 0u);
  closeDiskFile(file.diskFile());
}

std::string firstCommitWithoutItsHeaderCopy(const std::string& path) {
  {
    DataFile file;
    // 0x142 is kCreate | kDenyNone | kReadWrite (0x100 + 0x40 + 0x02).
    EXPECT_EQ(openForWrite(file, path, 0x142), 0);
    insertText(file, "x", "lost");
    stopAfterPhaseOne(file);
  }
  std::string bytes = fileBytes(path);
  bytes.resize(bytes.size() - kPageUnitBytes);  // the header copy is the area's last 256 bytes
  writeBytes(path, bytes);
  return bytes;
}

void makeSettledFile(const std::string& path, const RecordSet& records) {
  {
    DataFile file;
    EXPECT_EQ(openForWrite(file, path, 0x142), 0);
    insertAll(file, records);
    destroyDataFile(file);
  }
  DataFile cut;
  // 0x42 is kDenyNone | kReadWrite: the file is reopened without creating it, then cut after its
  // used part.
  EXPECT_EQ(openForWrite(cut, path, 0x42), 0);
  truncateToUsed(cut);
  destroyDataFile(cut);
}

RecordSet fiveLeafRecords() {
  RecordSet records;
  // The keys for i below 10 get a zero, so they sort in numeric order: i = 3 gives "k03", which
  // sorts before "k10".
  for (int i = 0; i < 30; ++i) records[(i < 10 ? "k0" : "k") + std::to_string(i)] = noise(1400, i);
  return records;
}

std::string checkerProblems(const std::string& path, const std::string& password) {
  std::string text;
  for (const std::string& problem : checkDataFile(path, password).problems) text += problem + "\n";
  return text;
}

int reportOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const DriverUnwind& unwind) {
    return unwind.report;
  }
  return 0;
}

std::string noise(std::size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    // Each byte is the top 8 bits of a 32-bit linear congruential state that wraps modulo 2^32.
    c = char(x >> 24);
  }
  return out;
}

}  // namespace kestrand::testing_support
