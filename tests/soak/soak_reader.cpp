// A reader: scans the writers' tables in key order (every ID ascending, each once) and
// in record order, checking every record's checksum; holds a record now and then for
// a moment, so that the writers meet held records; and checks the whole file while
// everyone works on it.
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "filelayer/operation_code.h"
#include "records/table_check.h"
#include "soak/soak_run.h"
#include "soak/soak_table.h"
#include "store/store_checker.h"

namespace kestrand::soak {

int runReader(const Settings& settings, int reader) {
  Role role(settings, "reader" + std::to_string(reader), 200 + uint32_t(reader));
  std::vector<std::unique_ptr<SoakTable>> tables;
  for (int t = 0; t < settings.writerTables; ++t) {
    tables.push_back(
        std::make_unique<SoakTable>(settings.sharedFile(), "SHARED" + std::to_string(t), settings.password));
    if (ErrorCode answer = tables.back()->open()) role.fault("OPEN answered " + std::to_string(answer));
  }
  Clock::time_point lastCheck = Clock::now();

  while (role.running()) {
    const int t = int(role.random(uint32_t(settings.writerTables)));
    SoakTable& table = *tables[std::size_t(t)];
    const uint32_t choice = role.random(10);
    if (choice < 7) {
      const bool byKey = choice < 5;
      int64_t previous = INT64_MIN;
      uint64_t records = 0;
      const ErrorCode answer = table.scan(byKey, [&](const SoakRecord& found) {
        ++records;
        if (!table.readWhole()) {
          role.count("torn reads");
          role.fault("a torn record in SHARED" + std::to_string(t) + " (id " + std::to_string(found.id) + ")");
          return;
        }
        if (writerOfId(found.id) % settings.writerTables != t || found.writer != writerOfId(found.id))
          role.fault("record " + std::to_string(found.id) + " in SHARED" + std::to_string(t) + " belongs elsewhere");
        if (byKey && found.id <= previous)
          role.fault("key order: " + std::to_string(found.id) + " after " + std::to_string(previous));
        previous = found.id;
      });
      if (answer != 0) {
        role.fault(std::string(byKey ? "key" : "record") + " scan answered " + table.describe(answer));
        if (table.reported()) break;
      }
      role.count(byKey ? "key scans" : "record scans");
      role.count("records read", records);
    } else if (choice < 9) {
      // Hold one of the records of the table's writers (t, t + tables, ...) for a moment.
      const int tables = settings.writerTables;
      const int writer = t + tables * int(role.random(uint32_t((settings.writers - t + tables - 1) / tables)));
      const int32_t id = rangeStart(writer) + int32_t(role.random(uint32_t(settings.range)));
      if (table.run(opHoldFileSec, {1}) != 0) role.fault("HOLD refused");
      const ErrorCode answer = table.getById(id);
      if (answer == 0) {
        if (!table.readWhole()) role.fault("record " + std::to_string(id) + " read torn under a hold");
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + role.random(8)));
        table.run(opRelease);
        role.count("holds");
      } else if (answer == err::kRecordIsAlreadyHeld) {
        role.count("holds refused");
      } else if (answer != err::kRecordNotFound) {
        role.fault("held GET of " + std::to_string(id) + " answered " + table.describe(answer));
        if (table.reported()) break;
      }
    } else if (reader == 0 && Clock::now() - lastCheck > std::chrono::seconds(2)) {
      // The checkers read as a reader does: one state, whatever the others do.
      const StoreCheck store = checkDataFile(settings.sharedFile(), settings.password);
      for (const std::string& problem : store.problems) role.fault("checkDataFile: " + problem);
      const TablesCheck check = checkTables(settings.sharedFile(), settings.password);
      if (check.openError != 0) role.fault("checkTables: open answered " + std::to_string(check.openError));
      for (const std::string& problem : check.problems) role.fault("checkTables: " + problem);
      for (const TableCheck& checked : check.tables)
        for (const std::string& problem : checked.problems) role.fault("checkTables: " + problem);
      role.count("file checks");
      lastCheck = Clock::now();
    }
  }
  for (auto& table : tables)
    if (ErrorCode answer = table->close()) role.fault("CLOSE answered " + std::to_string(answer));
  return role.finish();
}

}  // namespace kestrand::soak
