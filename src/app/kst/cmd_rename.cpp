// kst rename FILE TABLE NEWNAME: a table given a new name, or moved into another data
// file, through the driver's RENAME.
#include "app/kst/command.h"
#include "app/kst/table_operation.h"
#include "filelayer/operation_code.h"

namespace kestrand::kst {

namespace {

int runRename(const Options& options, Io& io) { return copyOrRenameTable(opRename, options, io); }

}  // namespace

Command renameCommand() {
  return {"rename",
          "FILE TABLE NEWNAME",
          "rename a table, or move it into another data file (the driver's RENAME)",
          "NEWNAME is a table name in the same file, a path to another data file (it holds a\n"
          "\"/\" or ends in .kst; the table keeps its name there, and the file is created when\n"
          "missing), or a full name FILE2\\!TABLE2. An existing table is never overwritten:\n"
          "a table of that name there fails with Access Denied (error 5).\n",
          {},
          3,
          3,
          runRename};
}

}  // namespace kestrand::kst
