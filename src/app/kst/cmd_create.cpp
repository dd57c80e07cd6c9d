// kst create FILE TABLE --definition DEF.json: a new table made from a definition in
// the form kst schema --as json writes, through the driver's CREATE.
#include <fstream>
#include <iterator>

#include "app/kst/command.h"
#include "app/kst/definition_reader.h"
#include "app/kst/opened_table.h"
#include "app/kst/password.h"
#include "app/kst/text_utf8.h"
#include "filelayer/mode_word.h"
#include "platform/windows_1252.h"

namespace kestrand::kst {

namespace {

// Reads and parses the definition, gives it TABLE's stored name, refuses a name that already
// exists, then creates the table and closes it.
int runCreate(const Options& options, Io& io) {
  const std::string& path = options.positional[0];
  const std::string& typed = options.positional[1];
  const std::optional<std::string> definitionPath = options.value("definition");
  if (!definitionPath) {
    io.err << "kst: --definition DEF.json is needed\n";
    // A missing --definition is a usage error (kExitUsage), not a failed run.
    return kExitUsage;
  }
  std::ifstream in(*definitionPath, std::ios::binary);
  // The whole file is read as raw bytes; readDefinition() does the parsing.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof, which is normal. A file that never opened leaves the stream
  // failed but not at eof, so it is reported here instead of being parsed as empty text.
  if (!in.good() && !in.eof()) return reportProblem(io, "cannot read the definition " + *definitionPath);
  TableDefinition definition;
  std::string error;
  if (!readDefinition(text, definition, error)) {
    return reportProblem(io, *definitionPath + ": not a table definition: " + error);
  }
  // TABLE replaces whatever name the definition held. This fails only when a character of TABLE
  // has no Windows-1252 form.
  if (!typedName(typed, definition.table)) {
    return reportProblem(io, "the table name " + typed + " holds a character Windows-1252 cannot hold");
  }

  std::string password;
  if (!passwordOrReport(options, io, path, password)) return kExitFailed;
  // CREATE replaces a table of the same name: kst never does that unasked.
  std::vector<std::string> names;
  // A missing file (kFileNotFound) is let through so that CREATE can make the file. Any other
  // failure to list the tables stops the command.
  if (DriverFailure failure = listTables(path, password, names); failure && failure.code != err::kFileNotFound) {
    return reportFileFailure(io, path, "", failure);
  }
  for (const std::string& name : names) {
    // Names are compared in upper case in Windows-1252, so "Orders" clashes with an existing
    // "ORDERS".
    if (upperCase1252(name) == upperCase1252(definition.table)) {
      return reportProblem(io, path + ": a table " + nameText(name) + " exists already");
    }
  }
  OpenedTable table;
  // A failure is reported under the name as it was typed, not in its stored form.
  if (DriverFailure failure = table.create(path, definition, password, mode::kRemoveMode)) {
    return reportFailure(io, path + ": " + typed, failure);
  }
  // A failure while closing is reported too, even after CREATE succeeded.
  if (DriverFailure failure = table.close()) return reportFailure(io, path + ": " + typed, failure);
  return kExitDone;
}

}  // namespace

Command createCommand() {
  return {"create",
          "FILE TABLE --definition DEF.json",
          "make a table from a definition (the form kst schema --as json writes)",
          "  --definition  the definition: fields, memos and keys as kst schema --as json gives\n"
          "                them (its \"table\" member is not used: TABLE names the new table)\n"
          "The file is created when missing. A table of that name already there is an error:\n"
          "kst never replaces a table. The driver's CREATE judges the layout as it does for any\n"
          "program; a layout it refuses fails with its error code.\n",
          {{"definition", true}},
          2,
          2,
          runCreate};
}

}  // namespace kestrand::kst
