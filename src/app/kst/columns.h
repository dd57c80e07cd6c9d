// The columns a record is exported in: every field that is not an overlay, GROUPs
// flattened into their members with dotted names ("ADDRESS.CITY"). A dimensioned
// field, or a member of a dimensioned group, is one leaf with its dimensions; flat
// outputs give each element a column of its own, suffixed with its 1-based indexes
// ("SCORES_1", "SCORES_2"). Names are UTF-8. Memos and BLOBs follow the fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/kst/table_definition.h"

namespace kestrand::kst {

struct Dimension {
  uint32_t count = 1;
  uint32_t stride = 0;  // bytes from one element to the next
};

struct Leaf {
  std::string name;  // dotted
  uint32_t field = 0;
  uint32_t offset = 0;            // of the first element
  std::vector<Dimension> dims;    // outermost first; empty for a scalar
};

struct FlatColumn {
  std::string name;  // suffixed for each dimension
  uint32_t field = 0;
  uint32_t offset = 0;
};

std::vector<Leaf> leavesOf(const TableDefinition& definition);
std::vector<FlatColumn> flatColumns(const std::vector<Leaf>& leaves);

}  // namespace kestrand::kst
