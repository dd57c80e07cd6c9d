// The whole-table roles: one process removes and re-creates tables of its own in the
// shared file; another copies the writers' tables (into the shared file and into a
// file of its own) while they change, checks each copy and packs it.
#include <algorithm>
#include <cstdint>
#include <string>

#include <unistd.h>

#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "records/table_check.h"
#include "soak/soak_run.h"
#include "soak/soak_table.h"
#include "store/store_checker.h"

namespace kestrand::soak {

namespace {

// Scans `table` by its ID key: every record whole, IDs ascending. Returns the count,
// or -1 when the scan failed.
int64_t checkedScan(Role& role, SoakTable& table, const std::string& what) {
  int64_t records = 0;
  int64_t previous = INT64_MIN;
  const ErrorCode answer = table.scan(SoakTable::Order::keyUp, [&](const SoakRecord& found) {
    ++records;
    if (!table.readWhole()) {
      role.count("torn reads");
      role.fault(what + ": a torn record (id " + std::to_string(found.id) + ")");
    }
    if (found.id <= previous) role.fault(what + ": key order broken at id " + std::to_string(found.id));
    previous = found.id;
  });
  if (answer != 0) {
    role.fault(what + ": scan answered " + std::to_string(answer));
    return -1;
  }
  return records;
}

void expectSound(Role& role, const std::string& path) {
  const StoreCheck store = checkDataFile(path, role.settings.password);
  for (const std::string& problem : store.problems) role.fault("checkDataFile " + path + ": " + problem);
  const TablesCheck check = checkTables(path, role.settings.password);
  if (check.openError != 0) role.fault("checkTables " + path + ": open answered " + std::to_string(check.openError));
  for (const std::string& problem : check.problems) role.fault("checkTables " + path + ": " + problem);
  for (const TableCheck& table : check.tables)
    for (const std::string& problem : table.problems) role.fault("checkTables " + path + ": " + problem);
}

}  // namespace

int runTableChurn(const Settings& settings) {
  Role role(settings, "churn", 300);
  constexpr int kTables = 3;
  int records[kTables] = {-1, -1, -1};  // -1: the table is not there
  while (role.running()) {
    const int k = int(role.random(kTables));
    const std::string name = "CHURN" + std::to_string(k);
    SoakTable table(settings.sharedFile(), name, settings.password);
    if (records[k] < 0) {
      if (ErrorCode answer = table.create()) {
        role.fault("CREATE " + name + " answered " + std::to_string(answer));
        continue;
      }
      if (ErrorCode answer = table.open()) {
        role.fault("OPEN of the new " + name + " answered " + std::to_string(answer));
        continue;
      }
      const int n = 1 + int(role.random(40));
      for (int id = 1; id <= n; ++id) {
        table.setRecord(makeRecord(id, 1, -1, role.random(1000)));
        if (ErrorCode answer = table.run(opAdd)) role.fault("ADD to " + name + " answered " + std::to_string(answer));
      }
      if (ErrorCode answer = table.close()) role.fault("CLOSE of " + name + " answered " + std::to_string(answer));
      records[k] = n;
      role.count("creates");
    } else {
      if (ErrorCode answer = table.open()) {
        role.fault("OPEN of " + name + " answered " + std::to_string(answer));
        continue;
      }
      const int64_t found = checkedScan(role, table, name);
      if (found >= 0 && found != records[k])
        role.fault(name + " holds " + std::to_string(found) + " records, not " + std::to_string(records[k]));
      if (ErrorCode answer = table.close()) role.fault("CLOSE of " + name + " answered " + std::to_string(answer));
      if (ErrorCode answer = table.file.remove()) role.fault("REMOVE " + name + " answered " + std::to_string(answer));
      records[k] = -1;
      role.count("removes");
    }
  }
  return role.finish();
}

int runCopier(const Settings& settings) {
  Role role(settings, "copier", 400);
  // Every copy moves its records above the target's numbers, so each copy into the
  // shared file doubles that file's number counter: a few are enough, or the writers
  // would run out of numbers. The copies file is removed now and then for the same
  // reason (the removal of its last table deletes it).
  constexpr int kCopiesInside = 8;
  constexpr int kCopiesBeforeRemoval = 16;
  int copiesInside = 0;
  int copiesOutside = 0;
  while (role.running()) {
    const int t = int(role.random(uint32_t(settings.writerTables)));
    const bool inside = copiesInside < kCopiesInside && role.random(8) == 0;
    const std::string targetPath = inside ? settings.sharedFile() : settings.copyFile();
    const std::string targetName = inside ? "COPYIN" : "COPY" + std::to_string(t);
    const ErrorCode copied = role.withRetry([&] {
      SoakTable source(settings.sharedFile(), "SHARED" + std::to_string(t), settings.password);
      pushText(targetPath + "\\!" + targetName);
      const ErrorCode answer = source.run(opCopy);
      if (answer == err::kFileSystemError) role.fault("COPY to " + targetName + ": " + source.describe(answer));
      return answer;
    });
    if (copied != 0) {
      if (!isBusyAnswer(copied) && copied != err::kFileSystemError)
        role.fault("COPY to " + targetName + " answered " + std::to_string(copied));
      continue;
    }
    role.count("copies");
    ++(inside ? copiesInside : copiesOutside);
    {
      SoakTable copy(targetPath, targetName, settings.password);
      if (ErrorCode answer = copy.open()) {
        role.fault("OPEN of the copy " + targetName + " answered " + std::to_string(answer));
        continue;
      }
      role.count("copied records", uint64_t(std::max<int64_t>(0, checkedScan(role, copy, targetName))));
      if (ErrorCode answer = copy.close()) role.fault("CLOSE of " + targetName + " answered " + std::to_string(answer));
    }
    // PACK opens the table itself, denying others writing: in the shared file the
    // others' opens refuse that, and the refusal is all that may happen.
    SoakTable packed(targetPath, targetName, settings.password);
    const ErrorCode answer = packed.run(opPack);
    if (answer == 0) {
      role.count("packs");
    } else if (inside && isBusyAnswer(answer)) {
      role.count("packs refused");
    } else {
      role.fault("PACK of " + targetName + " answered " + packed.describe(answer));
    }
    if (inside) continue;
    expectSound(role, targetPath);
    if (copiesOutside % kCopiesBeforeRemoval == 0) {
      for (int k = 0; k < settings.writerTables; ++k) {
        SoakTable gone(targetPath, "COPY" + std::to_string(k), settings.password);
        const ErrorCode removed = gone.file.remove();
        if (removed != 0 && removed != err::kFileNotFound)
          role.fault("REMOVE of COPY" + std::to_string(k) + " answered " + std::to_string(removed));
      }
      if (::access(targetPath.c_str(), F_OK) == 0) role.fault("the copies file stays after its last table went");
      role.count("copy file removals");
    }
  }
  return role.finish();
}

}  // namespace kestrand::soak
