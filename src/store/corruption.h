// Numbered consistency failures of the storage core. A failed check calls
// reportCorruption, which sets the file error details and unwinds straight to the
// innermost errorExit of the driver entry; nothing on the way is undone.
#pragma once

#include <cstdint>
#include <string>

namespace kestrand {

// The driver's unwinding exception: thrown only by reportCorruption, caught only at
// the driver entry's errorExit points.
struct DriverUnwind {
  int32_t report;
};

// Does not return: throws DriverUnwind while the errorExit is armed; otherwise (no
// operation is running) it is a fatal runtime error ("<message> (<n>)" on standard
// error and exit code 70).
[[noreturn]] void reportCorruption(int32_t report);

// Armed by the driver entry for the length of an operation; the entry puts back the
// state it found when it returns, so that storage work between operations (a tool
// that appends records itself) is not unwound into an exit that no longer exists.
// A program that catches DriverUnwind itself arms it for its own work.
void armErrorExit();
// Back to unarmed, for code that armed the errorExit for a while and puts back the
// state it found.
void disarmErrorExit();
bool errorExitArmed();

// The name corruption reports are made for (the table's full name, or the declared
// name before the table is open). Empty means none is current.
void setCorruptionFileName(std::string name);
const std::string& corruptionFileName();

// The message of a report: locale message 4101 (at most 219 characters) or
// "Possible data corruption in file".
std::string corruptionMessage();

}  // namespace kestrand
