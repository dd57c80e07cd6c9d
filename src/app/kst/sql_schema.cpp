/*
 * Builds the SQL form of a stored table. sqlTable types each flat column and memo through
 * fieldType, then turns each key into either the inline PRIMARY KEY or a CREATE INDEX statement,
 * and collects notes for what the dialect cannot express. componentColumns resolves a key field to
 * every flat column whose parent chain reaches it. exportedOnce rejects keys on overlays or on
 * fields under a dimension. quoted doubles embedded quotes so that any identifier can be emitted
 * as it stands.
 */
#include "app/kst/sql_schema.h"

#include "app/kst/text_utf8.h"
#include "filelayer/field_types.h"

namespace kestrand::kst {

namespace {

std::string fieldType(const StoredField& field, Dialect dialect) {
  const bool sqlite = dialect == Dialect::sqlite;
  switch (field.type) {
    case kTypeByte:
    case kTypeShort: return sqlite ? "INTEGER" : "SMALLINT";
    case kTypeUShort:
    case kTypeLong: return "INTEGER";
    case kTypeULong: return sqlite ? "INTEGER" : "BIGINT";
    case kTypeSReal: return "REAL";
    case kTypeReal: return sqlite ? "REAL" : "DOUBLE PRECISION";
    case kTypeDecimal: {
      // For example, an element size of 4 gives 7 digits, and an element size of 10 gives 19
      // digits, which exceeds SQLite's 15 and so becomes TEXT. A zero-size element still gets 1
      // digit, so the type stays valid.
      const unsigned digits = field.elementSize() == 0 ? 1 : 2 * field.elementSize() - 1;
      if (sqlite && digits > 15) return "TEXT";
      return "NUMERIC(" + std::to_string(digits) + "," + std::to_string(field.places) + ")";
    }
    case kTypeDate: return "DATE";
    case kTypeTime: return "TIME";
    case kTypeString:
    case kTypeCString:
    case kTypePString: {
      // CSTRING and PSTRING spend one byte per element beyond the text, so CSTRING(20) gives
      // VARCHAR(19). A one-byte CSTRING leaves length 0, and a zero-size one would wrap the
      // unsigned subtraction; the test below sends both to TEXT.
      const uint32_t length = field.elementSize() - (field.type == kTypeString ? 0 : 1);
      if (sqlite || length == 0 || field.elementSize() == 0) return "TEXT";
      return "VARCHAR(" + std::to_string(length) + ")";
    }
    // Every type not listed above falls back to the dialect's byte column.
    default: return dialect == Dialect::postgres ? "BYTEA" : "BLOB";
  }
}

bool isString(uint8_t type) { return type == kTypeString || type == kTypeCString || type == kTypePString; }

// The blank value of a column as an OPT key sees it, for the partial index.
std::string blankTest(const StoredField& field, const std::string& column) {
  if (isString(field.type)) return column + " = ''";
  if (field.type == kTypeDate) return column + " IS NULL";
  return column + " = 0";
}

struct Part {
  std::string column;  // quoted
  const StoredField* field;
};

// The flat columns a key component stands for: the field's own, or a GROUP's members'.
std::vector<Part> componentColumns(const TableDefinition& d, const std::vector<FlatColumn>& columns, uint32_t field) {
  std::vector<Part> parts;
  for (const FlatColumn& column : columns) {
    // This walks up from the column's own field through its enclosing groups. A key on a GROUP
    // therefore collects each member column beneath it, in export order.
    for (std::optional<uint32_t> f = column.field; f; f = d.fields[*f].parent) {
      if (*f == field) {
        parts.push_back({quoted(column.name), &d.fields[column.field]});
        break;
      }
    }
  }
  return parts;
}

// Whether the field is exported once, as a column of its own (not an overlay and not
// under a dimension).
bool exportedOnce(const TableDefinition& d, uint32_t field) {
  // The field and every group enclosing it are checked. An overlay or a dimension anywhere on that
  // chain means the field's values have no single column of their own.
  for (std::optional<uint32_t> f = field; f; f = d.fields[*f].parent) {
    const StoredField& at = d.fields[*f];
    if (at.over || (at.elements > 1)) return false;
  }
  return true;
}

}  // namespace

std::string quoted(const std::string& identifier) {
  std::string out = "\"";
  for (char c : identifier) {
    // A quote is doubled, so an identifier a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string SqlTable::createTable() const {
  std::string sql = "CREATE TABLE " + quoted(name) + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    sql += (i == 0 ? "\n  " : ",\n  ") + quoted(columns[i].name) + " " + columns[i].type;
  }
  // The primary key follows the last column as a table constraint.
  if (!primaryKey.empty()) sql += ",\n  " + primaryKey;
  return sql + "\n);";
}

SqlTable sqlTable(const TableDefinition& d, Dialect dialect, bool inlinePrimaryKey) {
  SqlTable table;
  table.name = nameText(d.table);
  // This uses the same flattening as RecordValues, so the SQL columns line up with the exported
  // values.
  const std::vector<FlatColumn> columns = flatColumns(leavesOf(d));
  for (const FlatColumn& column : columns) table.columns.push_back({column.name, fieldType(d.fields[column.field], dialect)});
  for (const StoredMemo& memo : d.memos) {
    const bool bytes = memo.blob() || memo.binary();
    table.columns.push_back({nameText(memo.name()), bytes ? (dialect == Dialect::postgres ? "BYTEA" : "BLOB") : "TEXT"});
  }

  for (const StoredKey& key : d.keys) {
    const std::string keyName = nameText(key.name());
    if (key.components.empty()) {
      table.notes.push_back("key " + keyName + " is built at run time and has no components: left out");
      continue;
    }
    std::vector<std::string> terms;
    std::vector<std::string> blanks;
    bool plain = true;  // only ascending components, no letter case to ignore
    bool usable = true;
    for (const StoredComponent& component : key.components) {
      // A single component that is not a column of its own drops the whole key. An index on the
      // remaining parts would not keep the key's order or uniqueness.
      if (!exportedOnce(d, component.field)) {
        usable = false;
        break;
      }
      for (const Part& part : componentColumns(d, columns, component.field)) {
        std::string term = part.column;
        // NOCASE applies only to string parts. A numeric part of a NOCASE key stays plain.
        const bool nocase = (key.flags & kStoredKeyNoCase) != 0 && isString(part.field->type);
        if (nocase) {
          plain = false;
          if (dialect == Dialect::sqlite) term += " COLLATE NOCASE";
          if (dialect == Dialect::postgres) term = "lower(" + term + ")";
          // Plain SQL has no portable case-blind comparison, so the term stays exact and a note
          // records what is lost.
          if (dialect == Dialect::sql) table.notes.push_back("key " + keyName + " ignores letter case in " + part.column);
        }
        if (component.descending) {
          plain = false;
          term += " DESC";
        }
        terms.push_back(term);
        blanks.push_back(blankTest(*part.field, part.column));
      }
    }
    // terms stays empty when no flat column lies under the component's field, for example a group
    // without members.
    if (!usable || terms.empty()) {
      table.notes.push_back("key " + keyName + " is on a field that is not a column of its own: left out");
      continue;
    }
    std::string list;
    for (const std::string& term : terms) list += (list.empty() ? "" : ", ") + term;
    const bool opt = (key.flags & kStoredKeyOpt) != 0;
    // Only the first qualifying key becomes the primary key. A key with any descending or NOCASE
    // term falls through to a unique index instead, as does every later primary key.
    if (inlinePrimaryKey && table.primaryKey.empty() && (key.flags & kStoredKeyPrimary) != 0 && key.unique() && !opt &&
        plain) {
      table.primaryKey = "PRIMARY KEY (" + list + ")";
      continue;
    }
    std::string index = std::string("CREATE ") + (key.unique() ? "UNIQUE " : "") + "INDEX " +
                        quoted(table.name + "_" + keyName) + " ON " + quoted(table.name) + " (" + list + ")";
    if (opt) {
      std::string where;
      // A record is left out only when all its parts are blank. For a string part a and a numeric
      // part b, the clause reads WHERE NOT ("a" = '' AND "b" = 0).
      for (const std::string& blank : blanks) where += (where.empty() ? "" : " AND ") + blank;
      index += " WHERE NOT (" + where + ")";
    }
    table.indexes.push_back(index + ";");
  }
  return table;
}

}  // namespace kestrand::kst
