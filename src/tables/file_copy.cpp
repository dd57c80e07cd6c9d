#include "tables/file_copy.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "filelayer/mode_word.h"
#include "platform/last_error.h"
#include "platform/os_file.h"
#include "store/data_file_access.h"
#include "tables/data_file_registry.h"
#include "tables/table_name.h"
#include "tables/table_rebuild.h"

namespace kestrand {

namespace {

constexpr std::size_t kCopyChunk = 1 << 16;

bool isDirectory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether both names lead to one file: device and inode, never the spelling.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat first{};
  struct stat second{};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The target file: inside an existing directory under the source's file name, else the
// name completed with the default extension.
ErrorCode targetPath(const std::string& newName, const std::string& source, std::string& out) {
  const std::filesystem::path sourcePath(source);
  std::string directory = resolveTargetPath(newName);
  if (!newName.empty() && (newName.back() == '/' || isDirectory(directory))) {
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    out = directory + "/" + sourcePath.filename().string();
    return out.size() > kMaxPathLength ? err::kInvalidFilename : 0;
  }
  std::string completed;
  if (ErrorCode error = completeFilePath(newName, kDataFileExtension, completed)) return error;
  out = resolveTargetPath(completed);
  return 0;
}

// The copy is written beside the target under another name and put in its place only
// when complete and flushed: a crash or a full disk leaves the target as it was.
ErrorCode copyBytes(const std::string& source, const std::string& target) {
  platform::OsFile from;
  if (!from.open(source, platform::OpenMode{})) return ErrorCode(platform::takeLastError());
  const std::string partial = target + ".kst-copying";
  platform::OsFile to;
  platform::OpenMode fresh{.read = true,
                           .write = true,
                           .shareRead = false,
                           .shareWrite = false,
                           .disposition = platform::Disposition::createAlways,
                           .randomAccess = false};
  if (!to.open(partial, fresh)) {
    const uint32_t error = platform::takeLastError();
    return error == 32 ? err::kAccessDenied : ErrorCode(error);
  }
  std::vector<uint8_t> chunk(kCopyChunk);
  uint64_t offset = 0;
  bool ok = true;
  for (std::size_t got = 0; ok; offset += got) {
    ok = from.readAt(offset, chunk.data(), chunk.size(), got);
    if (!ok || got == 0) break;
    std::size_t written = 0;
    ok = to.writeAt(offset, chunk.data(), got, written) && written == got;
  }
  if (ok) ok = to.flush();
  ErrorCode result = ok ? 0 : ErrorCode(platform::takeLastError());
  to.reset();
  // A target that another open uses is never replaced under it.
  if (result == 0 && !platform::replaceFile(partial, target)) {
    const uint32_t error = platform::takeLastError();
    result = error == 32 ? err::kAccessDenied : ErrorCode(error);
  }
  if (result != 0) platform::deleteFile(partial);
  return result;
}

}  // namespace

std::string resolveTargetPath(const std::string& path) {
  const std::string resolved = resolveDataFilePath(path);
  if (std::filesystem::exists(resolved)) return resolved;
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  return resolveDataFilePath(path.substr(0, slash)) + path.substr(slash);
}

ErrorCode copyWholeFile(const DriverContext& ctx, const std::string& newName, bool move) {
  std::string source;
  if (ErrorCode error = completeFilePath(ctx.name, kDataFileExtension, source)) return error;
  source = resolveDataFilePath(source);
  std::string target;
  if (ErrorCode error = targetPath(newName, source, target)) return error;
  if (sameFile(source, target)) return 0;
  for (const std::string* path : {&source, &target})
    if (ErrorCode refused = refuseWhileBuildingElsewhere(ctx, *path)) return refused;

  if (move) {
    if (platform::moveFile(source, target)) return 0;
    const uint32_t error = platform::takeLastError();
    return error == err::kFileNotFound || error == err::kPathNotFound ? ErrorCode(error) : err::kAccessDenied;
  }
  // A reader slot for the whole copy: a commit of another process waits until it ends.
  DataFileHandle held;
  if (ErrorCode error = held.acquire(source, ctx.owner, mode::kReadOnly | mode::kDenyNone)) return error;
  if (held->shared() && lockAndRefresh(*held, true) != 0) return err::kAccessDenied;
  return copyBytes(source, target);
}

}  // namespace kestrand
