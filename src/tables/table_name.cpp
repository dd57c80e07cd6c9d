/*
 * Splits a full table name into a completed data-file path and an upper-cased table name, and
 * joins a TableName back into its full name. splitTableName picks the separator and hands the file
 * part to completeFilePath, which adds the current directory and the default extension.
 * resolveDataFilePath then finds the file as it exists on disk.
 */
#include "tables/table_name.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/last_error.h"
#include "platform/long_path.h"
#include "runtime/locale_tables.h"

namespace kestrand {

namespace {
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ErrorCode currentDirectory(std::string& out) {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  // The filesystem error's value is recorded as the platform's last error before it is returned as
  // the result.
  if (error) {
    platform::setLastErrorFromErrno(error.value());
    return SystemError{platform::lastError()}.passedOn();
  }
  out = cwd.string();
  return 0;
}
}  // namespace

ErrorCode completeFilePath(const std::string& name, std::string_view defaultExtension, std::string& out) {
  if (name.size() > kMaxPathLength) return err::kInvalidFilename;
  std::string::size_type slash = name.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // A relative or bare name is put under the current directory: "data/shop" run in "/home/u"
  // becomes "/home/u/data/shop".
  if (directory.empty() || directory.front() != '/') {
    std::string cwd;
    if (ErrorCode error = currentDirectory(cwd)) return error;
    directory = cwd + "/" + directory;
  }
  // Only a base without any dot gets the extension: "shop" becomes "shop.KST", while "shop." and
  // "shop.dat" stay as they are.
  if (base.find('.') == std::string::npos) {
    if (!defaultExtension.empty() && defaultExtension.front() != '.') base += '.';
    base += defaultExtension;
  }
  std::string joined = platform::normalPath(directory + base);
  // Checked again because the current directory and the extension can push a name that passed the
  // first check past the limit.
  if (joined.size() > kMaxPathLength) return err::kInvalidFilename;
  out = std::move(joined);
  return 0;
}

ErrorCode splitTableName(const std::string& fullName, TableName& out) {
  std::string::size_type at = fullName.find(kTableSeparator);
  // A separator whose prefix is an existing directory is skipped. For "/a\!b/f\!T", where "/a" is
  // a directory, the split falls at the second "\!".
  while (at != std::string::npos && isDirectory(fullName.substr(0, at))) {
    at = fullName.find(kTableSeparator, at + 1);
  }
  std::string filePart = fullName;
  if (at != std::string::npos) {
    filePart = fullName.substr(0, at);
    out.tableName = fullName.substr(at + kTableSeparator.size());
    runtime::upperCaseInPlace(out.tableName);
    out.separated = true;
    // A longer name can never have been stored, and looking one up would end in a
    // corruption report of the record tree.
    if (out.tableName.size() > kMaxTableNameLength) return err::kInvalidFilename;
  } else {
    out.tableName = std::string(kUnnamedTable);
    out.separated = false;
  }
  return completeFilePath(filePart, kDataFileExtension, out.path);
}

std::string resolveDataFilePath(const std::string& path) {
  // The long-path lookup is tried only when the path as given is missing.
  if (exists(path)) return path;
  std::string resolved = platform::longPath(path);
  return exists(resolved) ? resolved : path;
}

std::string canonicalFullName(const TableName& name) {
  // "UNNAMED" gives the bare path, which splitTableName reads back as the same table.
  if (name.tableName == kUnnamedTable) return name.path;
  return name.path + std::string(kTableSeparator) + name.tableName;
}

}  // namespace kestrand
