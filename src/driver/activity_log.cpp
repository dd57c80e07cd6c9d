/*
 * Builds and appends activity-log lines for driver operations. readActivityLogSettings sets a
 * context's profile flag, log file name and details flag from the profile. After each operation,
 * logOperation composes a head with the operation, file, key and thread, then an error part and
 * the elapsed time. With details it adds a one-time file description and a record dump or key
 * fields, and appends the whole group in one write. A process-wide set of block addresses records
 * which blocks have already been described.
 */
#include "driver/activity_log.h"

#include <exception>
#include <set>

#include "driver/file_description.h"
#include "driver/log_text.h"
#include "driver/operation_table.h"
#include "driver/record_dump.h"
#include "filelayer/error_codes.h"
#include "filelayer/error_texts.h"
#include "filelayer/operation_code.h"
#include "platform/append_file.h"
#include "platform/last_error.h"
#include "platform/user_profile.h"
#include "runtime/clip.h"
#include "runtime/thread_number.h"

namespace kestrand {

namespace {

constexpr std::string_view kProfileSection = "XRKESTRAND";
constexpr std::string_view kDefaultLogFile = "KESTRAND.LOG";
constexpr std::string_view kAllowDetails = "ALLOWDETAILS";
constexpr std::size_t kMaxOptionLength = 49;

// The file control blocks whose declaration a log has received in this process.
std::set<const FileControlBlock*>& describedFiles() {
  // Entries are added only by logOperation, and only after a successful append. They are removed
  // only by forgetDescribedFiles.
  static std::set<const FileControlBlock*> files;
  return files;
}

// Only the low 8 bits count: a profile value of 257 gives 1, and 256 gives 0, which leaves the log
// off.
uint8_t lowByte(int32_t value) { return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu); }

bool blank(char c) { return c == ' ' || c == '\t'; }

bool isAllowDetails(std::string_view option) {
  while (!option.empty() && blank(option.front())) option.remove_prefix(1);
  while (!option.empty() && blank(option.back())) option.remove_suffix(1);
  // Blanks and tabs are trimmed and the compare ignores ASCII case, so " allowDetails " matches.
  if (option.empty() || option.size() > kMaxOptionLength || option.size() != kAllowDetails.size()) return false;
  for (std::size_t i = 0; i < option.size(); ++i) {
    char c = option[i] >= 'a' && option[i] <= 'z' ? static_cast<char>(option[i] - 'a' + 'A') : option[i];
    if (c != kAllowDetails[i]) return false;
  }
  return true;
}

// The driver options are "/A/B" (each introduced by a slash) or "A,B"; a double quote
// toggles quoting, and a separator inside quotes belongs to the option.
bool optionsAllowDetails(std::string_view options) {
  std::size_t start = 0;
  while (start < options.size() && blank(options[start])) ++start;
  // A leading slash selects slash-separated options and is skipped. Without one, commas separate:
  // "/X/ALLOWDETAILS" yields "X" and "ALLOWDETAILS".
  const char separator = start < options.size() && options[start] == '/' ? '/' : ',';
  if (separator == '/') ++start;
  bool quoted = false;
  std::size_t optionStart = start;
  // The loop runs to i == size so that the last option, which has no separator after it, is
  // checked. An empty options text checks one empty option and gives false.
  for (std::size_t i = start; i <= options.size(); ++i) {
    // The quote characters stay in the option text, so a quoted "ALLOWDETAILS" does not match. In
    // "\"a,b\",ALLOWDETAILS", the first option is the quoted pair and the second matches.
    if (i < options.size() && options[i] == '"') quoted = !quoted;
    if (i == options.size() || (options[i] == separator && !quoted)) {
      if (isAllowDetails(options.substr(optionStart, i - optionStart))) return true;
      optionStart = i + 1;
    }
  }
  return false;
}

// "ADD(C:\DATA\SHOP.KST\!CUSTOMERS,BYID[0] 1) " and the like.
std::string head(const DriverContext& ctx, const KeyDescriptor* key, int32_t code) {
  std::string text(operationName(code));
  text += "(" + ctx.name;
  if (key != nullptr) {
    // A non-empty external name is used; otherwise the key's label is used.
    const std::string& name = key->externalName && !key->externalName->empty() ? *key->externalName : key->label;
    text += "," + name + "[" + std::to_string(key->number) + "]";
  }
  text += " " + std::to_string(runtime::threadNumber()) + ") ";
  return leftAligned(text, 18);
}

std::string errorPart(ErrorCode error) {
  // No error part is written for success or for kNothingToReport.
  if (error == 0 || error == err::kNothingToReport) return {};
  if (error == err::kFileSystemError) return "File Error: " + runtime::CLIP(fileErrorText()) + " ";
  return "Error: " + errorCodeText(error) + " ";
}

std::string timePart(uint32_t elapsed) {
  // elapsed is in hundredths of a second, with the remainder zero-padded to two digits: 1234 gives
  // "12.34 secs" and 5 gives "0.05 secs".
  return "Time Taken: " + std::to_string(elapsed / 100) + "." + (elapsed % 100 < 10 ? "0" : "") +
         std::to_string(elapsed % 100) + " secs\r\n";
}

bool transfersRecord(int32_t code) {
  switch (code) {
    case opAdd: case opAppend: case opDelete: case opGetFileKey: case opGetFilePtr: case opGetKeyPtr:
    case opNext: case opPut: case opPrevious: case opAddFileLen: case opGetFilePtrLen: case opPutFilePtr:
    case opPutFilePtrLen: case opAppendLen: case opRegetFile: case opRegetKey:
      return true;
    default:
      return false;
  }
}

std::string keyFields(const DriverContext& ctx, const KeyDescriptor& key) {
  std::string out;
  for (const KeyComponent& component : key.components) {
    if (component.field != nullptr) out += fieldLine(ctx, *component.field);
  }
  out += "\r\n";
  return out;
}

// Appends one group of lines; the platform's last error stays as the operation left it.
bool appendToLog(const std::string& path, const std::string& lines) {
  // The platform's last error is saved before the append and restored after it, so code reading it
  // after the operation sees the operation's error, not the log write's.
  const uint32_t lastError = platform::lastError();
  const bool written = platform::appendToFile(path, lines);
  platform::setLastError(lastError);
  return written;
}

}  // namespace

bool detailsAllowed(const DriverContext& ctx) {
  // A non-empty owner counts as encryption even without the ENCRYPT attribute.
  const bool encrypted = (ctx.attributes & kContextEncrypt) != 0 || !ctx.owner.empty();
  return !encrypted || optionsAllowDetails(ctx.driverOptions);
}

void readActivityLogSettings(DriverContext& ctx) {
  // All three settings are cleared first, so a zero Profile value or a refused name leaves the log
  // off with no details.
  ctx.profileFlag = 0;
  ctx.detailsFlag = 0;
  ctx.logFileName.clear();
  const platform::UserProfile profile = platform::UserProfile::read();
  const uint8_t on = lowByte(profile.integer(kProfileSection, "Profile", 0));
  if (on == 0) return;
  std::string name = profile.text(kProfileSection, "TraceFile").value_or(std::string());
  if (name.empty()) name = kDefaultLogFile;
  // A name longer than kMaxLogFileName is refused rather than cut, and the log stays off.
  if (name.size() > kMaxLogFileName) return;  // refused: the log stays off
  ctx.profileFlag = on;
  ctx.logFileName = std::move(name);
  const uint8_t details = lowByte(profile.integer(kProfileSection, "Details", 0));
  // The details flag is set to zero when the file's contents may not reach the log.
  ctx.detailsFlag = detailsAllowed(ctx) ? details : 0;
}

void logOperation(const DriverContext& ctx, const KeyDescriptor* key, std::string_view driverName, int32_t code,
                  ErrorCode error, uint32_t elapsed) {
  // The two internal operations and contexts without a name are never logged.
  if (code == opInternal87 || code == opInternal91 || ctx.name.empty()) return;
  try {
    // detailsAllowed is checked again here because setLogDetails sets the flag without that check.
    const bool details = ctx.detailsFlag != 0 && detailsAllowed(ctx);
    const bool describe = details && ctx.block != nullptr && !describedFiles().contains(ctx.block);
    std::string lines;
    if (describe) lines += describeFile(ctx, driverName);
    putPiece(lines, head(ctx, key, code));
    putPiece(lines, errorPart(error));
    lines += timePart(elapsed);
    if (details && transfersRecord(code)) lines += dumpRecord(ctx);
    if (details && (code == opSetKeyKey || code == opSetKeyKeyPtr) && key != nullptr) lines += keyFields(ctx, *key);
    // A block is marked as described only after its lines were written, so a failed write
    // describes it again next time.
    if (appendToLog(ctx.logFileName, lines) && describe) describedFiles().insert(ctx.block);
  } catch (const std::exception&) {
    // Out of memory while composing: the operation goes on without its line.
  }
}

void writeLogLine(const DriverContext& ctx, std::string_view text) {
  if (ctx.profileFlag == 0) return;
  try {
    std::string line;
    putPiece(line, text);
    line += "\r\n";
    appendToLog(ctx.logFileName, line);
  } catch (const std::exception&) {
  }
}

bool setLogFile(DriverContext& ctx, std::string_view name) {
  if (name.size() > kMaxLogFileName) return false;
  if (name.empty()) {
    ctx.profileFlag = 0;
    ctx.logFileName.clear();
  } else {
    ctx.logFileName = std::string(name);
    // Any non-empty name switches the log on with profile flag 1.
    ctx.profileFlag = 1;
  }
  return true;
}

std::string logFileProperty(const DriverContext& ctx) { return ctx.profileFlag != 0 ? ctx.logFileName : std::string(); }

void setLogDetails(DriverContext& ctx, std::string_view value) { ctx.detailsFlag = lowByte(platform::profileNumber(value)); }

void forgetDescribedFiles() { describedFiles().clear(); }

}  // namespace kestrand
