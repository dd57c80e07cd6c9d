// A table's stored definition as SQL: a column per exported column (the same columns,
// in the same order, as a CSV export), typed per field type, and the keys as a
// PRIMARY KEY and indexes. Three dialects: plain SQL, SQLite and PostgreSQL.
//
// Column types:
//   BYTE, SHORT          SMALLINT (SQLite: INTEGER)
//   USHORT, LONG         INTEGER
//   ULONG                BIGINT (SQLite: INTEGER)
//   SREAL                REAL
//   REAL                 DOUBLE PRECISION (SQLite: REAL)
//   DECIMAL              NUMERIC(p,s), p = 2 x bytes - 1 digits, s = places; SQLite keeps
//                        only 15 significant digits of a NUMERIC, so a wider DECIMAL is
//                        TEXT there, exact
//   DATE, TIME           DATE, TIME (SQLite keeps the ISO text)
//   STRING(n)            VARCHAR(n), CSTRING(n) and PSTRING(n) VARCHAR(n - 1) (SQLite: TEXT)
//   text memos           TEXT
//   BINARY memos, BLOBs  BLOB (PostgreSQL: BYTEA)
// Keys: a PRIMARY key that is unique and not OPT becomes the PRIMARY KEY (when asked
// for), every other key an index, UNIQUE when the key admits no duplicates. An OPT key
// leaves out the records whose components are all blank, as the key does (a partial
// index). Descending components stay descending; a NOCASE string component compares
// without letter case where the dialect can say so (SQLite: COLLATE NOCASE,
// PostgreSQL: lower()), and is noted otherwise. A key on a field that is not exported
// as a column (an overlay, a member of a dimensioned group) is left out with a note.
#pragma once

#include <string>
#include <vector>

#include "app/kst/columns.h"
#include "app/kst/table_definition.h"

namespace kestrand::kst {

enum class Dialect { sql, sqlite, postgres };

struct SqlColumn {
  std::string name;  // UTF-8, unquoted
  std::string type;
};

struct SqlTable {
  std::string name;  // UTF-8, unquoted
  std::vector<SqlColumn> columns;  // the fields' flat columns, then the memos
  std::string primaryKey;          // "PRIMARY KEY (...)" or empty
  std::vector<std::string> indexes;  // complete CREATE INDEX statements
  std::vector<std::string> notes;    // what the dialect cannot say
  std::string createTable() const;   // the CREATE TABLE statement, with the primary key
};

// With `inlinePrimaryKey` false the primary key is one more unique index.
SqlTable sqlTable(const TableDefinition& definition, Dialect dialect, bool inlinePrimaryKey = true);

// "name" with embedded quotes doubled.
std::string quoted(const std::string& identifier);

}  // namespace kestrand::kst
