// make_seeds <corpus-dir>: writes the seed corpus of every fuzz target, each into
// <corpus-dir>/<target>/, from a data file that the driver builds: pages as the commit
// wrote them, the header, a file stopped between the two commit phases, the stored
// definition, locale record, key entries, data records and memo segments of its table,
// positions the driver handed out, and profile texts.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "fuzz_table.h"
#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/disk_file.h"
#include "store/file_header.h"
#include "store/key_space.h"
#include "store/page_image.h"
#include "store/read_access.h"
#include "store/record_tree.h"

namespace {

using namespace kestrand;
using Bytes = std::vector<uint8_t>;

std::string gCorpus;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::string dir = gCorpus + "/" + target;
  std::filesystem::create_directories(dir);
  fuzz::writeFileBytes(dir + "/" + name, bytes.data(), bytes.size());
}

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct Stored {
  Bytes key;
  Bytes data;
};

// Every stored record of the file but the sentinel, in key order.
std::vector<Stored> storedRecords(const std::string& path) {
  std::vector<Stored> out;
  ReadAccess reader;
  if (reader.open(path, "") != 0 || lockAndRefresh(reader.file, true) != 0) return out;
  RecordPtr probe = makeStoreRecord(nullptr, 0, nullptr, 0);
  for (StoreRecord* at = findAfter(reader.file, *probe); at != nullptr;) {
    out.push_back({Bytes(at->bytes(), at->bytes() + at->keyLength),
                   Bytes(at->dataBytes(), at->dataBytes() + at->dataLength())});
    RecordPtr next = copyKey(*at);
    at = findAfter(reader.file, *next);
  }
  endAccess(reader.file);
  return out;
}

bool hasPrefix(const Bytes& key, const Bytes& prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// The page images of the file's regions: [units - 1][image without its padding].
void pageSeeds(const Bytes& file) {
  FileHeader header;
  std::memcpy(header.data(), file.data(), kHeaderBytes);
  int count = 0;
  for (int k = 1; k <= kSizeClasses; ++k) {
    for (uint32_t n = header.start(k); n < header.end(k) && count < 3; n += uint32_t(k), ++count) {
      const uint32_t at = pageOffset(int32_t(n));
      Bytes image(file.begin() + at, file.begin() + at + imageLength(&file[at]));
      image.resize(readImageHeader(image.data()).storedSize);
      image.insert(image.begin(), uint8_t(k - 1));
      seed("page_image", "page" + std::to_string(count), image);
    }
  }
  // A coded body: 300 zero bytes and a run inside literals.
  seed("page_image", "coded", Bytes{0x00, 0x01, 0x00, 0xAB, 0x02, 0x00});
  seed("page_image", "literals", Bytes{0x07, 0x04, 'A', 'B', 'C', 'D', 0x03, 0x03, 'E', 'F', 'G'});
}

// A file whose commit stopped after its first phase: a record rewritten and one added.
Bytes afterPhaseOne(const std::string& path, const Bytes& settled) {
  fuzz::writeFileBytes(path, settled.data(), settled.size());
  {
    DataFile file;
    if (openDataFile(file, path, 0x42, "") != 0) return {};
    beginWrite(file);
    if (lockAndRefresh(file, true) != 0) return {};
    const RecordNumber number = fuzz::dataRecordNumber(file, 0);
    Bytes key = fuzz::tablePrefix(kDataRecordType);
    key.insert(key.end(), number.begin(), number.end());
    Bytes image(fuzz::kRecordLength);
    fuzz::fillRecord(30, image.data());
    std::vector<RecordPtr> records;
    records.push_back(makeStoreRecord(key.data(), uint32_t(key.size()), image.data(), uint32_t(image.size())));
    records.push_back(makeStoreRecord("\x01\x02", 2, "new", 3));
    fuzz::putRecords(file, std::move(records));
    if (commitPrepare(file).number != 0) return {};
    closeDiskFile(file.diskFile());
  }
  return fuzz::fileBytes(path);
}

void fileSeeds(const std::string& path, const Bytes& settled) {
  Bytes header(settled.begin(), settled.begin() + kHeaderBytes);
  header.push_back(0);
  seed("file_header", "header", header);
  const Bytes pending = afterPhaseOne(path, settled);
  seed("whole_file", "pending", pending);
  seed("recovery", "pending", pending);
  // The same with the area's header copy lost: an area that cannot complete.
  seed("recovery", "incomplete", Bytes(pending.begin(), pending.end() - kPageUnitBytes));
}

void recordSeeds(const std::vector<Stored>& records) {
  Bytes definition;
  std::vector<Bytes> keyItems;
  Bytes memoItems{0};
  bool dataSeen = false;
  for (const Stored& record : records) {
    const Bytes& key = record.key;
    if (hasPrefix(key, fuzz::tablePrefix(kDefinitionBlockType))) {
      definition.insert(definition.end(), record.data.begin(), record.data.end());
    } else if (hasPrefix(key, fuzz::tablePrefix(kLocaleRecordType))) {
      seed("locale_record", "stored", record.data);
    } else if (hasPrefix(key, fuzz::tablePrefix(kMemoSegmentType)) && key.size() == 12 && memoItems.size() < 1500) {
      // Segments of the first records: [memo][segment][length][content].
      memoItems.push_back(key[9]);
      memoItems.push_back(key[11]);
      memoItems.push_back(uint8_t(record.data.size()));
      memoItems.push_back(uint8_t(record.data.size() >> 8));
      memoItems.insert(memoItems.end(), record.data.begin(), record.data.end());
    } else if (key.size() > 5 && key[4] < fuzz::kKeyCount && keyItems.size() < 2 * fuzz::kKeyCount) {
      // One entry of each key: [selector][rest length][rest][data length][data].
      Bytes item{key[4], uint8_t(key.size() - 5)};
      item.insert(item.end(), key.begin() + 5, key.end());
      item.push_back(uint8_t(record.data.size()));
      item.insert(item.end(), record.data.begin(), record.data.end());
      keyItems.push_back(item);
    } else if (hasPrefix(key, fuzz::tablePrefix(kDataRecordType)) && !dataSeen) {
      dataSeen = true;
      Bytes item{12, uint8_t(key.size() - 5)};
      item.insert(item.end(), key.begin() + 5, key.end());
      item.push_back(uint8_t(record.data.size()));
      item.insert(item.end(), record.data.begin(), record.data.end());
      keyItems.push_back(item);
    }
  }
  seed("definition", "stored", definition);
  seed("memo_segments", "stored", memoItems);
  Bytes all;
  for (std::size_t i = 0; i < keyItems.size(); ++i) {
    if (i % 4 == 0) seed("key_entries", "entry" + std::to_string(i), keyItems[i]);
    all.insert(all.end(), keyItems[i].begin(), keyItems[i].end());
  }
  seed("key_entries", "all", all);
}

// Positions the driver hands out: by file and by each key, at the second record.
void positionSeeds(const std::string& path) {
  fuzz::FuzzTable table(path);
  if (table.run(opOpen, {0x40}) != 0) return;
  for (uint32_t k : {0u, 3u, 6u, 9u, fuzz::kKeyCount}) {
    const bool byFile = k == fuzz::kKeyCount;
    if ((byFile ? table.run(opSetFile) : table.runWithKey(opSetKey, k)) != 0) continue;
    table.run(opNext);
    table.run(opNext);
    if (byFile) {
      table.call(opPositionFile);
    } else {
      table.call(opPositionKey, {reinterpret_cast<std::intptr_t>(&table.keys[k])});
    }
    const std::string position = popText();
    Bytes item{uint8_t(byFile ? 0 : 0x10 | k)};
    item.insert(item.end(), position.begin(), position.end());
    seed("positions", byFile ? "file" : "key" + std::to_string(k), item);
  }
  table.run(opClose);
}

void profileSeeds() {
  seed("profile", "log", textBytes("XRKESTRAND/Profile\n; activity log\n[other]\nProfile=0\n[XRKESTRAND]\n"
                                   "Profile = 1\r\nTraceFile=\"C:\\LOGS\\KESTRAND.LOG\"\nDetails=-12\n"));
  seed("profile", "bare", textBytes("/\n=\n[\n]x=y"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds corpus-dir\n");
    return 2;
  }
  gCorpus = argv[1];
  armErrorExit();
  const Bytes& settled = fuzz::seedFile();
  const std::string path = fuzz::scratchPath("seeds.kst");
  fuzz::writeFileBytes(path, settled.data(), settled.size());
  pageSeeds(settled);
  recordSeeds(storedRecords(path));
  positionSeeds(path);
  fileSeeds(path, settled);
  profileSeeds();
  fuzz::removeFile(path);
  return 0;
}
