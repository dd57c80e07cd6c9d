/*
 * Maps error codes to display texts: a fixed table pairs each known code with its text,
 * stringTableText scans it, and errorCodeText puts a locale replacement ahead of the table and a
 * numbered fallback behind it. The table holds the file layer's own codes followed by system codes
 * formed as 300 plus the system's number, so a system error's text is found by the same lookup.
 * Replacement and fallback texts are clipped to kMaxText characters, while table texts, all
 * shorter than that, are returned whole.
 */
#include "filelayer/error_texts.h"

#include "runtime/locale_messages.h"

namespace kestrand {

namespace {
// One table row: a code and its text, which views a string literal and so stays valid for the
// whole program.
struct TextRow {
  ErrorCode code;
  std::string_view text;
};

// Quoted exactly; the texts of 78 and 350 end with a space.
constexpr TextRow kStringTable[] = {
    {err::kFileNotFound, "File Not Found"},
    {err::kPathNotFound, "Path Not Found"},
    {err::kTooManyOpenFiles, "Too Many Open Files"},
    {err::kAccessDenied, "Access Denied"},
    {err::kMemoryCorrupted, "Memory Corrupted"},
    {err::kInsufficientMemory, "Insufficient Memory"},
    {err::kEntryNotFound, "Entry Not Found"},
    {err::kFileIsAlreadyLocked, "File Is Already Locked"},
    {err::kRecordNotAvailable, "Record Not Available"},
    {err::kRecordNotFound, "Record Not Found"},
    {err::kInvalidDataFile, "Invalid Data File"},
    {err::kFileNotOpen, "File Not Open"},
    {err::kInvalidKeyFile, "Invalid Key File"},
    {err::kCreatesDuplicateKey, "Creates Duplicate Key"},
    {err::kRecordIsAlreadyHeld, "Record Is Already Held"},
    {err::kInvalidFilename, "Invalid Filename"},
    {err::kKeyFileMustBeRebuilt, "Key File Must Be Rebuilt"},
    {err::kInvalidRecordDeclaration, "Invalid Record Declaration"},
    {err::kUnableToLogTransaction, "Unable To Log Transaction"},
    {err::kFileAlreadyOpen, "File Already Open"},
    {err::kInvalidCorvaneFile, "Invalid Corvane File"},
    {err::kNoCreateAttribute, "No Create Attribute"},
    {err::kFileMustBeShared, "File Must Be Shared"},
    {err::kLogoutAlreadyActive, "LOGOUT Already Active"},
    {err::kInvalidMemoFile, "Invalid Memo File"},
    {err::kExclusiveAccessRequired, "Exclusive Access Required"},
    {err::kSharingViolation, "Sharing Violation"},
    {err::kUnableToRollback, "Unable To ROLLBACK Transaction"},
    {err::kMemoFileMissing, "Memo File Missing"},
    {err::kInvalidFieldTypeDescriptor, "Invalid Field Type Descriptor"},
    {err::kInvalidIndexString, "Invalid Index String"},
    {err::kUnableToAccessIndex, "Unable To Access Index"},
    {err::kInvalidNumberOfParameters, "Invalid Number Of Parameters "},
    {err::kUnsupportedDataType, "Unsupported Data Type In File"},
    {err::kUnsupportedFunction, "Unsupported File Driver Function"},
    {err::kUnknownErrorPosted, "Unknown Error Posted"},
    {err::kInvalidKeyLength, "Invalid Key Length"},
    {err::kRecordChangedByAnotherStation, "Record Changed By Another Station"},
    {err::kFileSystemError, "File System Error"},
    {err::kLogoutNotActive, "LOGOUT Not Active"},
    {err::kBuildInProgress, "BUILD In Progress"},
    {err::kBuildCancelled, "BUILD Cancelled"},
    {err::kServerNotFound, "Server Not Found"},
    {err::kRemoteObjectNotFound, "Remote Object Not Found"},
    // System errors: 300 + the system's error number.
    {301, "Invalid Function"},
    {302, "File Not Found"},
    {303, "Path Not Found"},
    {304, "Too Many Open Files"},
    {305, "Access Denied"},
    {306, "Invalid Handle"},
    {307, "Memory Corrupted"},
    {308, "Insufficient Memory"},
    {309, "Invalid Memory Block"},
    {310, "Invalid Environment"},
    {311, "Invalid Format"},
    {312, "Invalid Access"},
    {313, "Invalid Data"},
    {315, "Invalid Drive"},
    {316, "Invalid Operation For Current Directory"},
    {317, "Not Same Device"},
    {318, "No More Files"},
    {319, "Write Protect"},
    {320, "Invalid Unit"},
    {321, "Device Not Ready"},
    {322, "Invalid Command"},
    {323, "Media Checksum Failed"},
    {324, "Invalid Length"},
    {325, "Seek Location Inaccessible"},
    {326, "Not DOS Disk"},
    {327, "Sector Not Found"},
    {328, "Out Of Paper"},
    {329, "Write Fault"},
    {330, "Read Fault"},
    {331, "General Failure"},
    {332, "Sharing Violation"},
    {333, "Lock Violation"},
    {334, "Wrong Disk"},
    {335, "FCB Unavailable"},
    {336, "Sharing Buffer Exceeded"},
    {337, "Code Page Mismatched"},
    {338, "Handle EOF"},
    {339, "Handle Disk Full"},
    {350, "Not Supported "},
    {351, "REM Not List"},
    {352, "Duplicate Name Encountered"},
    {353, "Invalid Network Path"},
    {354, "Network Busy"},
    {355, "Device Does Not Exist"},
    {356, "Too Many Commands"},
    {357, "Adapter/Hardware Failure"},
    {358, "Invalid Network Response"},
    {359, "Unexpected Network Error"},
    {360, "Invalid REM Adapter"},
    {361, "Print Queue Full"},
    {362, "No Spool Space"},
    {363, "Print Cancelled"},
    {364, "Network Name Deleted"},
    {365, "Network Access Denied"},
    {366, "Invalid Device Type"},
    {367, "Invalid Network Name"},
    {368, "Too Many Names"},
    {369, "Too Many Sessions"},
    {370, "Sharing Paused"},
    {371, "Request Not Accepted"},
    {372, "Network Redirection Paused"},
    {380, "File Already Exists"},
    {381, "Duplicate FCB"},
    {382, "Cannot Make"},
    {383, "Fail Critical Error"},
    {384, "Out Of Structures"},
    {385, "Already Assigned"},
    {386, "Invalid Password"},
    {387, "Invalid Parameter"},
    {388, "Network Write Fault"},
    {390, "System Component Not Loaded"},
    {391, "Unknown Error"},
};

// Upper bound on the length of a returned text; a longer locale replacement or fallback keeps only
// its first 255 characters, and shorter texts are unchanged.
constexpr std::size_t kMaxText = 255;
}  // namespace

// Scans the rows in table order and returns the first whose code matches, so the cost grows with
// the table; a code without a row, such as 314, gives no value.
std::optional<std::string_view> stringTableText(ErrorCode code) {
  for (const TextRow& row : kStringTable) {
    if (row.code == code) return row.text;
  }
  return std::nullopt;
}

std::string errorCodeText(ErrorCode code) {
  // Code 0 is remapped before any lookup, so a locale replacement for the unknown-error code also
  // serves 0.
  if (code == 0) code = err::kUnknownErrorPosted;
  // A locale replacement for the code takes priority over the table, even for codes the table
  // knows.
  if (std::optional<std::string> replaced = runtime::localeMessage(code)) {
    return replaced->substr(0, kMaxText);
  }
  // Table texts are copied out whole, without clipping.
  if (std::optional<std::string_view> text = stringTableText(code)) return std::string(*text);
  // Fallback for a code with neither a replacement nor a row: the unknown-error row's text, a
  // colon and the decimal code, e.g. 314 gives "Unknown Error Posted : 314". The dereference
  // requires that row to stay in the table.
  std::string text = std::string(*stringTableText(err::kUnknownErrorPosted)) + " : " + std::to_string(code);
  return text.substr(0, kMaxText);
}

}  // namespace kestrand
