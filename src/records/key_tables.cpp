#include "records/key_tables.h"

namespace kestrand {

KeyCollation keyCollation(TableState& table) {
  if (table.localeTables.size() != runtime::kLocaleTablesBytes) {
    return KeyCollation{runtime::currentLocaleTables(), table.oemTable};
  }
  // Parsed once per open: the stored bytes do not change while the table is open.
  if (!table.parsedLocaleTables)
    table.parsedLocaleTables = std::make_unique<runtime::LocaleTables>(runtime::LocaleTables::parse(table.localeTables.data()));
  return KeyCollation{*table.parsedLocaleTables, table.oemTable};
}

}  // namespace kestrand
