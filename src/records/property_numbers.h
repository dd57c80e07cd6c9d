// The numbers of the properties the driver answers (the named ones carry the runtime's
// property names).
#pragma once

#include <cstdint>

namespace kestrand::property {

// getProperty and setProperty use this number's own handling only after the file, field and memo
// handlers have all left it unhandled.
inline constexpr int32_t kFullBuild = 29232;
// Each value is matched against the number propertyNumber reads from a request, which accepts
// plain decimal digits only, so every constant here must be non-negative.
inline constexpr int32_t kOrderKey = 29440;
inline constexpr int32_t kFileValue = 29441;
inline constexpr int32_t kLogLine = 29442;
inline constexpr int32_t kLogFile = 29443;
inline constexpr int32_t kWatched = 29444;
inline constexpr int32_t kHeld = 29445;
inline constexpr int32_t kDeferredBuild = 29446;
inline constexpr int32_t kBuildProgress = 29447;
inline constexpr int32_t kDriverName = 29453;
inline constexpr int32_t kCapability24 = 29454;
inline constexpr int32_t kKeyCount = 29455;
inline constexpr int32_t kBlobCount = 29456;
inline constexpr int32_t kMemoCount = 29457;
inline constexpr int32_t kFieldCount = 29458;  // of the file; of a GROUP's members
inline constexpr int32_t kEncrypt = 29459;
inline constexpr int32_t kDriverOptions = 29460;
inline constexpr int32_t kOwner = 29461;
inline constexpr int32_t kName = 29462;   // file name; field, memo, key external name
inline constexpr int32_t kLabel = 29463;  // field, memo, key label
inline constexpr int32_t kOem = 29464;
inline constexpr int32_t kReclaim = 29465;
inline constexpr int32_t kComponentCount = 29466;
inline constexpr int32_t kKeyDuplicates = 29467;
inline constexpr int32_t kKeyOptional = 29468;
inline constexpr int32_t kKeyNoCase = 29469;
inline constexpr int32_t kKeyPrimary = 29470;
inline constexpr int32_t kComponentField = 29471;
inline constexpr int32_t kComponentAscending = 29472;
inline constexpr int32_t kBinary = 29473;
inline constexpr int32_t kDecimalPlaces = 29474;
inline constexpr int32_t kElements = 29475;
inline constexpr int32_t kOverField = 29476;
inline constexpr int32_t kLogDetails = 29481;
inline constexpr int32_t kCapability22 = 29508;
inline constexpr int32_t kDataFileSize = 29511;
// These two go to the file handler whatever the index, and the index then names the operation or
// type being asked about.
inline constexpr int32_t kSupportsOperation = 29512;
inline constexpr int32_t kSupportsType = 29513;
inline constexpr int32_t kRecordBuffer = 29515;
// The named properties begin here, numbered apart from the plain ones above.
inline constexpr int32_t kText = 31744;     // "Text"
inline constexpr int32_t kType = 31745;     // "Type"
inline constexpr int32_t kKey = 31851;      // "Key"
inline constexpr int32_t kThread = 31893;   // "Thread"
inline constexpr int32_t kSize = 31929;     // "Size"
inline constexpr int32_t kValue = 31935;    // "Value"
inline constexpr int32_t kCreate = 31942;   // "Create"

}  // namespace kestrand::property
