// kst export FILE TABLE [--format csv|tsv|json|jsonl|sql] [--order record|KEY]
// [--out PATH]: one table's records, in UTF-8.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/kst/command.h"
#include "app/kst/export_writer.h"
#include "app/kst/opened_table.h"
#include "app/kst/progress_bar.h"
#include "app/kst/text_utf8.h"

namespace kestrand::kst {

namespace {

// Records written to the output per batch; each batch is handed over by deliver().
constexpr uint64_t kBatchRecords = 1000;

// The formats --format accepts; runExport() rejects anything else before opening the table.
bool knownFormat(const std::string& format) {
  return format == "csv" || format == "tsv" || format == "json" || format == "jsonl" || format == "sql";
}

// Checks the options first, so a usage error opens nothing; then picks the key order, the output
// and the bar, and streams the records through the writer in batches.
int runExport(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  // The defaults are csv for --format, base64 for --bytes and record order for --order.
  const std::string format = options.value("format").value_or("csv");
  if (!knownFormat(format)) {
    io.err << "kst: --format takes csv, tsv, json, jsonl or sql, not " << format << "\n";
    return kExitUsage;
  }
  const std::string bytes = options.value("bytes").value_or("base64");
  if (bytes != "base64" && bytes != "hex") {
    io.err << "kst: --bytes takes base64 or hex, not " << bytes << "\n";
    return kExitUsage;
  }
  OpenedTable table;
  if (int code = openForReading(options, io, path, options.positional[1], table)) return code;
  const TableDefinition& definition = table.definition();
  const std::string tableName = nameText(definition.table);

  std::optional<std::size_t> key;
  const std::string order = options.value("order").value_or("record");
  // "record" means no key: table.start() then gets an empty key and walks the records in the order
  // they were added.
  if (order != "record") {
    std::string stored;
    if (typedName(order, stored)) key = findKey(definition, stored);
    if (!key) return reportProblem(io, path + ": " + tableName + " has no key " + order);
  }

  std::ofstream file;
  std::ostream* out = &io.out;
  if (std::optional<std::string> target = options.value("out")) {
    // An existing file at PATH is truncated.
    file.open(*target, std::ios::binary | std::ios::trunc);
    if (!file) return reportProblem(io, "cannot write " + *target);
    out = &file;
  }

  // No bar over records written to the same terminal.
  ProgressBar bar(io.err, io.terminals.err && !(out == &io.out && io.terminals.out), tableName, terminalColumns());
  // The total is set only when the count succeeds (an empty DriverFailure); otherwise the bar runs
  // with no total.
  if (uint32_t count = 0; bar.shown() && !table.recordCount(count)) bar.setTotal(count);
  // Each warning clears the bar first, so the warning text is not drawn over the bar.
  RecordValues values(table, [&](const std::string& warning) {
    bar.clear();
    io.err << "kst: warning: " << tableName << ": " << warning << "\n";
  });
  // Records are written in batches, each after the table gave its access back: a
  // reader of the output that does not keep up never holds up the file's writers.
  std::ostringstream batch;
  auto deliver = [&] {
    table.pause();
    *out << batch.view();
    // The batch is emptied after every hand-over, so no record is written twice.
    batch.str({});
  };
  // The writer writes only into batch, never to out directly, so everything reaches the output
  // through deliver().
  std::unique_ptr<ExportWriter> writer = makeExportWriter(format, batch, values, tableName, bytes == "hex" ? BytesForm::hex : BytesForm::base64);
  // A start failure returns before begin(), so nothing has been written yet.
  if (DriverFailure failure = table.start(key)) return reportFailure(io, path + ": " + tableName, failure);
  writer->begin();
  uint64_t done = 0;
  while (table.next()) {
    values.take();
    writer->record(values);
    // For example, after records 1000 and 2000 a batch goes out; the rest, say 345 records, goes
    // out after the loop.
    if (++done % kBatchRecords == 0) deliver();
    bar.tick(done);
  }
  // The records already read are delivered before the failure check, so a failed read still leaves
  // them in the output.
  deliver();
  // next() returns false both at the end and on failure; failure() tells the two apart.
  if (table.failure()) {
    bar.clear();
    return reportFailure(io, path + ": " + tableName, table.failure());
  }
  // The writer's ending is written only after every record was read successfully.
  writer->end();
  deliver();
  out->flush();
  // A write error in any earlier batch stays set on the stream, so this one check after the flush
  // covers every batch.
  if (!*out) {
    bar.clear();
    return reportProblem(io, "the export could not be written completely");
  }
  bar.finish(done);
  return kExitDone;
}

}  // namespace

// Exactly two positional arguments, FILE and TABLE; each listed option takes a value.
Command exportCommand() {
  return {"export",
          "FILE TABLE [--format csv|tsv|json|jsonl|sql] [--order record|KEY] [--bytes base64|hex] [--out PATH]",
          "one table's records as CSV, TSV, JSON, JSON lines or SQL INSERTs, in UTF-8",
          "  --format  csv (RFC 4180, the default), tsv, json, jsonl or sql\n"
          "  --order   record (the order records were added, the default) or a key's name\n"
          "  --bytes   base64 (the default) or hex: \\x and hexadecimal digits, as PostgreSQL\n"
          "            reads a BYTEA (SQL always has hex literals)\n"
          "  --out     write to PATH instead of standard output\n"
          "Strings are converted from Windows-1252, or code page 437 for OEM tables. DATE is\n"
          "ISO-8601 (an invalid stored date is null, with a warning on standard error), TIME\n"
          "HH:MM:SS.cc, DECIMAL exact. GROUPs are flattened into dotted names; arrays are JSON\n"
          "arrays or one column per element (NAME_1, NAME_2, ...). Text memos are text;\n"
          "BINARY memos and BLOBs base64 (hex literals in SQL). In CSV a null is an empty\n"
          "field, an empty text or empty bytes \"\". Into PostgreSQL: the tables from\n"
          "`kst schema FILE --as postgres`, then each table's --format csv --bytes hex\n"
          "export through psql's \\copy TABLE FROM 'PATH' WITH (FORMAT csv, HEADER).\n",
          {{"format", true}, {"order", true}, {"bytes", true}, {"out", true}},
          2,
          2,
          runExport};
}

}  // namespace kestrand::kst
