// Record operations through the driver against SQLite in the same run. The table has
// 100-byte records (LONG ID, STRING(20) NAME, 76 bytes of data that do not compress)
// with a unique key on ID and a key with duplicates on NAME (about eight records a
// name); SQLite's table has the same columns, ID as its INTEGER PRIMARY KEY and an
// index on NAME. Ids come in an order that is not key order.
//
//   BM_AddStream   ADD of N records under STREAM, the batch ended by CLOSE (which
//                  commits what is pending), against INSERTs in one transaction.
//                  STREAM defers commits only while fewer than 40 pages are dirty, so
//                  with random ids the driver still commits every twenty-odd records.
//   BM_AddEach     ADD of n records without STREAM, each committed as it ends, against
//                  INSERTs in autocommit (one transaction each).
//   BM_GetFileKey  GETfilekey of 100 000 random ids on the table of N records, against
//                  SELECT by primary key in autocommit (each a read transaction of its
//                  own, as each GETfilekey takes and gives up the file's access).
//   BM_ScanRecordOrder  SETfile and NEXT over the N records, against a SELECT of every
//                  row in table order.
//   BM_ScanKeyOrder  SETkey on NAME and NEXT over the N records, against a SELECT of
//                  every row ORDER BY name (the index, then each row).
//   BM_SetKeyKeyNext  SETkeykey on ID with a random id and one NEXT, 100 000 times,
//                  against SELECT ... WHERE id >= ? ORDER BY id LIMIT 1.
//   BM_KstToSqlite  kst to-sqlite of the table (typed columns, both keys as indexes),
//                  against the sqlite3 shell's .import of the same records from the CSV
//                  kst exports (made beforehand, not timed); the ratio with the two
//                  indexes the shell then creates is reported beside it.
//   BM_KstExportCsv  kst export --format csv of the table, in MB/s, against the sqlite3
//                  shell writing the same rows of SQLite's table as CSV.
//   BM_Pack        PACK of a copy of the table with FULLBUILD on, so that every key is
//                  rebuilt as VACUUM rebuilds every index (without it, keys kept
//                  complete by ADD cost nothing), the file cut after its last page,
//                  against VACUUM of a copy of SQLite's file.
//   BM_BuildLongKey, BM_BuildStringKey  BUILDkey of the unique LONG key (ID) and of
//                  the STRING(20) key with duplicates (NAME) over a copy of a table
//                  whose N records were appended (APPEND under STREAM: no key holds
//                  them), against CREATE UNIQUE INDEX on id and CREATE INDEX on name
//                  over a copy of SQLite's table of the same rows without indexes.
//
// N = 20 000 and n = 2 000 by default; KESTRAND_BENCH_MILLION sets N = 1 000 000 and
// n = 20 000 (every per-operation commit waits for the disk several times, so a
// million of them would take hours on either side). Each reports the driver's time,
// SQLite's, their ratio, the time per record, and how far the peak of resident memory
// rose during each side's work.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/kst/kst.h"
#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "peak_memory.h"

namespace {
using namespace kestrand;

constexpr uint32_t kRecordBytes = 100;
constexpr uint32_t kNameBytes = 20;
constexpr uint32_t kDataAt = 4 + kNameBytes;
constexpr uint32_t kDataBytes = kRecordBytes - kDataAt;
constexpr std::size_t kLookups = 100000;

bool million() { return std::getenv("KESTRAND_BENCH_MILLION") != nullptr; }
std::size_t streamRecords() { return million() ? 1000000 : 20000; }
std::size_t eachRecords() { return million() ? 20000 : 2000; }

// The i-th record: a distinct id (multiplying by an odd number permutes the 32-bit
// values), one of count / 8 names, and data that does not compress.
int32_t idOf(std::size_t i) { return int32_t(uint32_t(i) * 2654435761u); }
std::string nameOf(std::size_t i, std::size_t count) {
  std::string name = "name " + std::to_string((i * 40503u) % std::max<std::size_t>(count / 8, 1));
  name.resize(kNameBytes, ' ');
  return name;
}
void fillData(std::size_t i, uint8_t* data) {
  uint32_t x = uint32_t(i) * 0x9E3779B9u ^ 0x5bd1e995u;
  for (uint32_t b = 0; b < kDataBytes; ++b) {
    x = x * 1103515245u + 12345u;
    data[b] = uint8_t(x >> 24);
  }
}
void fillRecord(std::size_t i, std::size_t count, uint8_t* image) {
  const int32_t id = idOf(i);
  std::memcpy(image, &id, 4);
  std::memcpy(image + 4, nameOf(i, count).data(), kNameBytes);
  fillData(i, image + kDataAt);
}

double seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The table as a program declares it.
struct Table {
  explicit Table(const std::string& path) : name(path + "\\!records") {
    block.driver = kestrandDriverEntry;
    block.name = {name.c_str(), kTextNulTerminated};
    block.attributes = kAttrCreate;
    block.record = &record;
    block.recordLength = kRecordBytes;
    block.recordBuffer = buffer.data();
    byId.label = {"BYID", kTextNulTerminated};
    byId.componentCount = 1;
    byId.components = &idComponent;
    byId.file = &block;
    byName.label = {"BYNAME", kTextNulTerminated};
    byName.flags = kKeyDup;
    byName.componentCount = 1;
    byName.components = &nameComponent;
    byName.file = &block;
    block.keyCount = 2;
    block.keys = keys;
  }
  ~Table() { callDriver(opDestroy, block, {0}); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // The operation's error code.
  ErrorCode run(int32_t code, std::initializer_list<std::intptr_t> args = {}) {
    callDriver(code, block, args);
    return errorCode();
  }

  std::string name;
  FieldDeclaration fields[4] = {declareGroup(0, kRecordBytes, "REC", 3), declareField(kTypeLong, 0, 4, "ID"),
                                declareField(kTypeString, 4, kNameBytes, "NAME"),
                                declareField(kTypeString, kDataAt, kDataBytes, "DATA")};
  RecordDeclaration record{fields, 4};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kRecordBytes);
  int32_t idComponent = 1;
  int32_t nameComponent = 2;
  KeyDeclaration byId;
  KeyDeclaration byName;
  KeyDeclaration* keys[2] = {&byId, &byName};
  FileControlBlock block;
};

// Creates the table and adds `count` records, under STREAM or each committed; false
// when an operation failed.
bool addRecords(const std::string& path, std::size_t count, bool stream) {
  Table table(path);
  if (table.run(opCreate) != 0 || table.run(opOpen, {mode::kRemoveMode}) != 0) return false;
  if (stream && table.run(opStream) != 0) return false;
  for (std::size_t i = 0; i < count; ++i) {
    fillRecord(i, count, table.buffer.data());
    if (table.run(opAdd) != 0) return false;
  }
  return table.run(opClose) == 0;
}

// SQLite's side: a connection, and statements finalised before it closes.
class Peer {
 public:
  explicit Peer(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) std::abort();
  }
  ~Peer() { sqlite3_close(db_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::fprintf(stderr, "sqlite: %s\n", message != nullptr ? message : "?");
      std::abort();
    }
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return {statement, sqlite3_finalize};
  }

 private:
  sqlite3* db_ = nullptr;
};

// The N rows of the records, through one prepared INSERT.
void insertRecords(Peer& peer, std::size_t count) {
  auto insert = peer.prepare("INSERT INTO records (id, name, data) VALUES (?, ?, ?)");
  uint8_t data[kDataBytes];
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = nameOf(i, count);
    fillData(i, data);
    sqlite3_bind_int64(insert.get(), 1, idOf(i));
    sqlite3_bind_text(insert.get(), 2, name.data(), int(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert.get(), 3, data, int(kDataBytes), SQLITE_STATIC);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert.get());
  }
}

// The same table in SQLite, filled in one transaction or one transaction a row.
void insertRows(const std::string& path, std::size_t count, bool oneTransaction) {
  Peer peer(path);
  peer.exec("CREATE TABLE records (id INTEGER PRIMARY KEY, name TEXT NOT NULL, data BLOB NOT NULL)");
  peer.exec("CREATE INDEX records_name ON records (name)");
  if (oneTransaction) peer.exec("BEGIN");
  insertRecords(peer, count);
  if (oneTransaction) peer.exec("COMMIT");
}

// A directory of the run's files, gone with the run.
struct Scratch {
  Scratch() {
    char pattern[] = "/tmp/kestrand_record_bench_XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  ~Scratch() { std::filesystem::remove_all(dir); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string file(const char* name) const { return (dir / name).string(); }
  std::filesystem::path dir;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// The table of N records the lookups read: the files BM_AddStream made, or made here
// when it did not run.
struct Filled {
  std::string kst;
  std::string sqlite;
};
Filled& kept() {
  static Filled f;
  return f;
}
void keepForLookups(const std::string& kst, const std::string& sqlite) {
  if (!kept().kst.empty()) return;
  const Filled f{scratch().file("lookups.kst"), scratch().file("lookups.db")};
  std::filesystem::rename(kst, f.kst);
  std::filesystem::rename(sqlite, f.sqlite);
  kept() = f;
}
const Filled& filled() {
  if (kept().kst.empty()) {
    const std::string kst = scratch().file("filled.kst");
    const std::string sqlite = scratch().file("filled.db");
    if (!addRecords(kst, streamRecords(), true)) std::abort();
    insertRows(sqlite, streamRecords(), true);
    keepForLookups(kst, sqlite);
  }
  return kept();
}

void report(benchmark::State& state, std::size_t count, double kst, double sqlite, double kstPeak, double sqlitePeak) {
  state.SetIterationTime(kst);
  state.counters["records"] = double(count);
  state.counters["us_per_record"] = kst * 1e6 / double(count);
  state.counters["sqlite_us_per_record"] = sqlite * 1e6 / double(count);
  state.counters["ratio"] = kst / sqlite;
  state.counters["peak_MB"] = kstPeak;
  state.counters["sqlite_peak_MB"] = sqlitePeak;
}

void addBenchmark(benchmark::State& state, bool stream) {
  const std::size_t count = stream ? streamRecords() : eachRecords();
  const std::string kst = scratch().file(stream ? "stream.kst" : "each.kst");
  const std::string sqlite = scratch().file(stream ? "stream.db" : "each.db");
  for (auto _ : state) {
    std::filesystem::remove(kst);
    std::filesystem::remove(sqlite);
    bool added = false;
    double kstPeak = 0;
    double sqlitePeak = 0;
    const double k = seconds([&] {
      const bench::PeakMemory memory;
      added = addRecords(kst, count, stream);
      kstPeak = memory.aboveStartMb();
    });
    if (!added) {
      state.SkipWithError("an ADD failed");
      return;
    }
    const double q = seconds([&] {
      const bench::PeakMemory memory;
      insertRows(sqlite, count, stream);
      sqlitePeak = memory.aboveStartMb();
    });
    report(state, count, k, q, kstPeak, sqlitePeak);
  }
  if (stream) keepForLookups(kst, sqlite);
}

void BM_AddStream(benchmark::State& state) { addBenchmark(state, true); }
void BM_AddEach(benchmark::State& state) { addBenchmark(state, false); }

// 100 000 lookups of random records of the table of N records: `find` on our side
// (true when it read record i), `sql` with the id bound and `matches` on SQLite's.
void lookupBenchmark(benchmark::State& state, unsigned seed, const std::function<bool(Table&, std::size_t)>& find,
                     const char* sql, const std::function<bool(sqlite3_stmt*, std::size_t)>& matches) {
  const Filled& files = filled();
  const std::size_t count = streamRecords();
  std::mt19937_64 random(seed);
  std::vector<std::size_t> probes(kLookups);
  for (std::size_t& i : probes) i = random() % count;
  for (auto _ : state) {
    std::size_t found = 0;
    double kstPeak = 0;
    double sqlitePeak = 0;
    Table table(files.kst);
    if (table.run(opOpen, {mode::kRemoveMode}) != 0) {
      state.SkipWithError("OPEN failed");
      return;
    }
    const double k = seconds([&] {
      const bench::PeakMemory memory;
      for (std::size_t i : probes) {
        const int32_t id = idOf(i);
        std::memcpy(table.buffer.data(), &id, 4);
        if (find(table, i)) ++found;
      }
      kstPeak = memory.aboveStartMb();
    });
    Peer peer(files.sqlite);
    auto select = peer.prepare(sql);
    const double q = seconds([&] {
      const bench::PeakMemory memory;
      for (std::size_t i : probes) {
        sqlite3_bind_int64(select.get(), 1, idOf(i));
        if (sqlite3_step(select.get()) == SQLITE_ROW && matches(select.get(), i)) ++found;
        sqlite3_reset(select.get());
      }
      sqlitePeak = memory.aboveStartMb();
    });
    if (found != 2 * kLookups) state.SkipWithError("lookups missed");
    report(state, kLookups, k, q, kstPeak, sqlitePeak);
  }
}

void BM_GetFileKey(benchmark::State& state) {
  const std::size_t count = streamRecords();
  lookupBenchmark(
      state, 7,
      [count](Table& table, std::size_t i) {
        return table.run(opGetFileKey, {reinterpret_cast<std::intptr_t>(&table.byId)}) == 0 &&
               std::memcmp(table.buffer.data() + 4, nameOf(i, count).data(), kNameBytes) == 0;
      },
      "SELECT name, data FROM records WHERE id = ?",
      [count](sqlite3_stmt* select, std::size_t i) {
        return std::memcmp(sqlite3_column_text(select, 0), nameOf(i, count).data(), kNameBytes) == 0;
      });
}

// Reads the N records through `step` until it fails, against SQLite stepping `sql`;
// both sides must see every record.
void scanBenchmark(benchmark::State& state, const std::function<bool(Table&)>& start, const char* sql) {
  const Filled& files = filled();
  const std::size_t count = streamRecords();
  for (auto _ : state) {
    std::size_t seen = 0;
    std::size_t rows = 0;
    double kstPeak = 0;
    double sqlitePeak = 0;
    Table table(files.kst);
    if (table.run(opOpen, {mode::kRemoveMode}) != 0 || !start(table)) {
      state.SkipWithError("OPEN or SET failed");
      return;
    }
    const double k = seconds([&] {
      const bench::PeakMemory memory;
      while (table.run(opNext) == 0) ++seen;
      kstPeak = memory.aboveStartMb();
    });
    Peer peer(files.sqlite);
    auto select = peer.prepare(sql);
    const double q = seconds([&] {
      const bench::PeakMemory memory;
      while (sqlite3_step(select.get()) == SQLITE_ROW) {
        if (sqlite3_column_bytes(select.get(), 2) == int(kDataBytes)) ++rows;
      }
      sqlitePeak = memory.aboveStartMb();
    });
    if (seen != count || rows != count) state.SkipWithError("a scan missed records");
    report(state, count, k, q, kstPeak, sqlitePeak);
  }
}

void BM_ScanRecordOrder(benchmark::State& state) {
  scanBenchmark(state, [](Table& table) { return table.run(opSetFile) == 0; },
                "SELECT id, name, data FROM records");
}

void BM_ScanKeyOrder(benchmark::State& state) {
  scanBenchmark(state,
                [](Table& table) { return table.run(opSetKey, {reinterpret_cast<std::intptr_t>(&table.byName)}) == 0; },
                "SELECT id, name, data FROM records ORDER BY name");
}

void BM_SetKeyKeyNext(benchmark::State& state) {
  lookupBenchmark(
      state, 11,
      [](Table& table, std::size_t i) {
        const int32_t id = idOf(i);
        return table.run(opSetKeyKey, {reinterpret_cast<std::intptr_t>(&table.byId)}) == 0 &&
               table.run(opNext) == 0 && std::memcmp(table.buffer.data(), &id, 4) == 0;
      },
      "SELECT id, name, data FROM records WHERE id >= ? ORDER BY id LIMIT 1",
      [](sqlite3_stmt* select, std::size_t i) { return sqlite3_column_int64(select, 0) == idOf(i); });
}

// kst in this process: its exit code.
int runKst(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  return kst::runKst(args, out, err);
}

// A shell command: whether it succeeded; `peakMb` the largest child's resident peak.
bool runShell(const std::string& command, double& peakMb) {
  const bool ok = std::system(command.c_str()) == 0;
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  peakMb = double(usage.ru_maxrss) / 1024.0;
  return ok;
}

void BM_KstToSqlite(benchmark::State& state) {
  const Filled& files = filled();
  const std::size_t count = streamRecords();
  const std::string csv = scratch().file("records.csv");
  const std::string ours = scratch().file("converted.db");
  const std::string theirs = scratch().file("imported.db");
  if (runKst({"export", files.kst, "records", "--format", "csv", "--out", csv}) != 0) {
    state.SkipWithError("kst export failed");
    return;
  }
  for (auto _ : state) {
    std::filesystem::remove(ours);
    std::filesystem::remove(theirs);
    double kstPeak = 0;
    double sqlitePeak = 0;
    int converted = -1;
    const double k = seconds([&] {
      const bench::PeakMemory memory;
      converted = runKst({"to-sqlite", files.kst, ours});
      kstPeak = memory.aboveStartMb();
    });
    bool imported = false;
    const double q = seconds([&] {
      imported = runShell("sqlite3 '" + theirs + "' '.mode csv' '.import " + csv + " records'", sqlitePeak);
    });
    bool indexed = false;
    double indexPeak = 0;
    const double i = seconds([&] {
      indexed = runShell("sqlite3 '" + theirs + "' 'CREATE UNIQUE INDEX byid ON records (ID)' " +
                             "'CREATE INDEX byname ON records (NAME)'",
                         indexPeak);
    });
    if (converted != 0 || !imported || !indexed) {
      state.SkipWithError("kst to-sqlite or the sqlite3 shell failed (is the sqlite3 program installed?)");
      return;
    }
    report(state, count, k, q, kstPeak, sqlitePeak);
    state.counters["ratio_with_indexes"] = k / (q + i);
  }
}

void BM_KstExportCsv(benchmark::State& state) {
  const Filled& files = filled();
  const std::size_t count = streamRecords();
  const std::string ours = scratch().file("exported.csv");
  const std::string theirs = scratch().file("selected.csv");
  for (auto _ : state) {
    double kstPeak = 0;
    double sqlitePeak = 0;
    int exported = -1;
    const double k = seconds([&] {
      const bench::PeakMemory memory;
      exported = runKst({"export", files.kst, "records", "--format", "csv", "--out", ours});
      kstPeak = memory.aboveStartMb();
    });
    bool selected = false;
    const double q = seconds([&] {
      selected = runShell("sqlite3 -csv -header '" + files.sqlite + "' 'SELECT * FROM records' > '" + theirs + "'",
                          sqlitePeak);
    });
    if (exported != 0 || !selected) {
      state.SkipWithError("kst export or the sqlite3 shell failed");
      return;
    }
    report(state, count, k, q, kstPeak, sqlitePeak);
    state.counters["MB_per_s"] = double(std::filesystem::file_size(ours)) / 1e6 / k;
    state.counters["sqlite_MB_per_s"] = double(std::filesystem::file_size(theirs)) / 1e6 / q;
  }
}


void BM_Pack(benchmark::State& state) {
  const Filled& files = filled();
  const std::size_t count = streamRecords();
  const std::string kst = scratch().file("pack.kst");
  const std::string sqlite = scratch().file("pack.db");
  for (auto _ : state) {
    std::filesystem::copy_file(files.kst, kst, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(files.sqlite, sqlite, std::filesystem::copy_options::overwrite_existing);
    double kstPeak = 0;
    double sqlitePeak = 0;
    ErrorCode packed = 0;
    const double k = seconds([&] {
      const bench::PeakMemory memory;
      Table table(kst);
      packed = table.run(opOpen, {mode::kReadWrite | mode::kDenyAll});
      pushText("FULLBUILD=ON");
      if (packed == 0) packed = table.run(opSend);
      popText();
      if (packed == 0) packed = table.run(opPack);
      if (packed == 0) packed = table.run(opClose);
      kstPeak = memory.aboveStartMb();
    });
    if (packed != 0) {
      state.SkipWithError("PACK failed");
      return;
    }
    const double q = seconds([&] {
      const bench::PeakMemory memory;
      Peer peer(sqlite);
      peer.exec("VACUUM");
      sqlitePeak = memory.aboveStartMb();
    });
    report(state, count, k, q, kstPeak, sqlitePeak);
  }
}

// The table of N appended records and SQLite's table of the same rows, no index on
// either side; made once.
const Filled& appended() {
  static const Filled files = [] {
    const Filled f{scratch().file("appended.kst"), scratch().file("appended.db")};
    const std::size_t count = streamRecords();
    {
      Table table(f.kst);
      if (table.run(opCreate) != 0 || table.run(opOpen, {mode::kRemoveMode}) != 0) std::abort();
      if (table.run(opStream) != 0) std::abort();
      for (std::size_t i = 0; i < count; ++i) {
        fillRecord(i, count, table.buffer.data());
        if (table.run(opAppend) != 0) std::abort();
      }
      if (table.run(opClose) != 0) std::abort();
    }
    Peer peer(f.sqlite);
    peer.exec("CREATE TABLE records (id INTEGER NOT NULL, name TEXT NOT NULL, data BLOB NOT NULL)");
    peer.exec("BEGIN");
    insertRecords(peer, count);
    peer.exec("COMMIT");
    return f;
  }();
  return files;
}

// BUILDkey of one key (and the CLOSE that commits it) against SQLite's CREATE INDEX.
void buildBenchmark(benchmark::State& state, bool nameKey, const char* createIndex) {
  const Filled& files = appended();
  const std::size_t count = streamRecords();
  const std::string kst = scratch().file("build.kst");
  const std::string sqlite = scratch().file("build.db");
  for (auto _ : state) {
    std::filesystem::copy_file(files.kst, kst, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(files.sqlite, sqlite, std::filesystem::copy_options::overwrite_existing);
    double kstPeak = 0;
    double sqlitePeak = 0;
    ErrorCode built = 0;
    Table table(kst);
    if (table.run(opOpen, {mode::kReadWrite | mode::kDenyAll}) != 0) {
      state.SkipWithError("OPEN failed");
      return;
    }
    const double k = seconds([&] {
      const bench::PeakMemory memory;
      callDriver(opBuildKey, table.block, {reinterpret_cast<std::intptr_t>(nameKey ? &table.byName : &table.byId)});
      built = errorCode();
      if (built == 0) built = table.run(opClose);
      kstPeak = memory.aboveStartMb();
    });
    if (built != 0) {
      state.SkipWithError("BUILDkey failed");
      return;
    }
    Peer peer(sqlite);
    const double q = seconds([&] {
      const bench::PeakMemory memory;
      peer.exec(createIndex);
      sqlitePeak = memory.aboveStartMb();
    });
    report(state, count, k, q, kstPeak, sqlitePeak);
  }
}

void BM_BuildLongKey(benchmark::State& state) {
  buildBenchmark(state, false, "CREATE UNIQUE INDEX records_id ON records (id)");
}
void BM_BuildStringKey(benchmark::State& state) {
  buildBenchmark(state, true, "CREATE INDEX records_name ON records (name)");
}

BENCHMARK(BM_AddStream)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KstToSqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KstExportCsv)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLongKey)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildStringKey)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRecordOrder)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanKeyOrder)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetKeyKeyNext)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddEach)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFileKey)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
