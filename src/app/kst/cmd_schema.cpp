// kst schema FILE [TABLE] [--as sql|sqlite|postgres|json]: the stored definitions.
#include <ostream>

#include "app/kst/command.h"
#include "app/kst/definition_json.h"
#include "app/kst/opened_table.h"
#include "app/kst/sql_schema.h"
#include "app/kst/text_utf8.h"

namespace kestrand::kst {

namespace {

// Notes from sqlTable come first as SQL comments, so the output stays runnable. Then comes the
// CREATE TABLE statement, then one statement per index.
void writeSql(std::ostream& out, const TableDefinition& definition, Dialect dialect) {
  const SqlTable table = sqlTable(definition, dialect);
  for (const std::string& note : table.notes) out << "-- " << note << "\n";
  out << table.createTable() << "\n";
  for (const std::string& index : table.indexes) out << index << "\n";
}

int runSchema(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  // --as defaults to sql. Any other value is a usage error (exit 2), reported before the file is
  // touched.
  const std::string as = options.value("as").value_or("sql");
  if (as != "sql" && as != "sqlite" && as != "postgres" && as != "json") {
    io.err << "kst: --as takes sql, sqlite, postgres or json, not " << as << "\n";
    return kExitUsage;
  }
  std::vector<std::string> tables;  // as typed (UTF-8)
  // With a TABLE argument, only that name is used, as typed. Otherwise the stored names are listed
  // and converted to UTF-8, so every name goes through openForReading the same way.
  if (options.positional.size() > 1) {
    tables.push_back(options.positional[1]);
  } else {
    std::string password;
    if (!passwordOrReport(options, io, path, password)) return kExitFailed;
    std::vector<std::string> names;
    if (DriverFailure failure = listTables(path, password, names)) return reportFileFailure(io, path, "", failure);
    for (const std::string& name : names) tables.push_back(nameText(name));
  }

  std::vector<std::string> jsons;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    OpenedTable table;
    // Each table is opened afresh; the first that fails to open stops the command, even when SQL
    // for earlier tables has already been printed.
    if (int code = openForReading(options, io, path, tables[i], table)) return code;
    if (as == "json") {
      // The second argument is 0 for a lone table and 2 for the objects that go inside the array.
      jsons.push_back(definitionJson(table.definition(), options.positional.size() > 1 ? 0 : 2));
      continue;
    }
    // A blank line separates the SQL of consecutive tables.
    if (i > 0) io.out << "\n";
    writeSql(io.out, table.definition(), as == "sqlite" ? Dialect::sqlite : as == "postgres" ? Dialect::postgres : Dialect::sql);
  }
  if (as == "json") {
    // With TABLE, the single object prints alone. Without it, the objects form an array: two
    // tables give "[\n" A ",\n" B "\n]\n", and a file with no tables gives "[]\n".
    if (options.positional.size() > 1) {
      io.out << jsons.front() << "\n";
    } else {
      io.out << "[";
      for (std::size_t i = 0; i < jsons.size(); ++i) io.out << (i == 0 ? "\n" : ",\n") << jsons[i];
      io.out << (jsons.empty() ? "]\n" : "\n]\n");
    }
  }
  return kExitDone;
}

}  // namespace

Command schemaCommand() {
  return {"schema",
          "FILE [TABLE] [--as sql|sqlite|postgres|json]",
          "the stored definitions of a data file's tables, as SQL or as JSON",
          "Without TABLE, every table of the file.\n"
          "  --as sql       CREATE TABLE and CREATE INDEX in plain SQL (the default)\n"
          "  --as sqlite    the same for SQLite\n"
          "  --as postgres  the same for PostgreSQL\n"
          "  --as json      the definition itself (one object, or an array of them without TABLE)\n"
          "Columns are those of `kst export --format csv`, in the same order.\n",
          {{"as", true}},
          1,
          2,
          runSchema};
}

}  // namespace kestrand::kst
