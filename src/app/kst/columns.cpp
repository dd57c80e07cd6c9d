/*
 * Turns a table definition into export columns in two passes: leavesOf walks the field tree from
 * the top-level fields down through GROUPs and gives each field that is neither a group nor an
 * overlay a dotted name, its field index, its offset and the dimensions gathered on the way, and
 * flatColumns then expands each leaf into one column per element.
 */
#include "app/kst/columns.h"

#include "app/kst/text_utf8.h"
#include "filelayer/field_types.h"

namespace kestrand::kst {

namespace {

// Visits, in definition order, the fields whose parent is `parent`, skipping overlays; a
// dimensioned field adds its count and element size to its own copy of dims, so the members of a
// 3-element group carry that dimension too; a GROUP recurses with its index as parent and its name
// plus "." as prefix.
void addMembers(const TableDefinition& d, std::optional<uint32_t> parent, const std::string& prefix,
                const std::vector<Dimension>& dims, std::vector<Leaf>& out) {
  for (uint32_t i = 0; i < d.fields.size(); ++i) {
    const StoredField& field = d.fields[i];
    if (field.parent != parent || field.over) continue;
    std::vector<Dimension> mine = dims;
    if (field.elements > 1) mine.push_back({field.elements, field.elementSize()});
    const std::string name = prefix + nameText(field.name);
    if (field.type == kTypeGroup) {
      addMembers(d, i, name + ".", mine, out);
    } else {
      out.push_back({name, i, field.offset, std::move(mine)});
    }
  }
}

// Recurses over the dimensions, outermost first; each element appends "_" and its 1-based index
// and moves the offset by e times stride. Example: SCORES, count 2, stride 4, at offset 10 gives
// SCORES_1 at 10 and SCORES_2 at 14.
void expand(const Leaf& leaf, std::size_t level, const std::string& name, uint32_t offset,
            std::vector<FlatColumn>& out) {
  if (level == leaf.dims.size()) {
    out.push_back({name, leaf.field, offset});
    return;
  }
  const Dimension& dim = leaf.dims[level];
  for (uint32_t e = 0; e < dim.count; ++e) {
    expand(leaf, level + 1, name + "_" + std::to_string(e + 1), offset + e * dim.stride, out);
  }
}

}  // namespace

std::vector<Leaf> leavesOf(const TableDefinition& definition) {
  std::vector<Leaf> leaves;
  addMembers(definition, std::nullopt, "", {}, leaves);
  return leaves;
}

std::vector<FlatColumn> flatColumns(const std::vector<Leaf>& leaves) {
  std::vector<FlatColumn> columns;
  for (const Leaf& leaf : leaves) expand(leaf, 0, leaf.name, leaf.offset, columns);
  return columns;
}

}  // namespace kestrand::kst
