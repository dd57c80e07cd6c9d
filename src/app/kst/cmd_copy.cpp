// kst copy FILE TABLE NEWNAME: a copy of a table through the driver's COPY.
#include "app/kst/command.h"
#include "app/kst/table_operation.h"
#include "filelayer/operation_code.h"

namespace kestrand::kst {

namespace {

int runCopy(const Options& options, Io& io) { return copyOrRenameTable(opCopy, options, io); }

}  // namespace

Command copyCommand() {
  return {"copy",
          "FILE TABLE NEWNAME",
          "copy a table, in its file or into another (the driver's COPY)",
          "NEWNAME is a table name in the same file, a path to another data file (it holds a\n"
          "\"/\" or ends in .kst; the copy keeps the table's name there, and the file is created\n"
          "when missing), or a full name FILE2\\!TABLE2. A table of that name is replaced.\n"
          "The copy takes the records, keys, memos and BLOBs, and the definition.\n",
          {},
          3,
          3,
          runCopy};
}

}  // namespace kestrand::kst
