// A reader: scans the writers' tables in key order (every ID ascending, each once) and
// in record order, checking every record's checksum; holds a record now and then for
// a moment, so that the writers meet held records; and checks the whole file while
// everyone works on it.
#include <climits>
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
      // Key order up (now and then leaving the scan for another read and coming back
      // through GETSTATE and RESTORESTATE), key order down, or record order.
      using Order = SoakTable::Order;
      const Order order = choice < 4 ? Order::keyUp : choice < 5 ? Order::keyDown : Order::records;
      const bool wander = choice == 3;
      int64_t previous = order == Order::keyDown ? INT64_MAX : INT64_MIN;
      uint64_t records = 0;
      const ErrorCode answer = table.scan(
          order,
          [&](const SoakRecord& found) {
            ++records;
            if (!table.readWhole()) {
              role.count("torn reads");
              role.fault("a torn record in SHARED" + std::to_string(t) + " (id " + std::to_string(found.id) + ")");
              return;
            }
            if (writerOfId(found.id) % settings.writerTables != t || found.writer != writerOfId(found.id))
              role.fault("record " + std::to_string(found.id) + " in SHARED" + std::to_string(t) +
                         " belongs elsewhere");
            const bool inOrder = order == Order::records || (order == Order::keyUp ? found.id > previous
                                                                                    : found.id < previous);
            if (!inOrder)
              role.fault("key order: " + std::to_string(found.id) + " after " + std::to_string(previous));
            previous = found.id;
          },
          [&]() -> ErrorCode {
            if (!wander || role.random(20) != 0) return 0;
            const std::intptr_t state = table.file.call(opGetState);
            if (state == 0) {
              role.fault("GETSTATE gave no state");
              return 0;
            }
            const ErrorCode away = table.getById(rangeStart(t) + int32_t(role.random(uint32_t(settings.range))));
            if (away != 0 && away != err::kRecordNotFound)
              role.fault("GET away from the scan answered " + table.describe(away));
            const ErrorCode back = table.run(opRestoreState, {state});
            table.run(opFreeState, {state});
            role.count("scans left and resumed");
            // The record it stood on may have gone meanwhile: then the scan ends here.
            return back == err::kRecordNotFound ? -2 : back;
          });
      if (answer != 0 && answer != -2) {
        role.fault("scan answered " + table.describe(answer));
        if (table.reported()) break;
      }
      role.count(order == Order::records ? "record scans" : "key scans");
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
