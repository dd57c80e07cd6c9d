// kst to-sqlite FILE OUT.db [TABLE...]: the tables of a data file into an SQLite
// database, each in one transaction: typed columns (as kst schema --as sqlite gives
// them), the records in record order, then the keys as indexes, unique where the key
// is. A table the database has already is not touched: the conversion stops there.
#include <cstdlib>
#include <ostream>

#include "app/kst/command.h"
#include "app/kst/opened_table.h"
#include "app/kst/progress_bar.h"
#include "app/kst/record_values.h"
#include "app/kst/sql_schema.h"
#include "app/kst/sqlite_database.h"
#include "app/kst/text_utf8.h"

namespace kestrand::kst {

namespace {

void bind(SqliteStatement& insert, int at, const Value& value) {
  switch (value.kind) {
    case ValueKind::null: insert.bindNull(at); break;
    case ValueKind::integer: insert.bindInteger(at, value.number); break;
    case ValueKind::real: insert.bindReal(at, std::strtod(value.text.c_str(), nullptr)); break;
    case ValueKind::bytes: insert.bindBlob(at, value.text); break;
    default: insert.bindText(at, value.text); break;
  }
}

// One table in one transaction; false after reporting what failed (the transaction is
// rolled back).
bool convertTable(Io& io, SqliteDatabase& db, const std::string& path, OpenedTable& table) {
  const TableDefinition& definition = table.definition();
  const std::string name = nameText(definition.table);
  const SqlTable sql = sqlTable(definition, Dialect::sqlite, false);
  ProgressBar bar(io.err, io.terminals.err, name, terminalColumns());
  if (uint32_t count = 0; bar.shown() && !table.recordCount(count)) bar.setTotal(count);
  auto sqliteFailed = [&](const std::string& step) {
    bar.clear();
    reportProblem(io, name + ": " + step + ": " + db.lastError());
    db.exec("ROLLBACK");
    return false;
  };
  for (const std::string& note : sql.notes) io.err << "kst: note: " << name << ": " << note << "\n";
  if (!db.exec("BEGIN")) return sqliteFailed("begin");
  if (!db.exec(sql.createTable())) return sqliteFailed("create table");
  std::string statement = "INSERT INTO " + quoted(sql.name) + " VALUES (";
  for (std::size_t i = 0; i < sql.columns.size(); ++i) statement += i == 0 ? "?" : ", ?";
  SqliteStatement insert(db.handle(), statement + ")");
  if (!insert.ok()) return sqliteFailed("insert");

  RecordValues values(table, [&](const std::string& warning) {
    bar.clear();
    io.err << "kst: warning: " << name << ": " << warning << "\n";
  });
  if (DriverFailure failure = table.start(std::nullopt)) {
    db.exec("ROLLBACK");
    reportFailure(io, path + ": " + name, failure);
    return false;
  }
  uint64_t done = 0;
  while (table.next()) {
    values.take();
    int at = 1;
    for (const Value& value : values.fields()) bind(insert, at++, value);
    for (const Value& value : values.memos()) bind(insert, at++, value);
    if (!insert.runOnce()) return sqliteFailed("insert");
    bar.tick(++done);
  }
  if (table.failure()) {
    bar.clear();
    db.exec("ROLLBACK");
    reportFailure(io, path + ": " + name, table.failure());
    return false;
  }
  for (const std::string& index : sql.indexes) {
    if (!db.exec(index)) return sqliteFailed("index");
  }
  if (!db.exec("COMMIT")) return sqliteFailed("commit");
  bar.finish(done);
  return true;
}

int runToSqlite(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  const std::string& target = options.positional[1];
  std::vector<std::string> tables(options.positional.begin() + 2, options.positional.end());
  if (tables.empty()) {
    std::string password;
    if (!passwordOrReport(options, io, path, password)) return kExitFailed;
    std::vector<std::string> names;
    if (DriverFailure failure = listTables(path, password, names)) return reportFileFailure(io, path, "", failure);
    for (const std::string& name : names) tables.push_back(nameText(name));
  }
  // Every table is opened before the database is touched: a wrong name or password
  // leaves no half-made database behind.
  std::vector<std::unique_ptr<OpenedTable>> opened;
  for (const std::string& name : tables) {
    opened.push_back(std::make_unique<OpenedTable>());
    if (int code = openForReading(options, io, path, name, *opened.back())) return code;
  }
  SqliteDatabase db(target);
  if (!db.ok()) return reportProblem(io, target + ": " + db.lastError());
  for (auto& table : opened) {
    if (!convertTable(io, db, path, *table)) return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

Command toSqliteCommand() {
  return {"to-sqlite",
          "FILE OUT.db [TABLE...]",
          "a data file's tables (all, or those named) into an SQLite database",
          "Each table in one transaction: typed columns as `kst schema --as sqlite` gives them,\n"
          "the records in record order, the keys as indexes (unique where the key is). A table\n"
          "OUT.db has already stops the conversion there; the tables before it stay.\n",
          {},
          2,
          SIZE_MAX,
          runToSqlite};
}

}  // namespace kestrand::kst
