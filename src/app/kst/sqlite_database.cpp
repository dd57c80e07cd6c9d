/*
 * Wraps the SQLite C API so that handles are released when their owners go. SqliteDatabase opens
 * or creates a file and runs whole scripts through exec. SqliteStatement prepares one statement on
 * that handle, to be bound and run repeatedly with runOnce. A failed open or prepare leaves a null
 * handle, which ok() reports.
 */
#include "app/kst/sqlite_database.h"

#include <sqlite3.h>

namespace kestrand::kst {

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) {
  if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &statement_, nullptr) != SQLITE_OK) {
    // sqlite3_finalize accepts whatever prepare left, including null. The pointer is nulled so
    // that ok() reports the failure.
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

void SqliteStatement::bindNull(int at) { sqlite3_bind_null(statement_, at); }
void SqliteStatement::bindInteger(int at, int64_t value) { sqlite3_bind_int64(statement_, at, value); }
void SqliteStatement::bindReal(int at, double value) { sqlite3_bind_double(statement_, at, value); }
void SqliteStatement::bindText(int at, std::string_view text) {
  sqlite3_bind_text64(statement_, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}
void SqliteStatement::bindBlob(int at, std::string_view bytes) {
  sqlite3_bind_blob64(statement_, at, bytes.data(), bytes.size(), SQLITE_STATIC);
}

bool SqliteStatement::runOnce() {
  const int result = sqlite3_step(statement_);
  // Reset and clear run whatever step returned. A failed run therefore still leaves the statement
  // ready for new bindings and drops its hold on the caller's bytes.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  // Only SQLITE_DONE counts as success, so a statement that yields a row (SQLITE_ROW) reports
  // false.
  return result == SQLITE_DONE;
}

SqliteDatabase::SqliteDatabase(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite may return a handle even when the open fails. Its message is copied here because the
    // handle is closed next and lastError can no longer reach it.
    openError_ = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open";
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(db_); }

bool SqliteDatabase::exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Once the database is open, errors come from the live connection; before that, from the saved
// open message.
std::string SqliteDatabase::lastError() const { return db_ != nullptr ? sqlite3_errmsg(db_) : openError_; }

}  // namespace kestrand::kst
