/*
 * Removes one table through a single static file control block whose name and owner point into two
 * fixed buffers, targetName and targetOwner. removeNamedTable clips the name and password, writes
 * them into those buffers and issues REMOVE on targetFile through callDriver, then returns the
 * error code that call left. The block and both buffers are shared by every call, and each call
 * overwrites them.
 */
#include "app/target_file.h"

#include <algorithm>
#include <string>

#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/full_name.h"
#include "filelayer/operation_code.h"
#include "runtime/clip.h"
#include "tables/table_name.h"

namespace kestrand {

namespace {
// The driver serving targetFile.
constexpr DriverEntry kTargetDriver = kestrandDriverEntry;

static_assert(kTargetNameLength == kMaxPathLength + kTableSeparator.size() + kMaxTableNameLength,
              "targetName holds exactly the longest full name the driver takes");

constexpr std::array<char, kTargetNameLength> blankName() {
  std::array<char, kTargetNameLength> name{};
  name.fill(' ');
  return name;
}

bool firstCall = true;
}  // namespace

constinit std::array<char, kTargetNameLength> targetName = blankName();
constinit std::array<char, kTargetOwnerSize> targetOwner{};

constinit FileControlBlock targetFile{
    .driver = kTargetDriver,
    .name = {targetName.data(), static_cast<int32_t>(kTargetNameLength)},
    .driverOptions = {},
    .owner = {targetOwner.data(), kTextNulTerminated},
    .attributes = kAttrEncrypt,
};

ErrorCode removeNamedTable(std::string_view name, std::string_view password) {
  if (firstCall) {
    firstCall = false;
    targetName.fill(' ');
  }
  const std::string clipped = runtime::CLIP(name);  // the driver drops trailing spaces
  if (clipped.empty()) return 0;
  if (clipped.size() > kTargetNameLength) {
    postError(err::kInvalidFilename);
    return err::kInvalidFilename;
  }

  const std::string owner = runtime::CLIP(password);
  // The password is cut to 99 characters so that the NUL always fits; a 150-character password
  // keeps its first 99.
  const std::size_t ownerLength = std::min(owner.size(), kTargetOwnerSize - 1);
  std::copy_n(owner.data(), ownerLength, targetOwner.data());
  targetOwner[ownerLength] = '\0';

  // The whole buffer is blanked again before copying, so a shorter name never keeps the tail of a
  // longer one from an earlier call.
  targetName.fill(' ');
  std::copy_n(clipped.data(), clipped.size(), targetName.data());

  callDriver(opRemove, targetFile);
  return errorCode();
}

}  // namespace kestrand
