// An SQLite database and its prepared statements, closed and finalised when they go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kestrand::kst {

class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, const std::string& sql);  // check ok() after
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  bool ok() const { return statement_ != nullptr; }
  // Parameters count from 1. Text and bytes are bound where they lie, not copied: they
  // must stay as they are until runOnce, which lets go of every binding.
  void bindNull(int at);
  void bindInteger(int at, int64_t value);
  void bindReal(int at, double value);
  void bindText(int at, std::string_view text);
  void bindBlob(int at, std::string_view bytes);
  // Runs the statement once and resets it for the next bindings; false on failure.
  bool runOnce();

 private:
  sqlite3_stmt* statement_ = nullptr;
};

class SqliteDatabase {
 public:
  explicit SqliteDatabase(const std::string& path);  // check ok() after
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  bool ok() const { return db_ != nullptr; }
  bool exec(const std::string& sql);
  std::string lastError() const;
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
  std::string openError_;
};

}  // namespace kestrand::kst
