// The activity log: its settings are read from the user profile's section
// "XRKESTRAND" when a context is created, and after every operation of a context whose
// profile flag is on one group of lines is appended to the log file: the operation,
// its file and key, its error and the time it took; with details, the file's
// declaration (once per file control block) and the record moved.
//
// The contents of an encrypted file reach a log only when its driver options hold
// "ALLOWDETAILS". A file counts as encrypted when it has the ENCRYPT attribute or a
// password: a password alone enciphers the data file just the same.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/driver_context.h"

namespace kestrand {

// The longest log file name the context keeps; a longer one is refused, never cut
// (a cut name would write to some other file).
inline constexpr std::size_t kMaxLogFileName = 260;

// Sets the context's profile flag, log file name and details flag from the profile.
void readActivityLogSettings(DriverContext& ctx);

// elapsed: hundredths of a second. Never changes the operation's outcome: a log that
// cannot be written is left alone.
void logOperation(const DriverContext& ctx, const KeyDescriptor* key, std::string_view driverName, int32_t code,
                  ErrorCode error, uint32_t elapsed);

// Whether the file's contents may reach the log (see above).
bool detailsAllowed(const DriverContext& ctx);

// The log's file properties. Writing a line (29442): the text and CR LF, when the
// log is on.
void writeLogLine(const DriverContext& ctx, std::string_view text);
// Setting the file (29443): a name switches the log on, an empty text switches it
// off. False, with nothing changed, for a name longer than kMaxLogFileName.
bool setLogFile(DriverContext& ctx, std::string_view name);
// Reading it: the name while the log is on, else the empty text.
std::string logFileProperty(const DriverContext& ctx);
// Setting the details switch (29481) from the text's number.
void setLogDetails(DriverContext& ctx, std::string_view value);

// Forgets which file control blocks have been described (a program that starts
// over, and tests).
void forgetDescribedFiles();

}  // namespace kestrand
