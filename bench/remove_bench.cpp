// Removing one table of N records (100 bytes each) from a file of ten tables, the nine
// others of M records each, against SQLite in the same run: DROP TABLE, and DROP TABLE
// followed by VACUUM (the only way SQLite gives the space back by default). The
// removed table is the fifth, so that its pages lie in the middle of the file.
//
// N = M = 10 000 and 100 000, and N = 10 000 with M = 100 000 (a small table out of a
// large file: the cost should follow the table, not the file); N = M = 1 000 000 when
// KESTRAND_BENCH_MILLION is set (the files are about 1.1 GB each then).
//
// Also reported: the REMOVE's reads, writes, flushes and cut replayed on a copy of the
// file with nothing else (what the format makes it do, which no engine can avoid), and
// how far the peak of resident memory rose during the REMOVE and during the DROP. The
// calls are recorded from a REMOVE of a first copy; the replay runs once before and
// once after the timed REMOVE, on copies of their own, and counts as their mean (on a
// virtual machine, whichever touches fresh memory first pays for it).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"
#include "peak_memory.h"
#include "platform/fault_seam.h"
#include "tables/data_record_append.h"

namespace {
using namespace kestrand;
using Clock = std::chrono::steady_clock;

constexpr int kTables = 10;
constexpr int kRemoved = 4;
constexpr uint32_t kRecordBytes = 100;

std::string tableName(int t) {
  std::string name(1, 'T');
  name += std::to_string(t);
  return name;
}

// The record's bytes: its number, then bytes that do not compress.
void fillRecord(uint32_t table, uint32_t i, uint8_t* image) {
  std::memcpy(image, &i, 4);
  uint32_t x = (table * 0x9E3779B9u) ^ (i * 2654435761u) ^ 0x5bd1e995u;
  for (uint32_t b = 4; b < kRecordBytes; ++b) {
    x = x * 1103515245u + 12345u;
    image[b] = uint8_t(x >> 24);
  }
}

struct Block {
  explicit Block(const std::string& fullName) : name(fullName) {
    block.driver = kestrandDriverEntry;
    block.name = {name.c_str(), kTextNulTerminated};
    block.attributes = kAttrCreate;
    block.record = &record;
    block.recordLength = kRecordBytes;
    block.recordBuffer = buffer.data();
  }
  ~Block() { callDriver(opDestroy, block, {0}); }

  std::string name;
  FieldDeclaration fields[3] = {declareGroup(0, kRecordBytes, "REC", 2), declareField(kTypeLong, 0, 4, "ID"),
                                declareField(kTypeString, 4, kRecordBytes - 4, "DATA")};
  RecordDeclaration record{fields, 3};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kRecordBytes);
  FileControlBlock block;
};

uint32_t recordsOf(int t, uint32_t removed, uint32_t others) { return t == kRemoved ? removed : others; }

bool buildKestrand(const std::string& path, uint32_t removed, uint32_t others) {
  for (int t = 0; t < kTables; ++t) {
    const uint32_t n = recordsOf(t, removed, others);
    Block table(path + "\\!" + tableName(t));
    callDriver(opCreate, table.block);
    if (errorCode() != 0) return false;
    callDriver(opOpen, table.block, {mode::kRemoveMode});
    if (errorCode() != 0) return false;
    if (appendDataRecords(*table.block.context, n, [t](uint32_t i, uint8_t* image) { fillRecord(t, i, image); }) != 0)
      return false;
    callDriver(opClose, table.block);
    if (errorCode() != 0) return false;
  }
  return true;
}

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", message != nullptr ? message : "?");
    sqlite3_free(message);
    std::abort();
  }
}

void buildSqlite(const std::string& path, uint32_t removed, uint32_t others) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::vector<uint8_t> image(kRecordBytes);
  for (int t = 0; t < kTables; ++t) {
    const uint32_t n = recordsOf(t, removed, others);
    exec(db, ("CREATE TABLE " + tableName(t) + " (id INTEGER PRIMARY KEY, data BLOB)").c_str());
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO " + tableName(t) + " VALUES (?, ?)").c_str(), -1, &insert, nullptr);
    for (uint32_t i = 0; i < n; ++i) {
      fillRecord(uint32_t(t), i, image.data());
      sqlite3_bind_int64(insert, 1, i + 1);
      sqlite3_bind_blob(insert, 2, image.data() + 4, int(kRecordBytes - 4), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
  }
  sqlite3_close(db);
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Drops the removed table (and vacuums when asked); the time it took, and how far the
// peak of resident memory rose meanwhile.
double dropSqlite(const std::string& path, bool vacuum, double* peakMb = nullptr) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  const bench::PeakMemory memory;
  const auto start = Clock::now();
  exec(db, ("DROP TABLE " + tableName(kRemoved)).c_str());
  if (vacuum) exec(db, "VACUUM");
  const double took = seconds(start);
  if (peakMb != nullptr) *peakMb = memory.aboveStartMb();
  sqlite3_close(db);
  return took;
}

// The calls on a copy of the file, with nothing else: reads into and writes from one
// buffer, flushes, the cut. The time they took.
double replay(const std::string& path, const std::vector<platform::IoCall>& calls) {
  const int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return 0;
  std::size_t longest = 0;
  for (const platform::IoCall& call : calls) longest = std::max(longest, std::size_t(call.length));
  std::vector<uint8_t> buffer(longest, 0x5A);
  const auto start = Clock::now();
  bool ok = true;
  for (const platform::IoCall& call : calls) {
    const off_t at = off_t(call.offset);
    switch (call.kind) {
      case platform::IoCall::read: ok &= ::pread(fd, buffer.data(), call.length, at) == ssize_t(call.length); break;
      case platform::IoCall::write: ok &= ::pwrite(fd, buffer.data(), call.length, at) == ssize_t(call.length); break;
      case platform::IoCall::flush: ok &= ::fdatasync(fd) == 0; break;
      case platform::IoCall::cut: ok &= ::ftruncate(fd, at) == 0; break;
    }
  }
  const double took = seconds(start);
  ::close(fd);
  return ok ? took : 0;
}

void BM_RemoveTable(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const uint32_t m = uint32_t(state.range(1));
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kst-remove-bench-" + std::to_string(n) + "-" + std::to_string(m));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string kst = (dir / "data.kst").string();
  const std::string lite = (dir / "data.sqlite").string();
  const std::string liteVacuum = (dir / "vacuum.sqlite").string();
  const std::string kstRecorded = (dir / "recorded.kst").string();
  const std::string kstReplay[2] = {(dir / "replay-before.kst").string(), (dir / "replay-after.kst").string()};
  if (!buildKestrand(kst, n, m)) {
    state.SkipWithError("building the data file failed");
    return;
  }
  buildSqlite(lite, n, m);
  std::filesystem::copy_file(lite, liteVacuum);
  const double kstBefore = double(std::filesystem::file_size(kst));
  const double liteBefore = double(std::filesystem::file_size(lite));

  std::filesystem::copy_file(kst, kstRecorded);
  for (const std::string& copy : kstReplay) std::filesystem::copy_file(kst, copy);
  std::vector<platform::IoCall> calls;
  {
    Block table(kstRecorded + "\\!" + tableName(kRemoved));
    platform::ScopedFaults recording(
        platform::FaultPlan{.eachCall = [&calls](const platform::IoCall& call) { calls.push_back(call); }});
    callDriver(opRemove, table.block);
  }
  std::filesystem::remove(kstRecorded);
  ::sync();  // neither the REMOVE nor its replay waits for the files' earlier writes

  for (auto _ : state) {
    const double replayedBefore = replay(kstReplay[0], calls);
    Block table(kst + "\\!" + tableName(kRemoved));
    double kstPeak = 0;
    double took = 0;
    {
      const bench::PeakMemory memory;
      const auto start = Clock::now();
      callDriver(opRemove, table.block);
      took = seconds(start);
      kstPeak = memory.aboveStartMb();
    }
    if (errorCode() != 0) state.SkipWithError("REMOVE failed");
    state.SetIterationTime(took);
    const double replayedAfter = replay(kstReplay[1], calls);
    const double replayed = replayedBefore > 0 && replayedAfter > 0 ? (replayedBefore + replayedAfter) / 2 : 0;
    double dropPeak = 0;
    const double drop = dropSqlite(lite, false, &dropPeak);
    const double dropVacuum = dropSqlite(liteVacuum, true);
    state.counters["kst_ms"] = took * 1e3;
    state.counters["kst_peak_MB"] = kstPeak;
    state.counters["replay_ms"] = replayed * 1e3;
    state.counters["ratio_vs_replay"] = replayed > 0 ? took / replayed : 0;
    state.counters["sqlite_drop_ms"] = drop * 1e3;
    state.counters["sqlite_drop_peak_MB"] = dropPeak;
    state.counters["sqlite_vacuum_ms"] = dropVacuum * 1e3;
    state.counters["ratio_vs_drop"] = took / drop;
    state.counters["ratio_vs_vacuum"] = took / dropVacuum;
  }
  state.counters["kst_MB_before"] = kstBefore / 1e6;
  state.counters["kst_MB_after"] = double(std::filesystem::file_size(kst)) / 1e6;
  state.counters["sqlite_MB_before"] = liteBefore / 1e6;
  state.counters["sqlite_MB_drop"] = double(std::filesystem::file_size(lite)) / 1e6;
  state.counters["sqlite_MB_vacuum"] = double(std::filesystem::file_size(liteVacuum)) / 1e6;
  std::filesystem::remove_all(dir);
}

void registerRemoveBenchmarks() {
  auto* bench = benchmark::RegisterBenchmark("BM_RemoveTable", BM_RemoveTable);
  bench->Args({10000, 10000})->Args({100000, 100000})->Args({10000, 100000});
  if (std::getenv("KESTRAND_BENCH_MILLION") != nullptr) bench->Args({1000000, 1000000});
  bench->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

const bool registered = (registerRemoveBenchmarks(), true);
}  // namespace
