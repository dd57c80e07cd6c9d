/*
 * Creates, finds and destroys the TableState that a DriverContext holds while a table is open;
 * destroying it hands its holdings in the data file to releaseNumbersOf.
 */
#include "tables/table_state.h"

#include "store/data_file_access.h"

namespace kestrand {

TableState::~TableState() {
  if (dataFile) releaseNumbersOf(*dataFile, this);
}

TableState* tableStateOf(const DriverContext& ctx) { return static_cast<TableState*>(ctx.tableState.get()); }

TableState& beginTableState(DriverContext& ctx) {
  ctx.tableState = std::make_unique<TableState>();
  return *tableStateOf(ctx);
}

void endTableState(DriverContext& ctx) { ctx.tableState.reset(); }

}  // namespace kestrand
